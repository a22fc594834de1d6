#include "KVXmlGate.h"

#include <expat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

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
    // Reading them costs no more than other characters; the plug-in writes a
    // few thousand at the most (a path, a value of at most 16 KiB), so the
    // bound refuses only what it never writes.
    constexpr size_t maxReferencesPerValue = 8192;

    // The most attributes a text may hold.
    constexpr size_t maxAttributes = 32768;

    bool isSpace (char c)   { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // The code point of the well-formed UTF-8 sequence at text, which moves past it.
    juce::juce_wchar nextCodePoint (const char*& text)
    {
        const auto lead = (juce::uint32) (juce::uint8) *text++;

        if (lead < 0x80)
            return (juce::juce_wchar) lead;

        const auto numTrailing = lead >= 0xf0 ? 3 : (lead >= 0xe0 ? 2 : 1);
        auto c = lead & (0x3fu >> numTrailing);

        for (int i = 0; i < numTrailing; ++i)
            c = (c << 6) | ((juce::uint32) (juce::uint8) *text++ & 0x3fu);

        return (juce::juce_wchar) c;
    }

    // JUCE's reader takes a name up to the first character outside ASCII
    // letters, digits and "_-:." that its locale's iswalnum does not count
    // as a letter or digit, and fails on the rest of an XML name. So a text
    // with such a name gives it no tree.
    bool juceReadsName (std::string_view name)
    {
        for (const auto* p = name.data(); p < name.data() + name.size();)
        {
            const auto c = nextCodePoint (p);

            if (c >= 0x80 && (c < 160 || ! juce::CharacterFunctions::isLetterOrDigit (c)))
                return false;
        }

        return true;
    }

    // One attribute of a start tag as it stands in the text: its name, and
    // its value between the quotes, references unexpanded.
    struct RawAttribute
    {
        std::string_view name, value;
    };

    // The name and attributes of a start tag expat found well-formed, read
    // from the text's own bytes: expat hands over values with white space
    // normalised and, where forbidden references were replaced, other
    // characters than the text holds.
    struct RawTag
    {
        std::string_view name;
        std::vector<RawAttribute> attributes;

        bool read (const char* tag, size_t numBytes)
        {
            const auto* p = tag;
            const auto* end = tag + numBytes;
            attributes.clear();

            if (numBytes < 3 || *p++ != '<')
                return false;

            const auto* nameStart = p;

            while (p < end && ! isSpace (*p) && *p != '/' && *p != '>')
                ++p;

            name = { nameStart, (size_t) (p - nameStart) };

            for (;;)
            {
                while (p < end && isSpace (*p))
                    ++p;

                if (p >= end)
                    return false;

                if (*p == '/' || *p == '>')
                    return true;

                const auto* attributeStart = p;

                while (p < end && ! isSpace (*p) && *p != '=')
                    ++p;

                const std::string_view attributeName (attributeStart, (size_t) (p - attributeStart));

                while (p < end && isSpace (*p))
                    ++p;

                if (p >= end || *p++ != '=')
                    return false;

                while (p < end && isSpace (*p))
                    ++p;

                if (p >= end || (*p != '"' && *p != '\''))
                    return false;

                const auto quote = *p++;
                const auto* closing = static_cast<const char*> (std::memchr (p, quote, (size_t) (end - p)));

                if (closing == nullptr)
                    return false;

                attributes.push_back ({ attributeName, { p, (size_t) (closing - p) } });
                p = closing + 1;
            }
        }
    };

    // A value as JUCE's reader reads it: every character as it stands, the
    // five entities and numeric references expanded to the code point they
    // give, whatever XML thinks of it. Built in one piece: JUCE 7.0.5's
    // String copies itself on every append. From UTF-32, because UTF-8 text
    // beyond U+10FFFF would become U+FFFD on the way in.
    struct ValueReader
    {
        std::vector<juce::juce_wchar> codePoints;

        bool read (std::string_view raw, juce::String& value)
        {
            if (raw.find ('&') == std::string_view::npos)
            {
                value = juce::String::fromUTF8 (raw.data(), (int) raw.size());
                return true;
            }

            codePoints.clear();
            const auto* end = raw.data() + raw.size();

            for (const auto* p = raw.data(); p < end;)
            {
                if (*p != '&')
                {
                    codePoints.push_back (nextCodePoint (p));
                    continue;
                }

                if (const auto reference = referenceAt (p, (size_t) (end - p)); reference.length > 0)
                {
                    codePoints.push_back ((juce::juce_wchar) reference.value);
                    p += reference.length;
                    continue;
                }

                const auto* semicolon = static_cast<const char*> (std::memchr (p, ';', (size_t) (end - p)));

                if (semicolon == nullptr)
                    return false;

                const std::string_view entity (p + 1, (size_t) (semicolon - p - 1));
                p = semicolon + 1;

                if (entity == "amp")        codePoints.push_back ('&');
                else if (entity == "lt")    codePoints.push_back ('<');
                else if (entity == "gt")    codePoints.push_back ('>');
                else if (entity == "quot")  codePoints.push_back ('"');
                else if (entity == "apos")  codePoints.push_back ('\'');
                else                        return false;
            }

            codePoints.push_back (0);
            value = juce::String (juce::CharPointer_UTF32 (codePoints.data()));
            return true;
        }
    };

    // XmlElement adds an attribute only after looking through those it has,
    // which costs the square of their number in one element; JUCE's own
    // reader appends to the element's list, a private member. So does this,
    // through a pointer to the member: an explicit instantiation is the one
    // place where the language lets code name it.
    struct AttributeList {};
    constexpr auto memberPointer (AttributeList) noexcept;

    template <auto member, typename Key>
    struct MemberOf
    {
        friend constexpr auto memberPointer (Key) noexcept  { return member; }
    };

    template struct MemberOf<&juce::XmlElement::attributes, AttributeList>;

    // Appends attributes to an element that has none yet, in order.
    class AttributeAppender
    {
    public:
        explicit AttributeAppender (juce::XmlElement& element)  : appender (element.*memberPointer (AttributeList {})) {}

        void append (const juce::Identifier& name, const juce::String& value)
        {
            appender.append (new Node (name, value));
        }

    private:
        using List = std::remove_reference_t<decltype (std::declval<juce::XmlElement&>().*memberPointer (AttributeList {}))>;
        using Node = std::remove_pointer_t<decltype (std::declval<List&>().get())>;
        typename List::Appender appender;
    };

    struct Scan
    {
        Scan (XML_Parser p, const char* t, bool b) : parser (p), text (t), build (b) {}

        XML_Parser parser;
        const char* text;       // the text as given, at the same offsets as expat's input
        bool build;             // whether to build the tree, or only check the text
        int depth = 0;
        size_t numAttributes = 0;
        bool refused = false, unreadable = false;
        RawTag tag;
        ValueReader valueReader;

        // The tree so far: the elements still open, each with where its
        // children begin among the finished ones.
        struct Open
        {
            std::unique_ptr<juce::XmlElement> element;
            size_t firstChild;
        };

        std::vector<Open> open;
        std::vector<std::unique_ptr<juce::XmlElement>> finished;

        void refuse()
        {
            refused = true;
            XML_StopParser (parser, XML_FALSE);
        }

        void giveUp()
        {
            unreadable = true;
            XML_StopParser (parser, XML_FALSE);
        }

        static Scan& of (void* userData)    { return *static_cast<Scan*> (userData); }

        // Every element and attribute name goes into JUCE's process-wide
        // pool of strings, a sorted array: inserting costs its size. So each
        // distinct name is pooled once, when the tree first needs it: its
        // identifier, or a null one where JUCE's reader would not read it.
        struct Name
        {
            bool looked = false;
            juce::Identifier identifier;
        };

        std::unordered_map<std::string_view, Name> names;
        std::vector<Name*> namesOfTag;      // the element's, then its attributes'

        bool addName (std::string_view name)
        {
            const auto [entry, added] = names.try_emplace (name);

            if (added && names.size() > KVXmlGate::maxDistinctNames)
                return false;

            namesOfTag.push_back (&entry->second);
            return true;
        }

        static const juce::Identifier& identifierOf (Name& entry, std::string_view name)
        {
            if (! entry.looked && juceReadsName (name))
                entry.identifier = juce::Identifier (juce::String::fromUTF8 (name.data(), (int) name.size()));

            entry.looked = true;
            return entry.identifier;
        }

        // JUCE's value trees read an attribute named "base64:..." as a byte
        // count and data, and allocate the count before looking at the data.
        // The product never writes one.
        static void startElement (void* userData, const XML_Char*, const XML_Char** attributes)
        {
            auto& scan = of (userData);

            if (++scan.depth > KVXmlGate::maxDepth)
                return scan.refuse();

            size_t numGiven = 0;

            while (attributes[2 * numGiven] != nullptr)
                ++numGiven;

            scan.numAttributes += numGiven;

            if (scan.numAttributes > maxAttributes)
                return scan.refuse();

            const auto start = XML_GetCurrentByteIndex (scan.parser);
            const auto length = XML_GetCurrentByteCount (scan.parser);

            scan.namesOfTag.clear();

            if (start < 0 || length <= 0 || ! scan.tag.read (scan.text + start, (size_t) length)
                || scan.tag.attributes.size() != numGiven || ! scan.addName (scan.tag.name))
                return scan.refuse();

            for (const auto& attribute : scan.tag.attributes)
            {
                if (attribute.name.compare (0, sizeof (binaryAttributePrefix) - 1, binaryAttributePrefix) == 0
                    || (size_t) std::count (attribute.value.begin(), attribute.value.end(), '&') > maxReferencesPerValue
                    || ! scan.addName (attribute.name))
                    return scan.refuse();
            }

            if (scan.build)
                scan.open.push_back ({ scan.element(), scan.finished.size() });
        }

        // The element of the tag just read, or null when JUCE's reader
        // would not read it.
        std::unique_ptr<juce::XmlElement> element()
        {
            const auto& tagName = identifierOf (*namesOfTag[0], tag.name);

            if (! tagName.isValid())
            {
                giveUp();
                return {};
            }

            auto result = std::make_unique<juce::XmlElement> (tagName);
            AttributeAppender attributes (*result);
            juce::String value;

            for (size_t i = 0; i < tag.attributes.size(); ++i)
            {
                const auto& name = identifierOf (*namesOfTag[i + 1], tag.attributes[i].name);

                if (! name.isValid() || ! valueReader.read (tag.attributes[i].value, value))
                {
                    giveUp();
                    return {};
                }

                attributes.append (name, value);
            }

            return result;
        }

        // Children are prepended, last first: appending walks the list.
        static void endElement (void* userData, const XML_Char*)
        {
            auto& scan = of (userData);
            --scan.depth;

            if (! scan.build || scan.refused || scan.unreadable || scan.open.empty())
                return;

            auto closed = std::move (scan.open.back());
            scan.open.pop_back();

            if (closed.element == nullptr)
                return;

            for (auto i = scan.finished.size(); i > closed.firstChild; --i)
                closed.element->prependChildElement (scan.finished[i - 1].release());

            scan.finished.resize (closed.firstChild);
            scan.finished.push_back (std::move (closed.element));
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

    // One pass of expat over the text: whether the gate admits it and, when
    // asked to build, the document element as JUCE's reader reads it,
    // without text or CDATA (nothing reads them), or null where JUCE's
    // reader would give none. The tree is kept only when the whole text is
    // admitted; building stops at the first name JUCE's reader would not
    // read, and what the rest of the text holds is then not known.
    struct Result
    {
        bool admitted = false;
        std::unique_ptr<juce::XmlElement> element;
    };

    Result scanText (const char* text, size_t numBytes, bool build)
    {
        if (text == nullptr || numBytes == 0 || numBytes > KVXmlGate::maxTextBytes)
            return {};

        std::string copy;
        const auto* input = withWrittenReferencesReplaced (text, numBytes, copy);

        if (input == nullptr)
            return {};

        // Told the encoding, expat holds the bytes to UTF-8 whatever the text declares.
        auto* parser = XML_ParserCreate ("UTF-8");

        if (parser == nullptr)
            return {};

        Scan scan (parser, text, build);
        XML_SetUserData (parser, &scan);
        XML_SetElementHandler (parser, Scan::startElement, Scan::endElement);
        XML_SetProcessingInstructionHandler (parser, Scan::processingInstruction);
        XML_SetStartDoctypeDeclHandler (parser, Scan::startDoctype);

        const auto status = XML_Parse (parser, input, (int) numBytes, XML_TRUE);
        XML_ParserFree (parser);

        if (scan.refused || scan.unreadable || status != XML_STATUS_OK)
            return {};

        Result result;
        result.admitted = true;

        // JUCE's text reader takes a byte-order mark for text before the root.
        const auto startsWithMark = numBytes >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0;

        if (build && ! startsWithMark && scan.finished.size() == 1)
            result.element = std::move (scan.finished.front());

        return result;
    }
}

//==============================================================================
bool KVXmlGate::admits (const char* text, size_t numBytes)
{
    return scanText (text, numBytes, false).admitted;
}

std::unique_ptr<juce::XmlElement> KVXmlGate::parse (const char* text, size_t numBytes)
{
    // Names left from earlier texts go, so that a run of restores never
    // piles them up in the pool (JUCE does this at most every 30 s).
    juce::StringPool::getGlobalPool().garbageCollect();

    return scanText (text, numBytes, true).element;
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
