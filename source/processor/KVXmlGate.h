#pragma once

#include <juce_core/juce_core.h>

#include <memory>

//==============================================================================
/**
    The one way state and preset text becomes XML elements. JUCE's XML reader
    loops, overflows its stack or reads past the text on some inputs, costs
    a value's length times the references in it and pools every name it
    reads, and JUCE's value trees allocate what a "base64:" attribute asks
    for. So a strict parser (expat) reads the text instead, once: only
    well-formed UTF-8 XML of bounded size and depth, without document type
    declarations, processing instructions inside the root element or
    "base64:" attributes, gets through, and the elements are built from that
    same pass, as JUCE's reader would build them. The product's own state and
    presets contain none of what is refused. The character references JUCE
    writes for characters XML forbids pass and read back as JUCE reads them,
    so whatever the plug-in writes, it reads back; padded references (a
    leading zero, or more digits than any character needs), which JUCE never
    writes and misreads, are refused. So are more than 8192 references in one
    attribute value, more than 32768 attributes or more than maxDistinctNames
    names in all. The time taken is linear in the text's size, whatever its
    shape, and does not grow over a run of texts.
*/
struct KVXmlGate
{
    /** Larger texts are refused unread. */
    static constexpr size_t maxTextBytes = 1 << 20;

    /** Deepest element nesting let through; the product's own state is three deep. */
    static constexpr int maxDepth = 64;

    /** The most distinct element and attribute names a text may hold, all
        kinds together. JUCE keeps every one in a process-wide sorted pool;
        the product writes a handful besides its non-parameter keys.
    */
    static constexpr size_t maxDistinctNames = 2048;

    /** True when the gate lets the UTF-8 text through. */
    static bool admits (const char* text, size_t numBytes);

    /** The document element of the text as JUCE's reader would read it,
        except that text and CDATA are left out; null when the gate refuses
        the text or JUCE's reader would give no element (a byte-order mark, a
        name with a character that JUCE's locale does not count as a letter
        or digit). Names that no element holds any more leave JUCE's string
        pool first.
    */
    static std::unique_ptr<juce::XmlElement> parse (const char* text, size_t numBytes);

    /** The element carried by a host state blob (magic number, length, text),
        or null when the blob is malformed or its text is refused.
    */
    static std::unique_ptr<juce::XmlElement> parseStateBlob (const void* data, int sizeInBytes);
};
