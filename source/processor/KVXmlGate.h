#pragma once

#include <juce_core/juce_core.h>

#include <memory>

//==============================================================================
/**
    The one way state and preset text reaches JUCE's XML reader. That reader
    loops, overflows its stack or reads past the text on some inputs, and
    JUCE's value trees allocate what a "base64:" attribute asks for, so a
    strict parser sees the text first: only well-formed UTF-8 XML of bounded
    size and depth, without document type declarations, processing
    instructions inside the root element or "base64:" attributes, gets
    through. The product's own state and presets contain none of these.
    The character references JUCE writes for characters XML forbids pass,
    so whatever the plug-in writes, it reads back; padded references (a
    leading zero, or more digits than any character needs), which JUCE never
    writes and misreads, are refused. So are texts that would cost JUCE's
    reader more than linear time: more than 8192 references in one attribute
    value, or more than 32768 attributes in all. The time taken is linear in
    the text's size, whatever its shape.
*/
struct KVXmlGate
{
    /** Larger texts are refused unread. */
    static constexpr size_t maxTextBytes = 1 << 20;

    /** Deepest element nesting let through; the product's own state is three deep. */
    static constexpr int maxDepth = 64;

    /** True when the UTF-8 text may be handed to JUCE's reader. */
    static bool admits (const char* text, size_t numBytes);

    /** The document element of the text, or null when the gate refuses the
        text or JUCE cannot parse it.
    */
    static std::unique_ptr<juce::XmlElement> parse (const char* text, size_t numBytes);

    /** The element carried by a host state blob (magic number, length, text),
        or null when the blob is malformed or its text is refused.
    */
    static std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);
};
