#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A rounded panel filled with a colour or a gradient, optionally set into the
    surface by a dark rim on its top-left and a light rim on its bottom-right.
*/
class KVEmbossedPanel : public juce::Component
{
public:
    KVEmbossedPanel() = default;

    void paint (juce::Graphics& g) override;

    /** Fills the panel with a colour from now on. */
    void setFillColour (juce::Colour newColour);

    /** Fills the panel with a gradient (in component coordinates) from now on. */
    void setFillGradient (const juce::ColourGradient& newGradient);

    /** 0 or less fills a plain rectangle, without rims. */
    void setCornerSize (int newCornerSize);

    /** Width of each rim; 0 or less draws none. */
    void setBevel (int newBevel);

private:
    juce::Colour colour;
    bool useColour = false;
    juce::ColourGradient gradient;
    bool useGradient = false;
    int cornerSize = 0;
    int bevel = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVEmbossedPanel)
};
