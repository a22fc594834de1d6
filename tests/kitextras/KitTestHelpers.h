#pragma once

#include "RenderHelpers.h"

namespace kittest
{
    /** A pointer event at a position in the component, as JUCE would send it. */
    inline juce::MouseEvent mouseEvent (juce::Component& component, juce::Point<float> position)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {},
                                 juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation,
                                 juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX,
                                 juce::MouseInputSource::defaultTiltY,
                                 &component, &component, now, position, now, 1, false);
    }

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
