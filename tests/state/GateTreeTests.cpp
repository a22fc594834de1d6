// The gate builds the elements from its own pass over the text. Whatever it
// admits must give the tree JUCE's reader gives, less text and CDATA: the
// same names, attributes in the same order, the same values character for
// character, or no tree where JUCE's reader gives none.
#include "JuceXmlReading.h"
#include "StateBlobs.h"
#include "KVXmlGate.h"
#include "VaristanePluginProcessor.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

using testhelpers::repeated;
using testhelpers::writtenOnOneLine;

namespace
{
    void expectTreeAsJuceReadsIt (const std::string& text, const std::string& label)
    {
        ASSERT_TRUE (KVXmlGate::admits (text.data(), text.size())) << label;
        EXPECT_EQ (writtenOnOneLine (KVXmlGate::parse (text.data(), text.size()).get()),
                   writtenOnOneLine (testhelpers::readByJuce (text.data(), text.size()).get())) << label;
    }

    std::string textOfBlob (const juce::MemoryBlock& blob)
    {
        return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
    }

    juce::String fromCodePoints (std::vector<juce::juce_wchar> codePoints)
    {
        codePoints.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (codePoints.data()));
    }

    /** Values JUCE's writer escapes, each as a string of code points. */
    std::vector<std::pair<const char*, juce::String>> awkwardValues()
    {
        // Made whole: an append to a String would take U+1FFFFF for bytes that are not UTF-8.
        std::vector<juce::juce_wchar> lettersThenBeyondUnicode (8000, 'a');
        lettersThenBeyondUnicode.insert (lettersThenBeyondUnicode.end(), 800, 0x1fffff);

        std::vector<juce::juce_wchar> controls;

        for (juce::juce_wchar c = 1; c < 32; ++c)
            controls.push_back (c);

        return {
            { "controls, tab, CR and LF",  fromCodePoints (controls) },
            { "CRLF",                      fromCodePoints ({ 'a', '\r', '\n', 'b', '\r', '\r', '\n' }) },
            { "lone surrogates",           fromCodePoints ({ 0xd800, 'x', 0xdbff, 0xdc00, 0xdfff }) },
            { "non-characters",            fromCodePoints ({ 0xfffe, 0xffff, 0xfffd }) },
            { "beyond U+10FFFF",           fromCodePoints ({ 0x10ffff, 0x110000, 0x1fffff, 'z' }) },
            { "XML's own characters",      juce::String ("\"quoted\" 'single' a&b <tag> ]]> &amp;") },
            { "non-ASCII",                 juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xe6\xbc\xa2\xf0\x9f\x98\x80 ~ \\ /")) },
            { "16 KiB of references",      fromCodePoints (std::vector<juce::juce_wchar> (4096, 1)) },
            { "letters, then references",  fromCodePoints (lettersThenBeyondUnicode) },
            { "empty",                     juce::String() },
        };
    }

    /** The product, holding the values above as non-parameter data. */
    struct AwkwardProcessor : public VaristaneAudioProcessor
    {
        AwkwardProcessor()  { createNonParDataManager(); }

        void createNonParDataManager() override
        {
            nonParDataManager = std::make_shared<KVNonParDataManager>();
            int i = 0;

            for (const auto& [name, value] : awkwardValues())
                nonParDataManager->nonParValues[juce::Identifier ("v" + juce::String (i++))] = value;
        }
    };
}

//==============================================================================
TEST (GateTree, TheProductsOwnStatesReadAsJuceReadsThemAndBackToTheirValues)
{
    for (const auto& [name, value] : awkwardValues())
    {
        juce::XmlElement element ("PlugInState");
        element.setAttribute ("first", "1");
        element.setAttribute ("value", value);
        element.setAttribute ("last", value + "'");
        element.createNewChildElement ("Child")->setAttribute ("value", value);
        const auto text = element.toString().toStdString();

        expectTreeAsJuceReadsIt (text, name);

        const auto tree = KVXmlGate::parse (text.data(), text.size());
        ASSERT_NE (tree, nullptr) << name;
        EXPECT_TRUE (tree->getStringAttribute ("value") == value) << name;
        EXPECT_TRUE (tree->getChildByName ("Child")->getStringAttribute ("value") == value) << name;
    }

    // A whole saved state, through a restore into another instance.
    AwkwardProcessor saved, reopened;
    const auto blob = testhelpers::saveState (saved);
    expectTreeAsJuceReadsIt (textOfBlob (blob), "saved state");

    for (auto& entry : reopened.nonParDataManager->nonParValues)
        entry.second = juce::String ("x");

    testhelpers::restoreState (reopened, blob);
    EXPECT_TRUE (reopened.nonParDataManager->nonParValues == saved.nonParDataManager->nonParValues);
}

