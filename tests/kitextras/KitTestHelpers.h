#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kittest
{
    /** Paints a component on its own into a fresh transparent image, at the
        given display scale.
    */
    inline juce::Image render (juce::Component& component, float scale = 1.0f)
    {
        juce::Image image (juce::Image::ARGB,
                           juce::jmax (1, juce::roundToInt ((float) component.getWidth() * scale)),
                           juce::jmax (1, juce::roundToInt ((float) component.getHeight() * scale)),
                           true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        component.paint (g);
        return image;
    }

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

    /** True when every channel lies within the tolerance; blending rounds. */
    inline bool near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
    {
        return std::abs ((int) actual.getRed()   - (int) expected.getRed())   <= tolerance
            && std::abs ((int) actual.getGreen() - (int) expected.getGreen()) <= tolerance
            && std::abs ((int) actual.getBlue()  - (int) expected.getBlue())  <= tolerance
            && std::abs ((int) actual.getAlpha() - (int) expected.getAlpha()) <= tolerance;
    }
}
