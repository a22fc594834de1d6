// Writes the fuzzers' seed corpus and dictionaries: state blobs and presets
// the plug-in saved itself (saved-*, which the replay requires to be
// admitted), hostile inputs of the shapes that once hung, crashed or
// exhausted JUCE's XML and value tree readers (regression-*), and the tokens
// of both formats for libFuzzer's -dict=.
//
//     HOME=<empty folder> varistane-fuzz-corpus <corpus folder>
#include "FuzzChecks.h"

#include "KVPresetsManager.h"
#include "KVXmlGate.h"
#include "StateBlobs.h"
#include "VaristanePluginProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace
{
    struct Setting { const char* name; float onOff, pattern, gain; };

    const Setting settings[] = {
        { "default",  1.0f, 0.0f,   0.0f },
        { "pattern-1", 1.0f, 1.0f,   0.0f },
        { "gain-min", 1.0f, 0.0f,   -60.0f },
        { "off",      0.0f, 0.0f,   0.0f },
        { "all-low",  0.0f, 0.0f,   -60.0f },
        { "mid",      1.0f, 0.625f, -24.0f },
    };

    // Current preset names that JUCE's writer turns into character
    // references: ones XML forbids, and ones it allows.
    const std::pair<const char*, const char*> presetNames[] = {
        { "preset-name-control",    "Vocal\x01.xml" },
        { "preset-name-fffe-ffff",  "Vocal\xef\xbf\xbe\xef\xbf\xbf.xml" },
        { "preset-name-tab-accent", "Vocal\t\xc3\xa9.xml" },
    };

    void apply (VaristaneAudioProcessor& processor, const Setting& setting)
    {
        const std::pair<const char*, float> values[] = { { "PluginState", setting.onOff },
                                                         { "PolarPattern", setting.pattern },
                                                         { "OutputGain", setting.gain } };

        for (const auto& [paramID, value] : values)
        {
            auto* parameter = processor.valueTreeState.getParameter (paramID);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
    }

    using testhelpers::repeated;
    using Variants = std::vector<std::pair<std::string, std::string>>;

    [[noreturn]] void missing (const std::string& what)
    {
        std::fprintf (stderr, "the saved document has no %s\n", what.c_str());
        std::exit (1);
    }

    // Just past the name in the first start tag of the element.
    size_t afterName (const std::string& text, const std::string& element)
    {
        for (auto at = text.find ("<" + element); at != std::string::npos; at = text.find ("<" + element, at + 1))
        {
            const auto end = at + 1 + element.size();

            if (end < text.size() && (text[end] == ' ' || text[end] == '/' || text[end] == '>'))
                return end;
        }

        missing (element);
    }

    std::string withAttribute (const std::string& text, const std::string& element, const std::string& attributes)
    {
        const auto at = afterName (text, element);
        return text.substr (0, at) + " " + attributes + text.substr (at);
    }

    // The content goes first inside the element, which may have been empty.
    std::string withContent (const std::string& text, const std::string& element, const std::string& content)
    {
        const auto end = text.find ('>', afterName (text, element));

        if (text[end - 1] == '/')
            return text.substr (0, end - 1) + ">" + content + "</" + element + ">" + text.substr (end + 1);

        return text.substr (0, end + 1) + content + text.substr (end + 1);
    }

    // Replaces the value of the first attribute written as the prefix says.
    std::string withQuoted (const std::string& text, const std::string& prefix, const std::string& value)
    {
        const auto at = text.find (prefix);

        if (at == std::string::npos)
            missing (prefix);

        const auto start = at + prefix.size();
        return text.substr (0, start) + value + text.substr (text.find ('"', start));
    }

    /** Hostile variants of a real document's text, by name. */
    Variants hostileVariants (const std::string& text)
    {
        const auto at = text.find ("<parameters");
        const auto inserted = [&] (const std::string& part)   { return text.substr (0, at) + part + text.substr (at); };
        const auto root = text.find ('<', text.find ("?>"));

        return {
            { "instruction-after-text", inserted ("<Notes>x <?y?>z</Notes>") },
            { "nested-5000",            inserted (repeated ("<a>", 5000) + repeated ("</a>", 5000)) },
            { "invalid-utf8",           inserted ("<Notes>\xff\xc0\xaf\xed\xa0\x80</Notes>") },
            { "cut-utf8",               text + "\xe2\x82" },
            { "char-reference-cut",     inserted ("<Notes>&#x") },
            { "doctype-entity",         text.substr (0, root) + "<!DOCTYPE x [<!ENTITY e \"0.5\">]>" + text.substr (root) },
            { "duplicate-attribute",    inserted ("<Notes a=\"1\" a=\"2\"/>") },
            { "instruction-before-root", text.substr (0, root) + "<?x y?>" + text.substr (root) },
            { "comment-before-root",    text.substr (0, root) + "<!-- x -->" + text.substr (root) },
        };
    }

    /** Variants aimed at JUCE's value tree reader and the state code: every
        element the state code reads, and the preset file's root, with a
        "base64:" attribute (JUCE reads "<byte count>.<base64>" and allocates
        the count first); hostile numbers as a parameter value; the
        references JUCE writes for characters XML forbids; text inside the
        value trees; many attributes JUCE would keep.
    */
    Variants valueTreeVariants (const std::string& text, bool preset)
    {
        Variants variants;

        std::vector<std::string> elements { "PlugInState", "LastPresetInfo", "parameters", "PARAM", "privateParameters", "NonParData" };

        if (preset)
            elements.insert (elements.begin(), KVPresetsManager::presetFileTreeTag.toString().toStdString());

        const auto smallCount = juce::MemoryBlock ("Varistane", 9).toBase64Encoding().toStdString();
        const std::pair<const char*, std::string> counts[] = { { "small", smallCount },
                                                               { "huge", "1000000000." },
                                                               { "negative", "-1." } };

        for (const auto& element : elements)
            for (const auto& [name, count] : counts)
                variants.push_back ({ "base64-" + std::string (name) + "-" + element,
                                      withAttribute (text, element, "base64:a=\"" + count + "\"") });

        // JUCE reads it as a second "value", beside one that is not a number;
        // and a count below any allocation limit whose saved state no longer
        // fits the gate's bound.
        variants.push_back ({ "base64-value-beside-value",
                              withAttribute (withQuoted (text, "id=\"OutputGain\" value=\"", "x"), "PARAM",
                                             "base64:value=\"" + smallCount + "\"") });
        variants.push_back ({ "base64-9mb-PARAM", withAttribute (text, "PARAM", "base64:a=\"9000000.\"") });

        const std::pair<const char*, std::string> values[] = {
            { "exponent-overflow",   "1e9999999999" },
            { "exponent-9999",       "1e9999" },
            { "exponent-minus-9999", "-1e-9999" },
            { "long-integer",        repeated ("9", 400) },
            { "long-fraction",       "0." + repeated ("0", 400) + "1" },
            { "nan",                 "nan" },
            { "inf",                 "-inf" },
        };

        for (const auto& [name, value] : values)
            variants.push_back ({ "value-" + std::string (name), withQuoted (text, "id=\"OutputGain\" value=\"", value) });

        const std::pair<const char*, const char*> names[] = {
            { "control",   "/Vocal&#1;&#31;.xml" },
            { "fffe-ffff", "/Vocal&#65534;&#65535;.xml" },
            { "hex",       "/Vocal&#x1;&#xFFFE;.xml" },
            { "padded",    "/Vocal&#0000000000049;.xml" },
            { "padded-hex", "/Vocal&#x0041;.xml" },
        };

        for (const auto& [name, value] : names)
            variants.push_back ({ "name-reference-" + std::string (name), withQuoted (text, "<LastPresetInfo Name=\"", value) });

        for (const auto* element : { "parameters", "privateParameters", "NonParData" })
        {
            variants.push_back ({ "text-in-" + std::string (element), withContent (text, element, "x") });
            variants.push_back ({ "cdata-in-" + std::string (element), withContent (text, element, "<![CDATA[x]]>") });
        }

        std::string attributes;

        for (int i = 0; i < 200; ++i)
            attributes += (i > 0 ? " u" : "u") + std::to_string (i) + "=\"" + std::to_string (i) + "\"";

        variants.push_back ({ "unknown-attributes-PARAM", withAttribute (text, "PARAM", attributes) });
        return variants;
    }

    /** The text of the given size whose preset name is filled with the
        references JUCE writes for characters XML forbids: the gate once fed
        them to expat one at a time, and expat read the tag again from its
        start each time (minutes at the gate's bound). The name is no path,
        so nothing keeps it.
    */
    std::string withReferencesInName (const std::string& text, size_t size)
    {
        const auto filler = size - text.size();
        return withQuoted (text, "<LastPresetInfo Name=\"", repeated ("&#1;", filler / 4) + std::string (filler % 4, 'a'));
    }

    /** The text of the given size whose preset name is the value, then as
        much of the filler as fits.
    */
    std::string withNameFilled (const std::string& text, const std::string& value, const std::string& filler, size_t size)
    {
        return withQuoted (text, "<LastPresetInfo Name=\"", value + repeated (filler, (size - text.size() - value.size()) / filler.size()));
    }

    /** Markup naming count names that nothing else names. */
    std::string distinctNames (const std::string& before, const std::string& after, int count)
    {
        std::string names;

        for (int i = 0; i < count; ++i)
            names += before + "n" + std::to_string (i) + after;

        return names;
    }

    using testhelpers::stateBlobAround;

    std::string textOf (const juce::MemoryBlock& blob)
    {
        return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
    }

    bool write (const juce::File& file, const void* data, size_t size)
    {
        if (file.replaceWithData (data, size))
            return true;

        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }

    bool write (const juce::File& file, const juce::MemoryBlock& blob)  { return write (file, blob.getData(), blob.getSize()); }
    bool write (const juce::File& file, const std::string& text)        { return write (file, text.data(), text.size()); }

    //==========================================================================
    /** A libFuzzer dictionary: one quoted token a line, each token once. */
    struct Dictionary
    {
        explicit Dictionary (const std::string& harness)
        {
            text = "# libFuzzer dictionary (-dict=) for Varistane" + harness + "Fuzzer, written by\n"
                   "# varistane-fuzz-corpus with the seeds: regenerate, do not edit.\n";
        }

        void group (const std::string& comment)  { text += "\n# " + comment + "\n"; }

        // Binary tokens are written as \x escapes throughout.
        void add (const std::string& token, bool binary = false)
        {
            if (token.empty() || ! seen.insert (token).second)
                return;

            text += '"';

            for (const auto byte : token)
            {
                const auto c = (unsigned char) byte;

                if (! binary && (c == '"' || c == '\\'))
                {
                    text += '\\';
                    text += byte;
                }
                else if (! binary && c >= 0x20 && c < 0x7f)
                {
                    text += byte;
                }
                else
                {
                    char hex[8];
                    std::snprintf (hex, sizeof (hex), "\\x%02X", c);
                    text += hex;
                }
            }

            text += "\"\n";
        }

        template <typename Tokens>
        void addAll (const Tokens& tokens)
        {
            for (const auto& token : tokens)
                add (token);
        }

        // Tag names, attribute names and attribute values, in document order.
        void addNames (const juce::XmlElement& element)
        {
            add (element.getTagName().toStdString());

            for (int i = 0; i < element.getNumAttributes(); ++i)
            {
                add (element.getAttributeName (i).toStdString());
                add (element.getAttributeValue (i).toStdString());
            }

            for (auto* child : element.getChildIterator())
                addNames (*child);
        }

        std::string text;
        std::set<std::string> seen;
    };

    const char* const markupTokens[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "\xef\xbb\xbf", "<?", "?>", "<!--", "-->", "<![CDATA[", "]]>",
        "<!DOCTYPE x [", "<!ENTITY e \"", "]>", "<", ">", "</", "/>", "=", "=\"", "\"", "'", " ", "\n", ":",
        "&#", "&#x", ";", "&amp;", "&lt;", "&gt;", "&quot;", "&apos;",
        "&#1;", "&#9;", "&#10;", "&#13;", "&#31;", "&#127;", "&#233;", "&#65534;", "&#65535;", "&#xFFFE;", "&#x10FFFF;",
        "&#0000000000049;", "&#x0041;",
        "\xef\xbf\xbe", "\xef\xbf\xbf", "\xc3\xa9", "\xed\xa0\x80", "\xc0\xaf", "\xff",
    };

    const char* const valueTokens[] = {
        "base64:", ".", "-", "+", "-1", "0", "1000000000", "2147483648", "4294967296", "18446744073709551615",
        "e9999", "e-9999", "1e9999", "1e-9999", "1e9999999999", "1e39", "-0", "0x", "nan", "NaN", "inf", "-inf",
        "true", "false", "/", "~",
    };

    // Whole attributes and nodes: one insertion between two attributes or
    // elements makes a hostile document.
    const char* const attributeTokens[] = {
        " base64:a=\"-1.\"", " base64:a=\"1000000000.\"", " base64:value=\"4.AAAAAA\"",
        " value=\"1e9999999999\"", " value=\"nan\"", " Name=\"/a&#1;&#65535;.xml\"", " u=\"\"",
        "<![CDATA[x]]>", "<?x y?>", "<!-- x -->", "<PARAM id=\"OutputGain\" value=\"0.0\"/>",
    };

    bool writeDictionary (const juce::File& file, const std::string& harness, const std::string& savedText,
                          const std::vector<std::string>& blobTokens)
    {
        Dictionary dictionary (harness);
        dictionary.group ("Elements, attributes and values of a document the plug-in saved.");

        const auto document = juce::parseXML (juce::String::fromUTF8 (savedText.data(), (int) savedText.size()));

        if (document == nullptr)
            missing ("document element");

        dictionary.addNames (*document);
        dictionary.add (":");

        for (const auto& paramID : VaristaneParamDefines::paramNames)
            dictionary.add (paramID.toStdString());

        dictionary.group ("Markup, references JUCE writes and reads, bytes that are not XML.");
        dictionary.addAll (markupTokens);

        dictionary.group ("Hostile attributes and numbers.");
        dictionary.addAll (valueTokens);
        dictionary.addAll (attributeTokens);

        if (! blobTokens.empty())
        {
            dictionary.group ("The blob's magic number, length fields and closing zero byte.");

            for (const auto& token : blobTokens)
                dictionary.add (token, true);
        }

        return write (file, dictionary.text);
    }

    std::string littleEndian (juce::uint32 value)
    {
        const char bytes[] = { (char) (value & 0xff), (char) ((value >> 8) & 0xff),
                               (char) ((value >> 16) & 0xff), (char) (value >> 24) };
        return std::string (bytes, 4);
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: HOME=<empty folder> %s <corpus folder>\n", argv[0]);
        return 2;
    }

    fuzzchecks::initialise (true);

    const auto corpus = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto stateFolder = corpus.getChildFile ("state");
    const auto presetFolder = corpus.getChildFile ("preset");

    if (! stateFolder.createDirectory() || ! presetFolder.createDirectory())
        return 1;

    bool ok = true;
    std::string savedBlobText, savedPresetText;

    for (const auto& setting : settings)
    {
        VaristaneAudioProcessor processor;
        processor.createPresetManager (&processor, &processor.valueTreeState);
        apply (processor, setting);

        const auto name = "saved-" + juce::String (setting.name);
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        ok = write (stateFolder.getChildFile (name + ".bin"), blob) && ok;

        const auto preset = KVPresetsManager::defaultDirectory.getChildFile (name + ".xml");
        ok = processor.presetsManager->savePreset (preset, true) == KVPresetsManager::saved
             && preset.copyFileTo (presetFolder.getChildFile (preset.getFileName())) && ok;

        if (savedBlobText.empty())
        {
            savedBlobText = textOf (blob);
            savedPresetText = preset.loadFileAsString().toStdString();
        }
    }

    // States saved with such a preset current. The path is written as if
    // HOME were /home/user, so that the seeds do not depend on the folder
    // they were made in.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName().toStdString();

    for (const auto& [name, fileName] : presetNames)
    {
        VaristaneAudioProcessor processor;
        processor.createPresetManager (&processor, &processor.valueTreeState);

        const auto preset = KVPresetsManager::defaultDirectory.getChildFile (juce::String::fromUTF8 (fileName));
        ok = processor.presetsManager->savePreset (preset, true) == KVPresetsManager::saved && ok;

        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        auto text = textOf (blob);
        const auto at = text.find ("Name=\"" + home + "/");

        if (at == std::string::npos)
            missing ("current preset in the home folder");

        text.replace (at + 6, home.size(), "/home/user");
        ok = write (stateFolder.getChildFile ("saved-" + juce::String (name) + ".bin"), stateBlobAround (text)) && ok;
    }

    for (const auto& variants : { hostileVariants (savedBlobText), valueTreeVariants (savedBlobText, false) })
        for (const auto& [name, text] : variants)
            ok = write (stateFolder.getChildFile ("regression-" + juce::String (name) + ".bin"), stateBlobAround (text)) && ok;

    for (const auto& variants : { hostileVariants (savedPresetText), valueTreeVariants (savedPresetText, true) })
        for (const auto& [name, text] : variants)
            ok = write (presetFolder.getChildFile ("regression-" + juce::String (name) + ".xml"), text) && ok;

    // The smallest forms: text after which JUCE's reader loops, a blob whose
    // text ends inside a character reference, and a byte count that JUCE's
    // value tree reader hands to the allocator as 2^64 - 1.
    ok = write (stateFolder.getChildFile ("regression-instruction-after-text-24.bin"), stateBlobAround ("<a>x <?y?>z</a>")) && ok;
    ok = write (stateFolder.getChildFile ("regression-char-reference-cut-24.bin"), stateBlobAround ("<PlugInState>&#x", false)) && ok;
    ok = write (stateFolder.getChildFile ("regression-char-reference-8-digits.bin"), stateBlobAround ("<PlugInState>&#x12345678", false)) && ok;
    ok = write (stateFolder.getChildFile ("regression-base64-negative-smallest.bin"),
                stateBlobAround ("<PlugInState><NonParData base64:a=\"-1.\"/></PlugInState>")) && ok;

    // The largest text the gate reads, and a preset half that size: either
    // outlasts the replay's bound if the gate's time grows with the square
    // of the references. One of each keeps the corpus small.
    ok = write (stateFolder.getChildFile ("regression-references-in-name-1mb.bin"),
                stateBlobAround (withReferencesInName (savedBlobText, KVXmlGate::maxTextBytes))) && ok;
    ok = write (presetFolder.getChildFile ("regression-references-in-name-512kb.xml"),
                withReferencesInName (savedPresetText, KVXmlGate::maxTextBytes / 2)) && ok;

    // Preset names that once cost more than their size: separators, which
    // juce::File cleaned up for minutes (a file was made of the name with no
    // presets manager to use it, and of names longer than any path), and
    // letters followed by the most references a value may hold, which JUCE's
    // reader copied the value for one by one.
    ok = write (stateFolder.getChildFile ("regression-name-separators-1mb.bin"),
                stateBlobAround (withNameFilled (savedBlobText, "/a", "/", KVXmlGate::maxTextBytes))) && ok;
    ok = write (presetFolder.getChildFile ("regression-name-separators-1mb.xml"),
                withNameFilled (savedPresetText, "/a", "/", KVXmlGate::maxTextBytes)) && ok;
    ok = write (stateFolder.getChildFile ("regression-name-letters-references-1mb.bin"),
                stateBlobAround (withQuoted (savedBlobText, "<LastPresetInfo Name=\"",
                                             std::string (KVXmlGate::maxTextBytes - savedBlobText.size() - 8192 * 5, 'a')
                                                 + repeated ("&#1;b", 8192)))) && ok;

    // One more distinct name than a text may hold, of elements and of
    // attributes: JUCE pools every name in one sorted array.
    const auto tooManyNames = (int) KVXmlGate::maxDistinctNames;
    ok = write (stateFolder.getChildFile ("regression-distinct-element-names.bin"),
                stateBlobAround (withContent (savedBlobText, "NonParData", distinctNames ("<", "/>", tooManyNames)))) && ok;
    ok = write (stateFolder.getChildFile ("regression-distinct-attribute-names.bin"),
                stateBlobAround (withAttribute (savedBlobText, "NonParData", distinctNames (" ", "=\"\"", tooManyNames)))) && ok;

    // A stored value that clamps, given twice, and missing entries.
    auto clamped = savedBlobText;
    clamped.replace (clamped.find ("id=\"PolarPattern\" value=\"0.0\""), 29, "id=\"PolarPattern\" value=\"5\" value=\"1\"");
    ok = write (stateFolder.getChildFile ("regression-value-twice.bin"), stateBlobAround (clamped)) && ok;

    auto outOfRange = savedBlobText;
    outOfRange.replace (outOfRange.find ("id=\"PolarPattern\" value=\"0.0\""), 29, "id=\"PolarPattern\" value=\"1e39\"");
    ok = write (stateFolder.getChildFile ("regression-clamped-value.bin"), stateBlobAround (outOfRange)) && ok;

    const auto magic = littleEndian (0x21324356);
    const std::vector<std::string> blobTokens { magic, magic + littleEndian ((juce::uint32) savedBlobText.size()),
                                                littleEndian (0), littleEndian (1), littleEndian (0x7fffffff),
                                                littleEndian (0x80000000), littleEndian (0xffffffff), std::string (1, '\0') };

    ok = writeDictionary (corpus.getChildFile ("state.dict"), "State", savedBlobText, blobTokens) && ok;
    ok = writeDictionary (corpus.getChildFile ("preset.dict"), "Preset", savedPresetText, {}) && ok;
    return ok ? 0 : 1;
}
