#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The product's look-and-feel: one embedded bold typeface for all text, a mid
// grey label colour shared by the editor's own drawings, a fixed 15 px button
// font and toggle buttons drawn as small upward triangles.
class VaristaneLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VaristaneLookAndFeel();
    ~VaristaneLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Typeface::Ptr embeddedTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VaristaneLookAndFeel)
};

// Draws the horizontal pattern slider: a white frame, the nine step patterns
// in a gentle wave and a translucent green thumb one step wide.
class PatternSliderLookAndFeel : public VaristaneLookAndFeel
{
public:
    PatternSliderLookAndFeel();
    ~PatternSliderLookAndFeel() override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;
    int getSliderThumbRadius (juce::Slider& slider) override;

private:
    juce::Path patternsPath;
    int numSteps;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternSliderLookAndFeel)
};

// Draws the output fader that lies over the output meter box: two white bars
// across the meter wells and two grey triangles at the current level.
class VolumeSliderLookAndFeel : public VaristaneLookAndFeel
{
public:
    VolumeSliderLookAndFeel();
    ~VolumeSliderLookAndFeel() override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;
    int getSliderThumbRadius (juce::Slider& slider) override;

private:
    int thumbSize;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VolumeSliderLookAndFeel)
};

namespace VaristaneFonts
{
    // A default-constructed font in either JUCE generation.
    juce::Font defaultFont();

    // A font in the typeface that a look-and-feel hands out for askedFor, at
    // the given height; the bold flag is added only when asked for, otherwise
    // the typeface's own style stays.
    juce::Font fromLookAndFeel (juce::LookAndFeel& lookAndFeel, const juce::Font& askedFor,
                                float height, bool bold);
}