TEST (GateTree, HandWrittenTextsReadAsJuceReadsThem)
{
    const std::pair<const char*, std::string> texts[] = {
        { "literal blanks in values", "<a v=\"x\ty\r\nz\rw\n\" w='\t'/>" },
        { "blanks beside references", "<a v=\"x\ty&amp;\r\nz\r\" w=\"&#9;\t&#10;\n&#13;\r\n\"/>" },
        { "quotes of both kinds",     "<a v='say \"hi\"' w=\"it's\" x=\"&apos;&quot;\"/>" },
        { "entities and references",  "<a v=\"&amp;&lt;&gt;&#65;&#x41;&#xe9;&#x10FFFF;&#233;&#1;&#65535;&#2097151;\"/>" },
        { "references after letters", "<a v=\"" + repeated ("ab", 3000) + repeated ("&#1;b", 2000) + "\"/>" },
        { "greater-than in a value",  "<a v=\"a>b\"/>" },
        { "blanks around equals",     "<a  x = \"1\"\n\ty\t=\t'2' \r\n/>" },
        { "attribute order",          "<a z=\"1\" a=\"2\" m=\"3\" b=\"4\"/>" },
        { "declaration and misc",     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c --><?pi x?>\n<a/>\n<!-- after --><?after?>" },
        { "text, CDATA, comments",    "<a>x<b>y</b> &#65; <![CDATA[<c/>]]><!-- z --><d/>tail</a>" },
        { "whitespace children",      "<a>\n  <b/>\n  <c>\n  </c>\n</a>" },
        { "end tags",                 "<a><b></b><c  ></c ></a >" },
        { "names JUCE reads",         "<a:b _x=\"1\" x-y.z=\"2\" A1=\"3\"><c.d/></a:b>" },
        { "empty values",             "<a v=\"\" w=''/>" },
        { "many children in order",   "<a>" + repeated ("<b/><c x=\"1\"/>", 2000) + "</a>" },
        { "as deep as admitted",      repeated ("<a>", 64) + repeated ("</a>", 64) },
        // JUCE's reader gives none of these a tree.
        { "byte-order mark",          "\xef\xbb\xbf<a v=\"1\"/>" },
        { "middle dot in a name",     "<a b\xc2\xb7" "c=\"1\"/>" },
        { "middle dot in a tag",      "<a\xc2\xb7" "b/>" },
    };

    for (const auto& [name, text] : texts)
        expectTreeAsJuceReadsIt (text, name);

    // Names beyond ASCII are letters or not as the locale says, for JUCE's
    // reader and for the gate alike.
    const std::string nonAsciiNames[] = {
        "<\xc3\xa9 \xe5\x90\x8d=\"1\"/>",                 // letters
        "<a x\xcc\x80=\"1\"/>",                           // a combining accent
        "<\xe0\xb8\x81 x\xd9\xa3=\"1\"/>",                  // a Thai letter, an Arabic digit
    };

    const std::string previous = std::setlocale (LC_CTYPE, nullptr);

    for (const auto* locale : { "C", "C.UTF-8" })
    {
        if (std::setlocale (LC_CTYPE, locale) == nullptr)
            continue;

        for (const auto& text : nonAsciiNames)
            expectTreeAsJuceReadsIt (text, std::string (locale) + ": " + text);
    }

    std::setlocale (LC_CTYPE, previous.c_str());
}

TEST (GateTree, EveryAdmittedCorpusInputReadsAsJuceReadsIt)
{
    const juce::File corpus (VARISTANE_FUZZ_CORPUS);
    int compared = 0;

    for (const auto* harness : { "state", "preset" })
    {
        for (const auto& file : corpus.getChildFile (harness).findChildFiles (juce::File::findFiles, false))
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());

            // A blob's text sits between its header and a zero byte.
            if (juce::String (harness) == "state")
                text = text.size() > 9 ? text.substr (8, text.find ('\0', 8) - 8) : std::string();
            else if (text.compare (0, 3, "\xef\xbb\xbf") == 0)
                text.erase (0, 3);

            if (! KVXmlGate::admits (text.data(), text.size()))
                continue;

            expectTreeAsJuceReadsIt (text, file.getFileName().toStdString());
            ++compared;
        }
    }

    EXPECT_GT (compared, 20);
}

TEST (GateTree, NamesDoNotPileUpInJucesPoolOverARunOfTexts)
{
    // Each text names attributes no earlier one named.
    const auto textNaming = [] (int run)
    {
        std::string text = "<a";

        for (int i = 0; i < 2000; ++i)
            text += " r" + std::to_string (run) + "n" + std::to_string (i) + "=\"\"";

        return text + "/>";
    };

    // Asked for a name it holds, the pool hands back its own copy; one it
    // does not hold, it takes from the caller.
    const auto pooled = [] (const std::string& name)
    {
        const juce::String ours (name.c_str());
        return juce::StringPool::getGlobalPool().getPooledString (ours).getCharPointer() != ours.getCharPointer();
    };

    for (int run = 0; run < 8; ++run)
    {
        const auto text = textNaming (run);
        const auto tree = KVXmlGate::parse (text.data(), text.size());
        ASSERT_NE (tree, nullptr);
        ASSERT_EQ (tree->getNumAttributes(), 2000);
    }

    // Once the texts' trees are gone, the next text's reading empties the pool of their names.
    const std::string plain ("<b/>");
    ASSERT_NE (KVXmlGate::parse (plain.data(), plain.size()), nullptr);

    for (int run = 0; run < 8; ++run)
        EXPECT_FALSE (pooled ("r" + std::to_string (run) + "n0")) << run;
}
