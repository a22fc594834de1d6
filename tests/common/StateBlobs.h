/*
 * Helpers for processor state round trips. saveState and restoreState pass a blob through the
 * processor's own get and set state calls, stateBlobAround builds a blob by hand around arbitrary
 * bytes, and repeated concatenates copies of a string.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace testhelpers
{
    inline juce::MemoryBlock saveState (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return blob;
    }

    inline void restoreState (juce::AudioProcessor& processor, const juce::MemoryBlock& blob)
    {
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    }

    /** A host state blob around bytes that need not be UTF-8. */
    inline juce::MemoryBlock stateBlobAround (const std::string& text, bool trailingZero = true)
    {
        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        /* The length counts only the text bytes, not the optional trailing zero: "ab" gives 4 + 4
           + 2 + 1 = 11 bytes in all. */
        out.writeInt ((int) text.size());
        out.write (text.data(), text.size());

        if (trailingZero)
            out.writeByte (0);

        out.flush();
        return blob;
    }

    inline std::string repeated (const std::string& text, size_t times)
    {
        std::string result;

        for (size_t i = 0; i < times; ++i)
            result += text;

        return result;
    }
}
