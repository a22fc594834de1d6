#include "KVXmlGate.h"

#include <expat.h>

#include <cstring>
#include <string>

namespace
{
    constexpr juce::uint32 stateBlobMagic = 0x21324356;
    constexpr size_t stateBlobHeaderBytes = 8;
    const char binaryAttributePrefix[] = "base64:";

    // JUCE's writer escapes every character it does not know as a decimal
    // reference, also those that XML 1.0 forbids: control characters,
    // surrogates, U+FFFE and U+FFFF, and what its strings hold beyond
    // U+10FFFF. Its reader reads them back as they were, so text the plug-in
    // wrote must pass: expat sees a permitted reference in their place.
    constexpr juce::uint32 largestWrittenCharacter = 0x1fffff;

    bool isWrittenButForbidden (juce::uint32 c)
    {
        return (c >= 1 && c <= 8) || c == 11 || c == 12 || (c >= 14 && c <= 31)
            || (c >= 0xd800 && c <= 0xdfff) || c == 0xfffe || c == 0xffff
            || (c > 0x10ffff && c <= largestWrittenCharacter);
    }

    // A numeric character reference ("&#N;" or "&#xN;") at the start of the
    // text: its length (0 when there is none), its value, and whether its
    // digits are padded: a leading zero, or more than any character needs.
    struct Reference
    {
        size_t length = 0;
        bool hex = false, padded = false;
        juce::uint32 value = 0;
    };

    Reference referenceAt (const char* text, size_t numBytes)
    {
        if (numBytes < 4 || text[0] != '&' || text[1] != '#')
            return {};

        Reference reference;
        reference.hex = text[2] == 'x';

        const size_t first = reference.hex ? 3 : 2;
        const size_t maxDigits = reference.hex ? 6 : 7;     // U+10FFFF; and JUCE's U+1FFFFF in decimal
        size_t i = first;

        for (; i < numBytes; ++i)
        {
            const auto digit = reference.hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (juce::uint8) text[i])
                                             : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);

            if (digit < 0)
                break;

