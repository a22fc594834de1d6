#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
    // JUCE's own single step of the message loop. Plug-in builds leave modal
    // loops (and so runDispatchLoopUntil) out; the tests drive the loop
    // through the same function that runDispatchLoopUntil calls.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace testloop
{
    /** Runs the message loop until the condition holds or the time is up;
        returns whether it holds.
    */
    inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;

            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }

        return true;
    }
}
