#include "KVXmlGate.h"

#include <expat.h>

#include <cstring>

namespace
{
    constexpr juce::uint32 stateBlobMagic = 0x21324356;
    constexpr size_t stateBlobHeaderBytes = 8;
    const char byteOrderMark[] = "\xef\xbb\xbf";

    struct Scan
    {
        XML_Parser parser;
        int depth = 0;
        bool refused = false;

        void refuse()
        {
            refused = true;
            XML_StopParser (parser, XML_FALSE);
        }

        static Scan& of (void* userData)    { return *static_cast<Scan*> (userData); }

        static void startElement (void* userData, const XML_Char*, const XML_Char**)
        {
            auto& scan = of (userData);

            if (++scan.depth > KVXmlGate::maxDepth)
                scan.refuse();
        }

        static void endElement (void* userData, const XML_Char*)
        {
            --of (userData).depth;
        }

        // JUCE's reader never leaves a processing instruction that is followed
        // by text inside an element, and it expands entities of a document
        // type declaration by text substitution, without limits.
        static void processingInstruction (void* userData, const XML_Char*, const XML_Char*)
        {
            of (userData).refuse();
        }

        static void startDoctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
        {
            of (userData).refuse();
        }
    };

    bool startsWithByteOrderMark (const char* text, size_t numBytes)
    {
        return numBytes >= 3 && std::memcmp (text, byteOrderMark, 3) == 0;
    }
}

//==============================================================================
bool KVXmlGate::admits (const char* text, size_t numBytes)
{
    if (text == nullptr || numBytes == 0 || numBytes > maxTextBytes)
        return false;

    // Told the encoding, expat holds the bytes to UTF-8 whatever the text declares.
    auto* parser = XML_ParserCreate ("UTF-8");

    if (parser == nullptr)
        return false;

    Scan scan { parser };
    XML_SetUserData (parser, &scan);
    XML_SetElementHandler (parser, Scan::startElement, Scan::endElement);
    XML_SetProcessingInstructionHandler (parser, Scan::processingInstruction);
    XML_SetStartDoctypeDeclHandler (parser, Scan::startDoctype);

    const auto status = XML_Parse (parser, text, (int) numBytes, XML_TRUE);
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

std::unique_ptr<juce::XmlElement> KVXmlGate::parseFile (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() > (juce::int64) maxTextBytes)
        return {};

    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return {};

    // JUCE's file reader skips a byte-order mark; its text reader would not.
    const auto* text = static_cast<const char*> (bytes.getData());
    auto numBytes = bytes.getSize();

    if (startsWithByteOrderMark (text, numBytes))
    {
        text += 3;
        numBytes -= 3;
    }

    return parse (text, numBytes);
}