            if (i - first < maxDigits)
                reference.value = reference.value * (reference.hex ? 16u : 10u) + (juce::uint32) digit;
        }

        if (i == first || i >= numBytes || text[i] != ';')
            return {};

        reference.padded = text[first] == '0' || i - first > maxDigits;
        reference.length = i + 1;
        return reference;
    }

    // A reference to a character XML permits, as long as a decimal reference
    // of the given length: "&#9;", "&#10;", "&#100;" ... "&#1000000;".
    void writePermittedReference (char* destination, size_t length)
    {
        destination[0] = '&';
        destination[1] = '#';
        destination[2] = length == 4 ? '9' : '1';
        std::memset (destination + 3, '0', length - 4);
        destination[length - 1] = ';';
    }

    // The text as expat is to see it, in one piece: expat scans an unfinished
    // token again from its start whenever it is fed more, so feeding it piece
    // by piece costs the square of the pieces. Each forbidden reference JUCE
    // writes is replaced by a permitted one of the same length, in a copy
    // made only when needed. Elsewhere in the text (comments, CDATA,
    // instructions) the replacement is as legal or as illegal as what it
    // replaces.
    //
    // JUCE's writer never pads a reference, and its reader reads a padded one
    // as another character and a stray ';': those are refused wherever they
    // stand (null). Only references expand to characters, and a reference is
    // always written out as such in the text (there are no entity
    // declarations), so looking at the raw text finds every one; it also
    // refuses the look-alikes in comments, CDATA and instructions, which JUCE
    // never writes.
    const char* withWrittenReferencesReplaced (const char* text, size_t numBytes, std::string& copy)
    {
        for (const auto* amp = static_cast<const char*> (std::memchr (text, '&', numBytes));
             amp != nullptr;
             amp = static_cast<const char*> (std::memchr (amp + 1, '&', numBytes - (size_t) (amp + 1 - text))))
        {
            const auto at = (size_t) (amp - text);
            const auto reference = referenceAt (amp, numBytes - at);

            if (reference.padded)
                return nullptr;

            if (reference.length == 0 || reference.hex || ! isWrittenButForbidden (reference.value))
                continue;

            if (copy.empty())
                copy.assign (text, numBytes);

            writePermittedReference (&copy[at], reference.length);
        }

        return copy.empty() ? text : copy.data();
    }

    // The most character and entity references one attribute value may hold.
    // JUCE's reader appends each to the value on its own, copying the value
    // so far every time; the plug-in writes a few thousand at the most (a
    // path, a value of at most 16 KiB).
    constexpr size_t maxReferencesPerValue = 8192;

    // The most attributes a text may hold. Every distinct name goes into
    // JUCE's global pool of identifiers, which inserts into a sorted array.
    constexpr size_t maxAttributes = 32768;

    // The references in each quoted value of a start tag; the text between
    // quotes in a tag is always a value.
    bool eachValueHasFewReferences (const char* tag, size_t numBytes)
    {
        char quote = 0;
        size_t references = 0;

        for (size_t i = 0; i < numBytes; ++i)
        {
            const auto c = tag[i];

            if (quote == 0)
            {
                if (c == '"' || c == '\'')
                {
                    quote = c;
                    references = 0;
                }
            }
            else if (c == quote)
            {
                quote = 0;
            }
            else if (c == '&' && ++references > maxReferencesPerValue)
            {
                return false;
            }
        }

        return true;
    }

    struct Scan
    {
        XML_Parser parser;
        const char* input;
        int depth = 0;
        size_t numAttributes = 0;
        bool refused = false;

        void refuse()
        {
            refused = true;
            XML_StopParser (parser, XML_FALSE);
        }

        static Scan& of (void* userData)    { return *static_cast<Scan*> (userData); }

        // JUCE's value trees read an attribute named "base64:..." as a byte
        // count and data, and allocate the count before looking at the data.
        // The product never writes one.
        static void startElement (void* userData, const XML_Char*, const XML_Char** attributes)
        {
            auto& scan = of (userData);

            if (++scan.depth > KVXmlGate::maxDepth)
                scan.refuse();

            for (auto** name = attributes; *name != nullptr; name += 2)
            {
                ++scan.numAttributes;

                if (std::strncmp (*name, binaryAttributePrefix, sizeof (binaryAttributePrefix) - 1) == 0)
                    scan.refuse();
            }

            if (scan.numAttributes > maxAttributes)
                scan.refuse();

            // The tag as it stands in the text, with its references unexpanded.
            const auto start = XML_GetCurrentByteIndex (scan.parser);
            const auto length = XML_GetCurrentByteCount (scan.parser);

            if (attributes[0] != nullptr && start >= 0 && length > 0
                && ! eachValueHasFewReferences (scan.input + start, (size_t) length))
                scan.refuse();
        }

        static void endElement (void* userData, const XML_Char*)
        {
            --of (userData).depth;
        }

        // JUCE's reader never leaves a processing instruction that is followed
        // by text inside an element, and it expands entities of a document
        // type declaration by text substitution, without limits. Outside the
        // root element it skips instructions safely.
        static void processingInstruction (void* userData, const XML_Char*, const XML_Char*)
        {
            auto& scan = of (userData);

            if (scan.depth > 0)
                scan.refuse();
        }

        static void startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            of (userData).refuse();
        }
    };
}

//==============================================================================
bool KVXmlGate::admits (const char* text, size_t numBytes)
{
    if (text == nullptr || numBytes == 0 || numBytes > maxTextBytes)
        return false;

    std::string copy;
    const auto* input = withWrittenReferencesReplaced (text, numBytes, copy);

    if (input == nullptr)
        return false;

    // Told the encoding, expat holds the bytes to UTF-8 whatever the text declares.
    auto* parser = XML_ParserCreate ("UTF-8");

    if (parser == nullptr)
        return false;

    Scan scan { parser, input };
    XML_SetUserData (parser, &scan);
    XML_SetElementHandler (parser, Scan::startElement, Scan::endElement);
    XML_SetProcessingInstructionHandler (parser, Scan::processingInstruction);
    XML_SetStartDoctypeDeclHandler (parser, Scan::startDoctype);

    const auto status = XML_Parse (parser, input, (int) numBytes, XML_TRUE);
    XML_ParserFree (parser);

    return status == XML_STATUS_OK && ! scan.refused;
}

std::unique_ptr<juce::XmlElement> KVXmlGate::parse (const char* text, size_t numBytes)
{
    if (! admits (text, numBytes))
        return {};

    return juce::XmlDocument::parse (juce::String::fromUTF8 (text, (int) numBytes));
}

std::unique_ptr<juce::XmlElement> KVXmlGate::parseStateBlob (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= (int) stateBlobHeaderBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != stateBlobMagic)
        return {};

    const auto length = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return {};

    // The length may claim more than there is; the text also ends at a zero byte.
    const auto* text = bytes + stateBlobHeaderBytes;
    const auto available = juce::jmin ((size_t) length, (size_t) sizeInBytes - stateBlobHeaderBytes);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));

    return parse (text, zero != nullptr ? (size_t) (zero - text) : available);
}
