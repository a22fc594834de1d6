#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Polar plot of the current pattern: the filled and outlined curve under
// five dB rings, a centre circle, 24 spokes and the degree labels.
class PatternView : public juce::Component
{
public:
    PatternView();
    ~PatternView() override;

    void setValue (float newValue);

    void paint (juce::Graphics& g) override;

    // The closed 360-point outline of a first-order pattern (0 = omni,
    // 0.25 = cardioid pointing up, 0.5 = figure-of-eight, 0.75 = cardioid
    // pointing down, 1 = omni again) around (centreX, centreY).
    static juce::Path drawPattern2Path (float centreX, float centreY, float radius, float pattern);

private:
    juce::Font font;
    float value;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternView)
};
