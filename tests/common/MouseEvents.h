#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace TestMouse
{
    // A mouse event of the main mouse source at a point of the component,
    // with the left button held or released, for calling a component's
    // mouse handlers directly.
    inline juce::MouseEvent at (juce::Component& c, float x, float y, bool buttonDown)
    {
        const auto now = juce::Time::getCurrentTime();
        const auto mods = buttonDown ? juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier) : juce::ModifierKeys();

        return { juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods,
                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY, &c, &c, now, { x, y }, now, 1, false };
    }
}
