#pragma once

#include "RenderHelpers.h"

namespace kittest
{
    /** Renders on a transparent ground, so that alpha shows what was painted. */
    inline juce::Image render (juce::Component& component, int scale = 1)
    {
        return EditorTestHelpers::render (component, scale, juce::Colours::transparentBlack);
    }

    /** True when every channel of the pixel lies within the tolerance; blending rounds. */
    inline bool near (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2)
    {
        return EditorTestHelpers::distance (image, x, y, expected) <= tolerance;
    }
}
