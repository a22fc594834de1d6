#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One vertical peak bar. Its height follows the inverse of the output-volume
// law, so a level fills the meter as far as the fader would sit for it.
class MetersIndicator : public juce::Component
{
public:
    explicit MetersIndicator (bool isRightChannel);
    ~MetersIndicator() override;

    void setLevel (float newLevel);

    void paint (juce::Graphics& g) override;

private:
    bool isRightChannel;
    float level;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetersIndicator)
};

// The dB scale standing between the two bars of a meter box.
class MetersGrid : public juce::Component
{
public:
    MetersGrid();
    ~MetersGrid() override;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetersGrid)
};

// The titled frame with the two black wells the bars sit in.
class MetersAreaBox : public juce::Component
{
public:
    MetersAreaBox();
    ~MetersAreaBox() override;

    void setTitle (const juce::String& newTitle);

    void paint (juce::Graphics& g) override;

private:
    juce::String title;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetersAreaBox)
};
