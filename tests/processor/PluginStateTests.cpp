/*
 * Tests how the processor saves its state as an 8-byte header followed by XML text and a zero
 * byte, and how it restores such blobs. Helpers near the top build blobs and XML by hand, and a
 * recording non-parameter data manager logs the values applied and counts update notifications.
 * The tests cover the exact default blob, round trips, which root tags and children are accepted,
 * the limit on non-parameter data, how stored numbers are read, and validation. Later sections
 * fuzz a valid blob with seeded damage, feed text aimed at XML reader faults through runBounded,
 * and check that saving after any restore gives a blob that restores to itself.
 */
#include "ProcessorTestHelpers.h"
#include "BoundedRun.h"
#include "StateBlobs.h"
#include "KVPluginStateXML.h"
#include "KVPresetsManager.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>

using testhelpers::BareProcessor;
using testhelpers::getParameter;
using testhelpers::setParameter;

namespace
{
    juce::String quoted (const juce::String& text)    { return "\"" + text + "\""; }

    // Attributes are written in the StringPairArray's key order, each value in double quotes, and
    // the element is self-closing; with no attributes it gives, for example, <privateParameters/>.
    juce::String emptyElement (const juce::String& tag, const juce::StringPairArray& attributes = {})
    {
        juce::String text = "<" + tag;

        for (const auto& key : attributes.getAllKeys())
            text << " " << key << "=" << quoted (attributes[key]);

        return text + "/>";
    }

    juce::StringPairArray attrs (std::initializer_list<std::pair<const char*, const char*>> pairs)
    {
        // Keys are compared case-sensitively, and set appends new keys, so attributes come out in
        // the order the pairs were given.
        juce::StringPairArray result (false);

        for (const auto& [key, value] : pairs)
            result.set (key, value);

        return result;
    }

    /** The text a new instance writes, element by element. */
    juce::String defaultStateText()
    {
        const juce::String declaration ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

        juce::String element;
        // The children's order and attribute spelling must match byte for byte what a new instance
        // writes, with the parameters in the order OutputGain, PluginState, PolarPattern.
        element << "<PlugInState ProductName=\"Varistane\" ProductVersion=\"131072\">"
                << emptyElement ("LastPresetInfo", attrs ({ { "Name", "" }, { "Edited", "0" } }))
                << "<parameters>"
                << emptyElement ("PARAM", attrs ({ { "id", "OutputGain" },   { "value", "0.0" } }))
                << emptyElement ("PARAM", attrs ({ { "id", "PluginState" },  { "value", "1.0" } }))
                << emptyElement ("PARAM", attrs ({ { "id", "PolarPattern" }, { "value", "0.0" } }))
                << "</parameters>"
                << emptyElement ("privateParameters")
                << emptyElement ("NonParData")
                << "</PlugInState>";

        // The single space between the declaration and the root element is part of the expected
        // bytes.
        return declaration + " " + element;
    }

    // Lets a test put any magic and length in the header, independent of the text, and leave out
    // the closing zero.
    juce::MemoryBlock blobFromBytes (juce::uint32 magic, juce::int32 length, const juce::String& text, bool trailingZero = true)
    {
        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        // MemoryOutputStream writes both ints little-endian.
        out.writeInt ((int) magic);
        out.writeInt (length);
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());

        if (trailingZero)
            out.writeByte (0);

        // Flushing makes the block hold exactly the written bytes before it is returned.
        out.flush();
        return blob;
    }

    juce::MemoryBlock blobFromText (const juce::String& text)
    {
        // The length field counts the UTF-8 bytes of the text, without the trailing zero.
        return blobFromBytes (0x21324356, (juce::int32) text.getNumBytesAsUTF8(), text);
    }

    constexpr auto save = testhelpers::saveState;
    constexpr auto restore = testhelpers::restoreState;

    // The product version is fixed, while the root tag and product name vary so tests can probe
    // what restore and validation accept.
    juce::String stateText (const juce::String& rootTag, const juce::String& children,
                            const juce::String& productName = "Varistane")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + rootTag + " ProductName=" + quoted (productName)
             + " ProductVersion=\"131072\">" + children + "</" + rootTag + ">";
    }

    // Gives one PolarPattern entry holding the given normalised value; the tag can be changed to
    // test how children are matched.
    juce::String parametersChild (float pattern, const juce::String& tag = "parameters")
    {
        return "<" + tag + ">" + emptyElement ("PARAM", attrs ({ { "id", "PolarPattern" },
                                                                 { "value", juce::String (pattern).toRawUTF8() } }))
             + "</" + tag + ">";
    }

    //==============================================================================
    struct RecordingNonParData : public KVNonParDataManager
    {
        void setNonParValue (const juce::Identifier& key, juce::var value) override
        {
            // Each applied value is logged as key=value and marked (text) when it arrives as a
            // string, before the base class stores it.
            calls.add (key.toString() + "=" + value.toString() + (value.isString() ? " (text)" : ""));
            KVNonParDataManager::setNonParValue (key, std::move (value));
        }

        juce::StringArray calls;
    };

    struct ProcessorWithNonParData : public VaristaneAudioProcessor
    {
        // The manager is created here because a virtual call made while the base part is still
        // being constructed would not reach this override.
        ProcessorWithNonParData()   { createNonParDataManager(); }

        void createNonParDataManager() override
        {
            auto manager = std::make_shared<RecordingNonParData>();
            // beta is added before alpha and as a number, so the written order and the value types
            // can be told apart.
            manager->nonParValues[juce::Identifier ("beta")] = 2;
            manager->nonParValues[juce::Identifier ("alpha")] = "x";
            // Both pointers share one manager; recorder keeps the derived type so tests can read
            // its log.
            recorder = manager;
            nonParDataManager = manager;
        }

        // Counts every notification that non-parameter data was updated.
        void nonParamsDataUpdated() override    { ++updates; }

        std::shared_ptr<RecordingNonParData> recorder;
        int updates = 0;
    };
}

//==============================================================================
TEST (PluginState, NewInstanceWritesTheDefaultBlob)
{
    VaristaneAudioProcessor processor;
    const auto blob = save (processor);

    const auto expectedText = defaultStateText();
    // 328 bytes = 8 header bytes + 319 text bytes + 1 trailing zero.
    ASSERT_EQ (expectedText.getNumBytesAsUTF8(), 319u);
    ASSERT_EQ (blob.getSize(), 328u);

    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    // Checking the header byte by byte also fixes the byte order of both header words.
    const juce::uint8 header[] = { 0x56, 0x43, 0x32, 0x21, 0x3F, 0x01, 0x00, 0x00 };

    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (bytes[i], header[i]) << "header byte " << i;

    // The text after the header must equal defaultStateText byte for byte.
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes + 8), 319), expectedText.toStdString());
    EXPECT_EQ (bytes[327], 0);
}

TEST (PluginState, RestoringTheDefaultBlobResetsParametersAndNothingElse)
{
    ProcessorWithNonParData source;
    // fresh supplies the default blob, without the non-parameter data that source holds.
    VaristaneAudioProcessor fresh;
    const auto defaults = save (fresh);

    setParameter (source, "PolarPattern", 0.5f);
    setParameter (source, "OutputGain", -30.0f);
    setParameter (source, "PluginState", 0.0f);
    // Counting starts at zero here, so only what the restore triggers is measured.
    source.updates = 0;

    restore (source, defaults);

    EXPECT_FLOAT_EQ (getParameter (source, "PolarPattern"), 0.0f);
    EXPECT_FLOAT_EQ (getParameter (source, "OutputGain"), 0.0f);
    EXPECT_FLOAT_EQ (getParameter (source, "PluginState"), 1.0f);
    EXPECT_EQ (source.patternValue.load(), 0.0f) << "restored values reach the processor";

    // The default blob's NonParData is empty: the update hook runs, no value is set.
    EXPECT_EQ (source.updates, 1);
    EXPECT_TRUE (source.recorder->calls.isEmpty());

    // Restoring the defaults into the instance that wrote them must give back the same bytes.
    restore (fresh, defaults);
    EXPECT_EQ (save (fresh), defaults);
}

TEST (PluginState, SaveChangeRestoreBringsParametersBack)
{
    VaristaneAudioProcessor processor;
    setParameter (processor, "PolarPattern", 0.625f);
    setParameter (processor, "OutputGain", -24.0f);
    setParameter (processor, "PluginState", 0.0f);

    const auto saved = save (processor);
    EXPECT_EQ (save (processor), saved) << "saving twice gives the same bytes";

    setParameter (processor, "PolarPattern", 0.0f);
    setParameter (processor, "OutputGain", -3.0f);
    setParameter (processor, "PluginState", 1.0f);
    restore (processor, saved);

    EXPECT_FLOAT_EQ (getParameter (processor, "PolarPattern"), 0.625f);
    // Only OutputGain is allowed a small error on its way through save and restore.
    EXPECT_NEAR (getParameter (processor, "OutputGain"), -24.0f, 1e-5f);
    EXPECT_FLOAT_EQ (getParameter (processor, "PluginState"), 0.0f);
    EXPECT_EQ (processor.patternValue.load(), 0.625f);

    VaristaneAudioProcessor other;
    restore (other, saved);
    EXPECT_EQ (save (other), saved) << "another instance restores to the same state";
}

TEST (PluginState, SavingReplacesWhatTheBlockHeld)
{
    VaristaneAudioProcessor processor;
    const auto expected = save (processor);

    // 4096 bytes of 0xAB: if saving appended to the block or kept any old bytes, its size or
    // content would differ from a plain save.
    juce::MemoryBlock block (4096, true);
    block.fillWith (0xAB);
    processor.getStateInformation (block);

    EXPECT_EQ (block, expected);
}

TEST (PluginState, MalformedBlobsChangeNothing)
{
    VaristaneAudioProcessor reference;
    setParameter (reference, "PolarPattern", 0.75f);
    const auto good = save (reference);
    // This is the text between the 8-byte header and the trailing zero, reused below with a bad
    // header or as broken text.
    const auto goodText = juce::String::fromUTF8 (static_cast<const char*> (good.getData()) + 8, (int) good.getSize() - 9);

    juce::MemoryBlock wrongMagic = good;
    // Changing only the first byte spoils the magic while everything after it stays valid.
    static_cast<juce::uint8*> (wrongMagic.getData())[0] = 0x57;

    // Each case fails at a different stage: size, magic, length field, empty text, XML parsing or
    // the root tag check.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "8 bytes",          juce::MemoryBlock (good.getData(), 8) },
        { "empty",            juce::MemoryBlock() },
        { "wrong magic",      wrongMagic },
        { "length 0",         blobFromBytes (0x21324356, 0, goodText) },
        { "length -1",        blobFromBytes (0x21324356, -1, goodText) },
        { "empty text",       blobFromBytes (0x21324356, 10, juce::String()) },
        { "broken XML",       blobFromText (goodText.dropLastCharacters (20)) },
        { "not XML",          blobFromText ("just some words") },
        { "wrong root",       blobFromText (goodText.replace ("PlugInState", "PlugInPreset")) },
        { "root in capitals", blobFromText (goodText.replace ("PlugInState", "PLUGINSTATE")) },
        { "prefixed root",    blobFromText (goodText.replace ("PlugInState", "kv:PlugInState")) },
    };

    for (const auto& [name, blob] : cases)
    {
        VaristaneAudioProcessor processor;
        // A non-default value makes any reset caused by a bad restore show up in the saved bytes.
        setParameter (processor, "OutputGain", -12.0f);
        const auto before = save (processor);
        // Cleared so that a later true can only come from the restore.
        processor.patternChanged = false;

        restore (processor, blob);

        // Unchanged saved bytes show that neither the parameters nor any other saved state were
        // touched.
        EXPECT_EQ (save (processor), before) << name;
        EXPECT_FALSE (processor.patternChanged.load()) << name;
    }

    VaristaneAudioProcessor processor;
    const auto before = save (processor);
    // A null pointer with a non-zero size and a negative size must both be ignored.
    processor.setStateInformation (nullptr, 400);
    processor.setStateInformation (good.getData(), -5);
    EXPECT_EQ (save (processor), before);
}

TEST (PluginState, LengthBeyondTheDataIsCutToTheData)
{
    VaristaneAudioProcessor source;
    // 0.875 differs from the default, so a successful restore is visible.
    setParameter (source, "PolarPattern", 0.875f);
    auto blob = save (source);

    // Claim far more text than there is: the trailing zero ends the text.
    const juce::int32 huge = 0x7fff0000;
    // Only the length field, bytes 4 to 7, is overwritten; the text and its zero stay as saved.
    std::memcpy (static_cast<char*> (blob.getData()) + 4, &huge, 4);

    VaristaneAudioProcessor processor;
    restore (processor, blob);
    EXPECT_FLOAT_EQ (getParameter (processor, "PolarPattern"), 0.875f);

    // Without the trailing zero the text simply runs to the end of the data.
    blob.setSize (blob.getSize() - 1);
    VaristaneAudioProcessor withoutZero;
    restore (withoutZero, blob);
    EXPECT_FLOAT_EQ (getParameter (withoutZero, "PolarPattern"), 0.875f);
}

TEST (PluginState, RootTagCountsUpToItsFirstColon)
{
    struct Case { const char* tag; bool applied; };

    // Only the part of the root tag before the first colon must equal PlugInState,
    // case-sensitively; a prefix or extra letters fail, and a rejected state leaves the default 0.
    const Case cases[] = {
        { "PlugInState",        true },
        { "PlugInState:v2",     true },
        { "PlugInState:a:b",    true },
        { "pluginstate",        false },
        { "kv:PlugInState",     false },
        { "PlugInStateX",       false },
    };

    for (const auto& c : cases)
    {
        VaristaneAudioProcessor processor;
        restore (processor, blobFromText (stateText (c.tag, parametersChild (0.5f))));

        EXPECT_EQ (getParameter (processor, "PolarPattern"), c.applied ? 0.5f : 0.0f) << c.tag;
    }
}

TEST (PluginState, ChildrenAreFoundIgnoringCaseAndTheFirstCounts)
{
    VaristaneAudioProcessor processor;
    // PARAMETERS in capitals still matches the parameters child.
    restore (processor, blobFromText (stateText ("PlugInState", parametersChild (0.25f, "PARAMETERS"))));
    EXPECT_EQ (getParameter (processor, "PolarPattern"), 0.25f);

    VaristaneAudioProcessor twice;
    // Of two parameters children the first, holding 0.75, is applied; an unrelated child before
    // them makes no difference.
    restore (twice, blobFromText (stateText ("PlugInState", "<Other/>" + parametersChild (0.75f) + parametersChild (0.125f))));
    EXPECT_EQ (getParameter (twice, "PolarPattern"), 0.75f);
}

TEST (PluginState, MissingChildrenLeaveTheirPartAsItWas)
{
    ProcessorWithNonParData processor;
    // A presets manager is needed here so the LastPresetInfo flag can be applied and read.
    processor.createPresetManager (nullptr, nullptr);
    setParameter (processor, "PolarPattern", 0.375f);
    // Changing a parameter marks the current preset as edited, so clearing the flag below is
    // visible.
    ASSERT_TRUE (processor.presetsManager->isEdited());

    const auto children = "<privateParameters/>"
                          "<LastPresetInfo Name=\"\" Edited=\"0\"/>"
                          "<NonParData alpha=\"y\" unknown=\"z\"/>";
    // Another product name and no parameters child, yet restore still applies the other children.
    restore (processor, blobFromText (stateText ("PlugInState", children, "SomeOtherProduct")));

    EXPECT_EQ (getParameter (processor, "PolarPattern"), 0.375f) << "no parameters child: tree unchanged";
    EXPECT_FALSE (processor.presetsManager->isEdited()) << "the stored edited flag is applied";
    // Only alpha, a key the manager already holds, is set, and as text; unknown is skipped.
    EXPECT_EQ (processor.recorder->calls, juce::StringArray ("alpha=y (text)"));
    // One notification, because a NonParData child was present.
    EXPECT_EQ (processor.updates, 1);
}

TEST (PluginState, NonParameterDataIsWrittenInKeyOrderAndNotifiedOnlyWhenPresent)
{
    ProcessorWithNonParData processor;

    // The handler builds the state element directly, so NonParData can be inspected without a
    // blob.
    const auto state = processor.getPluginStateXMLHandler()->getPluginXMLState();
    auto* nonPar = state->getChildByName ("NonParData");
    ASSERT_NE (nonPar, nullptr);
    // alpha is written before beta although beta was added first, and beta's number 2 is written
    // as the text 2.
    ASSERT_EQ (nonPar->getNumAttributes(), 2);
    EXPECT_EQ (nonPar->getAttributeName (0), "alpha");
    EXPECT_EQ (nonPar->getAttributeValue (0), "x");
    EXPECT_EQ (nonPar->getAttributeName (1), "beta");
    EXPECT_EQ (nonPar->getAttributeValue (1), "2");

    restore (processor, blobFromText (stateText ("PlugInState", parametersChild (0.5f))));
    EXPECT_EQ (processor.updates, 0) << "no NonParData child, no notification";

    // The lower-case nonpardata comes first and is the one applied, with its value arriving as
    // text; the later NonParData and its alpha are ignored.
    restore (processor, blobFromText (stateText ("PlugInState", "<nonpardata beta=\"7\"/><NonParData alpha=\"q\"/>")));
    EXPECT_EQ (processor.recorder->calls, juce::StringArray ("beta=7 (text)"));
    EXPECT_EQ (processor.updates, 1);
}

TEST (PluginState, OnlyTheKeysAStateCarriesAreReadAndNoneIsAdded)
{
    // With "alpha" and "beta", 1,026 keys: the last two in key order are
    // past what a state carries.
    ProcessorWithNonParData processor;
    // alpha and beta already exist, so after the loop the manager holds maxNonParValues + 2 keys.
    auto& values = processor.nonParDataManager->nonParValues;

    for (size_t i = 0; i < KVPluginStateXML::maxNonParValues; ++i)
        values[juce::Identifier ("k" + juce::String ((int) i).paddedLeft ('0', 4))] = juce::String();

    const auto saved = processor.getPluginStateXMLHandler()->getPluginXMLState();
    const auto* written = saved->getChildByName ("NonParData");
    ASSERT_NE (written, nullptr);
    ASSERT_EQ ((size_t) written->getNumAttributes(), KVPluginStateXML::maxNonParValues);
    // alpha and beta sort before every k key, so the 1,024 written names are alpha, beta and k0000
    // to k1021, and k1022 and k1023 are left out.
    EXPECT_EQ (written->getAttributeName (written->getNumAttributes() - 1), "k1021");

    restore (processor, blobFromText (stateText ("PlugInState", "<NonParData alpha=\"a\" k1021=\"b\" k1022=\"c\" k1023=\"d\" "
                                                                "unknown=\"e\"/>")));
    // k1022 and k1023 lie beyond the part a state carries and are not read, even though the
    // manager holds them; unknown is not added.
    EXPECT_EQ (processor.recorder->calls.joinIntoString (", "), "alpha=a (text), k1021=b (text)");
    EXPECT_EQ (values.size(), KVPluginStateXML::maxNonParValues + 2);
    EXPECT_EQ (values.count (juce::Identifier ("unknown")), 0u);
}

TEST (PluginState, LastPresetInfoCarriesThePresetsManagersFlag)
{
    VaristaneAudioProcessor processor;
    processor.createPresetManager (nullptr, nullptr);
    auto handler = processor.getPluginStateXMLHandler();

    // With a new presets manager nothing is edited and no preset is current.
    auto state = handler->getPluginXMLState();
    auto* info = state->getChildByName ("LastPresetInfo");
    ASSERT_NE (info, nullptr);
    EXPECT_EQ (info->getStringAttribute ("Name"), juce::String());
    EXPECT_EQ (info->getStringAttribute ("Edited"), "0");

    // Marking the preset edited shows up as Edited="1" in the next state built.
    processor.presetsManager->markEdited();
    state = handler->getPluginXMLState();
    EXPECT_EQ (state->getChildByName ("LastPresetInfo")->getStringAttribute ("Edited"), "1");
    EXPECT_EQ (state->getChildByName ("LastPresetInfo")->getStringAttribute ("Name"), juce::String())
        << "no preset is current";

    // The current preset file is set to an empty file before the restore.
    processor.presetsManager->setCurrentPresetFile ({}, false);
    // A blank before yes still counts as edited, and the preset path given does not exist.
    restore (processor, blobFromText (stateText ("PlugInState", "<LastPresetInfo Name=\"/nowhere/x.xml\" Edited=\" yes\"/>")));
    EXPECT_TRUE (processor.presetsManager->isEdited());
}

TEST (PluginState, AStoredValueThatIsNotANumberLeavesItsParameterAsItWas)
{
    // Out-of-range values are clamped by the parameters; not-a-number would
    // pass through them.
    struct Case { const char* stored; float pattern; float onOff; };

    // Not-a-number leaves both parameters as set below; inf and -1e39 land at the top and bottom;
    // 0.5 turns the on/off parameter on.
    const Case cases[] = {
        { "nan",   0.375f, 0.0f },
        { "-NaN",  0.375f, 0.0f },
        { "inf",   1.0f,   1.0f },
        { "-1e39", 0.0f,   0.0f },
        { "0.5",   0.5f,   1.0f },
    };

    for (const auto& c : cases)
    {
        VaristaneAudioProcessor processor;
        // 0.375 and off are non-default starting values, so an ignored entry is visible.
        setParameter (processor, "PolarPattern", 0.375f);
        setParameter (processor, "PluginState", 0.0f);

        const auto children = "<parameters>"
                            + emptyElement ("PARAM", attrs ({ { "id", "PolarPattern" }, { "value", c.stored } }))
                            + emptyElement ("PARAM", attrs ({ { "id", "PluginState" },  { "value", c.stored } }))
                            + emptyElement ("PARAM", attrs ({ { "id", "OutputGain" },   { "value", "-30" } }))
                            + "</parameters>";
        restore (processor, blobFromText (stateText ("PlugInState", children)));

        EXPECT_EQ (getParameter (processor, "PolarPattern"), c.pattern) << c.stored;
        EXPECT_EQ (processor.patternValue.load(), c.pattern) << c.stored;
        EXPECT_EQ (getParameter (processor, "PluginState"), c.onOff) << c.stored;
        EXPECT_FLOAT_EQ (getParameter (processor, "OutputGain"), -30.0f) << c.stored << ": the other entries still apply";
    }
}

TEST (PluginState, AnEntryWithoutAValueGivesItsParameterTheDefault)
{
    // What the parameters held before the restore must not show through.
    VaristaneAudioProcessor fresh;
    const auto defaults = save (fresh);

    VaristaneAudioProcessor processor;
    setParameter (processor, "PolarPattern", 0.5f);
    setParameter (processor, "OutputGain", -30.0f);
    setParameter (processor, "PluginState", 0.0f);

    // Each entry has an id but no value attribute.
    const auto children = "<parameters>"
                        + emptyElement ("PARAM", attrs ({ { "id", "OutputGain" } }))
                        + emptyElement ("PARAM", attrs ({ { "id", "PluginState" } }))
                        + emptyElement ("PARAM", attrs ({ { "id", "PolarPattern" } }))
                        + "</parameters>";
    restore (processor, blobFromText (stateText ("PlugInState", children)));

    EXPECT_EQ (getParameter (processor, "PolarPattern"), 0.0f);
    EXPECT_EQ (processor.patternValue.load(), 0.0f);
    EXPECT_EQ (getParameter (processor, "OutputGain"), 0.0f);
    EXPECT_EQ (getParameter (processor, "PluginState"), 1.0f);
    EXPECT_EQ (save (processor), defaults) << "the entries are written back with their values";
}

TEST (PluginState, AParameterWithoutAnEntryGetsItsDefaultWhateverItHeld)
{
    // The tree state gives a parameter its default when the restored tree
    // has no entry for it; what it held before must not show through.
    struct Case { const char* name; juce::String parameters; float pattern; };

    // An entry with another id and a child that is not a PARAM count as no entries for the three
    // parameters.
    const Case cases[] = {
        { "only the pattern",   parametersChild (0.25f),                                      0.25f },
        { "no entries",         "<parameters/>",                                              0.0f },
        { "other entries only", "<parameters><PARAM id=\"Bypass\" value=\"1\"/><Plain/></parameters>", 0.0f },
    };

    for (const auto& c : cases)
    {
        VaristaneAudioProcessor processor;
        setParameter (processor, "OutputGain", -12.0f);
        setParameter (processor, "PluginState", 0.0f);
        setParameter (processor, "PolarPattern", 0.75f);

        restore (processor, blobFromText (stateText ("PlugInState", c.parameters)));

        EXPECT_EQ (getParameter (processor, "PolarPattern"), c.pattern) << c.name;
        EXPECT_EQ (processor.patternValue.load(), c.pattern) << c.name;
        // OutputGain and PluginState have no entry in any case, so they end at their defaults, 0
        // dB and on.
        EXPECT_EQ (getParameter (processor, "OutputGain"), 0.0f) << c.name;
        EXPECT_EQ (getParameter (processor, "PluginState"), 1.0f) << c.name;
    }
}

TEST (PluginState, OnlyAsciiBlanksAroundAStoredNumberAreIgnoredUnderAnyLocale)
{
    // The C library's idea of white space follows its locale; C.UTF-8 counts
    // an em space and more. What the plug-in reads must not.
    struct Case { const char* stored; float pattern; };

    // Character references decode to the named characters before the number is read; only space,
    // tab, CR and LF are skipped, and any other blank leaves the pattern at 0.375.
    const Case cases[] = {
        { " 0.5 ",                     0.5f },
        { "&#9;0.5&#10;",              0.5f },
        { "&#13;&#10;0.5&#32;",        0.5f },
        { "\t0.5\r\n",                 0.5f },
        { "&#8195;0.5",                0.375f }, // em space
        { "0.5&#8195;",                0.375f },
        { "&#12288;0.5",               0.375f }, // ideographic space
        { "&#x2028;0.5",               0.375f }, // line separator
        { "&#133;0.5",                 0.375f }, // next line
        { "&#160;0.5",                 0.375f }, // no-break space
        { "&#11;0.5",                  0.375f }, // vertical tab and form feed: blanks
        { "&#12;0.5",                  0.375f }, // to the C library, not to XML
    };

    // The string setlocale returns may be overwritten by later calls, so it is copied before the
    // locale changes.
    const std::string previous = std::setlocale (LC_ALL, nullptr);

    for (const auto* locale : { "C", "C.UTF-8" })
    {
        // A locale the system lacks is reported as a failure and skipped rather than passing
        // silently.
        if (std::setlocale (LC_ALL, locale) == nullptr)
        {
            ADD_FAILURE() << "the locale " << locale << " is not available";
            continue;
        }

        for (const auto& c : cases)
        {
            // A new processor per case and locale, with the pattern starting at 0.375 so a
            // rejected value shows.
            VaristaneAudioProcessor processor;
            setParameter (processor, "PolarPattern", 0.375f);

            const auto children = "<parameters><PARAM id=\"PolarPattern\" value=\"" + juce::String (c.stored) + "\"/></parameters>";
            restore (processor, blobFromText (stateText ("PlugInState", children)));

            EXPECT_EQ (getParameter (processor, "PolarPattern"), c.pattern) << locale << ": " << c.stored;
        }
    }

    // The process-wide locale is put back so other tests in the run read numbers as before.
    std::setlocale (LC_ALL, previous.c_str());
}

TEST (PluginState, ValidationAcceptsOwnStatesAndRejectsOthers)
{
    VaristaneAudioProcessor processor;
    auto handler = processor.getPluginStateXMLHandler();

    auto own = handler->getPluginXMLState();
    // A state the handler writes itself must validate, both with and without non-parameter data.
    EXPECT_TRUE (handler->validatePluginXMLState (*own));

    ProcessorWithNonParData withData;
    auto ownWithData = withData.getPluginStateXMLHandler()->getPluginXMLState();
    EXPECT_TRUE (withData.getPluginStateXMLHandler()->validatePluginXMLState (*ownWithData));

    struct Case { const char* name; juce::String text; bool valid; };

    const juce::String both = "<parameters/><privateParameters/>";

    // Valid needs the root tag PlugInState up to any colon, a ProductName of exactly Varistane,
    // and both parameters and privateParameters children in any letter case.
    const Case cases[] = {
        { "minimal",              stateText ("PlugInState", both),                                   true },
        { "children in capitals", stateText ("PlugInState", "<PARAMETERS/><PRIVATEPARAMETERS/>"),    true },
        { "tag with colon",       stateText ("PlugInState:x", both),                                 true },
        { "other product",        stateText ("PlugInState", both, "Otherstane"),                    false },
        { "product in capitals",  stateText ("PlugInState", both, "VARISTANE"),                     false },
        { "no parameters",        stateText ("PlugInState", "<privateParameters/>"),                false },
        { "no private",           stateText ("PlugInState", "<parameters/>"),                       false },
        { "wrong root",           stateText ("PlugInPreset", both),                                 false },
        { "no product name",      "<PlugInState>" + both + "</PlugInState>",                        false },
    };

    for (const auto& c : cases)
    {
        // Text is parsed straight to an element, skipping the blob header, so only validation is
        // exercised.
        auto element = juce::parseXML (c.text);
        ASSERT_NE (element, nullptr) << c.name;
        EXPECT_EQ (handler->validatePluginXMLState (*element), c.valid) << c.name;
    }

    // Validation changes nothing; another product's state still restores.
    auto other = juce::parseXML (stateText ("PlugInState", parametersChild (0.5f), "Otherstane"));
    EXPECT_FALSE (handler->validatePluginXMLState (*other));
    EXPECT_EQ (getParameter (processor, "PolarPattern"), 0.0f);
    // Failing validation does not stop setPluginXMLState from applying the state.
    handler->setPluginXMLState (*other);
    EXPECT_EQ (getParameter (processor, "PolarPattern"), 0.5f);
}

TEST (PluginState, WithoutAProcessorOrHandlerNothingHappens)
{
    // With no processor the handler writes no state, rejects the element and ignores being asked
    // to set it.
    KVPluginStateXML orphan (nullptr);
    EXPECT_EQ (orphan.getPluginXMLState(), nullptr);

    auto element = juce::parseXML (stateText ("PlugInState", "<parameters/><privateParameters/>"));
    EXPECT_FALSE (orphan.validatePluginXMLState (*element));
    orphan.setPluginXMLState (*element);

    BareProcessor bare;
    // The four marker bytes must still be there after the bare processor is asked for its state.
    juce::MemoryBlock block ("keep", 4);
    bare.getStateInformation (block);
    EXPECT_EQ (block, juce::MemoryBlock ("keep", 4));

    VaristaneAudioProcessor source;
    setParameter (source, "PolarPattern", 0.5f);
    // A valid blob from a full processor has no effect on the bare one.
    restore (bare, save (source));
    EXPECT_EQ (getParameter (bare, "PolarPattern"), 0.0f);
}

//==============================================================================
namespace
{
    /** Deterministic damage to a valid state blob: edited attribute values,
        flipped or overwritten bytes, truncation, a rewritten length field,
        inserted or removed bytes.
    */
    class BlobDamage
    {
    public:
        // Keeps only the XML text of the valid blob, with the header and trailing zero dropped;
        // each next() rebuilds a header for the edited text, and the seed makes the sequence of
        // damaged blobs the same on every run.
        BlobDamage (const juce::MemoryBlock& validBlob, std::uint32_t seed)
            : text (juce::String::fromUTF8 (static_cast<const char*> (validBlob.getData()) + 8,
                                            (int) validBlob.getSize() - 9)),
              random (seed)
        {
        }

        juce::MemoryBlock next()
        {
            auto edited = text;
            // Between 0 and 2 attribute values are replaced in the text.
            const auto textEdits = below (3);

            for (size_t i = 0; i < textEdits; ++i)
                edited = withAttributeValueReplaced (edited);

            // The header is rebuilt from the edited text, so text edits alone still give a
            // matching length field.
            auto blob = blobFromText (edited);
            // Between 0 and 2 byte edits follow, with one more forced when the text was left
            // alone, so every blob gets at least one edit.
            const auto byteEdits = below (3) + (textEdits == 0 ? 1 : 0);

            for (size_t i = 0; i < byteEdits; ++i)
                damageBytes (blob);

            return blob;
        }

    private:
        // Takes the 32-bit generator output modulo the limit; a limit of 0 gives 0 rather than a
        // division by zero.
        size_t below (size_t limit)     { return limit == 0 ? 0 : (size_t) (random() % limit); }

        juce::String withAttributeValueReplaced (const juce::String& source)
        {
            juce::Array<int> starts;

            // Collects the index just after each =", where each attribute value starts; the search
            // resumes past the match.
            for (auto i = source.indexOf ("=\""); i >= 0; i = source.indexOf (i + 2, "=\""))
                starts.add (i + 2);

            if (starts.isEmpty())
                return source;

            const auto start = starts[(int) below ((size_t) starts.size())];
            // The value ends at the next double quote, which is kept.
            const auto end = source.indexOfChar (start, '"');

            if (end < 0)
                return source;

            // For example, value="0.5" with inf picked becomes value="inf".
            return source.substring (0, start) + pickValue() + source.substring (end);
        }

        juce::String pickValue()
        {
            static const char* const values[] = {
                "nan", "NaN", "-nan", "inf", "-inf", "1e39", "-1e39", "1e400", "-1e400", "1e-45", "-0",
                "-1", "-60.5", "0.5", "1.0000001", "2", "-100000", "99999999999999999999999999", "0x7f",
                "", " ", "abc", "1,5", "&amp;", "&#0;", "&bogus;", "\"", "<",
                "PolarPattern", "OutputGain", "PluginState", "polarpattern", "Bypass", "parameters",
                "PlugInState", "/nowhere/x.xml", "~", "../../x.xml", "yes"
            };

            // One choice beyond the table picks a generated number instead of a listed string.
            const auto choice = below (std::size (values) + 1);

            if (choice < std::size (values))
                return values[choice];

            // Any magnitude, either sign.
            return juce::String (std::ldexp ((double) (juce::int32) random(), (int) below (300) - 150));
        }

        void damageBytes (juce::MemoryBlock& blob)
        {
            auto* bytes = static_cast<juce::uint8*> (blob.getData());
            const auto size = blob.getSize();

            // Six kinds of damage, with the default branch covering the sixth, removal.
            switch (below (6))
            {
                case 0:
                    // Flips one random bit of one random byte.
                    if (size > 0)
                        bytes[below (size)] ^= (juce::uint8) (1u << below (8));
                    break;

                case 1:
                    if (size > 0)
                        bytes[below (size)] = (juce::uint8) random();
                    break;

                case 2:
                    // The new size runs from 0 to the current size, so the blob may be emptied or
                    // left whole.
                    blob.setSize (below (size + 1));
                    break;

                case 3:
                    // Needs the 8-byte header so that the length field at bytes 4 to 7 exists.
                    if (size >= 8)
                    {
                        const auto n = (juce::int32) size;
                        // For an undamaged blob n - 9 is the true text length (size less 8 header
                        // bytes and the zero); n - 10 and n - 8 sit one on either side, and the
                        // int32 limits are included.
                        const juce::int32 lengths[] = { 0, -1, std::numeric_limits<juce::int32>::min(),
                                                        std::numeric_limits<juce::int32>::max(),
                                                        1, n - 10, n - 9, n - 8, n, (juce::int32) random() };
                        // swapIfBigEndian keeps the field little-endian on any host.
                        const auto length = juce::ByteOrder::swapIfBigEndian (lengths[below (std::size (lengths))]);
                        std::memcpy (bytes + 4, &length, 4);
                    }
                    break;

                case 4:
                {
                    // Mixes markup characters, a zero byte and a few fixed high bytes with fully
                    // random ones.
                    static const juce::uint8 pool[] = { '<', '>', '"', '=', '/', '&', ';', ' ', 0, 0xff, 0xc3, 0x80 };
                    juce::uint8 inserted[8];
                    const auto count = 1 + below (std::size (inserted));

                    for (size_t i = 0; i < count; ++i)
                        inserted[i] = below (2) == 0 ? pool[below (std::size (pool))] : (juce::uint8) random();

                    // The position runs from 0 to size, so bytes can also be appended.
                    blob.insert (inserted, count, below (size + 1));
                    break;
                }

                default:
                    if (size > 0)
                    {
                        const auto start = below (size);
                        // Removes 1 to 16 bytes, never more than remain after start.
                        blob.removeSection (start, 1 + below (juce::jmin ((size_t) 16, size - start)));
                    }
                    break;
            }
        }

        juce::String text;
        std::mt19937 random;
    };

    /** The first parameter or derived value that is not finite or lies outside
        its range; empty when there is none.
    */
    juce::String findValueOutOfRange (VaristaneAudioProcessor& processor)
    {
        for (const auto& paramID : VaristaneParamDefines::paramNames)
        {
            auto* parameter = processor.valueTreeState.getParameter (paramID);
            const auto& range = parameter->getNormalisableRange();
            // The normalised value must lie in 0 to 1, and the raw value the processor reads must
            // lie within the parameter's plain range.
            const auto normalised = parameter->getValue();
            const auto plain = processor.valueTreeState.getRawParameterValue (paramID)->load();

            // Written so that a value that is not a number fails.
            if (! (normalised >= 0.0f && normalised <= 1.0f))
                return paramID + " holds " + juce::String (normalised);

            if (! (plain >= range.start && plain <= range.end))
                return paramID + " reads " + juce::String (plain);
        }

        const auto pattern = processor.patternValue.load();

        // patternValue must also stay in 0 to 1, written in the same form so that not-a-number
        // fails.
        if (! (pattern >= 0.0f && pattern <= 1.0f))
            return "pattern value " + juce::String (pattern);

        return {};
    }
}

TEST (PluginState, DamagedBlobsLeaveEveryValueInRangeAndAValidBlobRestoresExactly)
{
    // The source has every parameter away from its default and a presets manager, so the valid
    // blob differs from the default one.
    ProcessorWithNonParData source;
    source.createPresetManager (nullptr, nullptr);
    setParameter (source, "PolarPattern", 0.625f);
    setParameter (source, "OutputGain", -24.0f);
    setParameter (source, "PluginState", 0.0f);
    const auto valid = save (source);

    ProcessorWithNonParData processor;
    processor.createPresetManager (nullptr, nullptr);
    // Prepared as a host would, so processBlock can run after each restore.
    testhelpers::prepareAsHost (processor);
    restore (processor, valid);
    // Restoring the valid blob must reproduce it exactly before any damage is tried.
    ASSERT_EQ (save (processor), valid);

    // A fixed seed gives the same 3000 damaged blobs on every run.
    BlobDamage damage (valid, 0x5eed);
    juce::MidiBuffer midi;

    for (int i = 0; i < 3000; ++i)
    {
        const auto damaged = damage.next();
        restore (processor, damaged);

        const auto problem = findValueOutOfRange (processor);
        // The base64 form of the damaged blob lets a failing case be reproduced.
        ASSERT_TRUE (problem.isEmpty()) << "damaged blob " << i << ": " << problem
                                        << "\n" << damaged.toBase64Encoding();

        // A constant 32-sample block; every output sample must be finite whatever state was
        // restored.
        auto buffer = testhelpers::constantBuffer (32, 0.5f, -0.25f);
        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int s = 0; s < buffer.getNumSamples(); ++s)
                ASSERT_TRUE (std::isfinite (buffer.getSample (channel, s))) << "damaged blob " << i;

        // The valid blob must give back its exact bytes after each damaged one, so no damage
        // leaves state behind.
        restore (processor, valid);
        ASSERT_EQ (save (processor), valid) << "after damaged blob " << i << "\n" << damaged.toBase64Encoding();
    }
}

//==============================================================================
namespace
{
    // The declarations end in a space, as in the written state between the declaration and the
    // root.
    const std::string declaration ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ");
    const std::string latin1Declaration ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?> ");
    const std::string rootOpen ("<PlugInState ProductName=\"Varistane\" ProductVersion=\"131072\">");
    const std::string rootClose ("</PlugInState>");

    /** A state that sets the pattern to 0.5 when it is applied. */
    const std::string halfPattern ("<parameters><PARAM id=\"PolarPattern\" value=\"0.5\"/></parameters>");

    using testhelpers::repeated;
    using testhelpers::stateBlobAround;

    // before goes between the declaration and the root, inside goes after the pattern child, and
    // after goes past the closing tag; the pattern child makes a wrongly applied state visible.
    juce::MemoryBlock halfPatternStateWith (const std::string& before, const std::string& inside, const std::string& after = {})
    {
        return stateBlobAround (declaration + before + rootOpen + halfPattern + inside + rootClose + after);
    }

    void restoreBounded (const juce::String& name, juce::AudioProcessor& processor, const juce::MemoryBlock& blob)
    {
        // Every restore of hand-built text goes through testhelpers::runBounded, labelled with the
        // case name.
        testhelpers::runBounded ("restoring " + name, [&] { restore (processor, blob); });
    }
}

TEST (PluginState, HostileTextIsIgnoredWithoutHangingOrCrashing)
{
    // The only oddity in these states is the ProductName value; ProductVersion is left out.
    const auto productName = [] (const std::string& name)
    {
        return stateBlobAround (declaration + "<PlugInState ProductName=\"" + name + "\">" + halfPattern + rootClose);
    };

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        // JUCE's reader loops for ever on a processing instruction that
        // follows text inside an element.
        { "instruction after text",                 stateBlobAround ("<a>x <?y?>z</a>") },
        { "instruction after text in a state",      halfPatternStateWith ({}, "<NonParData>x <?y?>z</NonParData>") },
        { "instruction between children",           halfPatternStateWith ({}, "<?y?><NonParData/>") },
        { "document type with an entity",           stateBlobAround (declaration + "<!DOCTYPE PlugInState [<!ENTITY e \"0.5\">]>" + rootOpen
                                                                     + "<parameters><PARAM id=\"PolarPattern\" value=\"&e;\"/></parameters>" + rootClose) },
        // Its reader recurses once per level.
        { "5,000 nested elements",                  halfPatternStateWith ({}, repeated ("<a>", 5000) + repeated ("</a>", 5000)) },
        // It reads past the text on broken UTF-8 and unfinished references.
        { "invalid byte",                           productName ("Vari\xffstane") },
        { "overlong encoding",                      productName ("Vari\xc0\xafstane") },
        { "encoded surrogate",                      productName ("Vari\xed\xa0\x80stane") },
        { "sequence cut inside a value",            productName ("Varistane\xf0\x9f") },
        { "sequence cut at the end",                halfPatternStateWith ({}, {}, "\xe2\x82") },
        // Bytes that are valid Latin-1 but not UTF-8 still go to a UTF-8 reader.
        { "invalid byte, declared ISO-8859-1",      stateBlobAround (latin1Declaration + rootOpen + halfPattern + "<Notes>caf\xe9 au lait</Notes>" + rootClose) },
        { "sequence cut, declared ISO-8859-1",      stateBlobAround (latin1Declaration + rootOpen + halfPattern + "<Notes a=\"\xe2\x82 \"/>" + rootClose) },
        { "ends in &#x",                            stateBlobAround ("<PlugInState>&#x", false) },
        { "ends in &#x and eight digits",           stateBlobAround ("<PlugInState>&#x12345678", false) },
        { "ends in &#x and digits before a zero",   stateBlobAround ("<PlugInState>&#x1f") },
        { "value given twice",                      stateBlobAround (declaration + rootOpen + "<parameters><PARAM id=\"PolarPattern\" value=\"0.5\" value=\"0.25\"/>"
                                                                     "</parameters>" + rootClose) },
        { "text over the size bound",               halfPatternStateWith ({}, "<NonParData a=\"" + std::string (1 << 20, 'x') + "\"/>") },
    };

    // Checks the blobs are built as meant: 24 = 8 header + 15 text + 1 zero for the first case, 8
    // + 16 with no zero for ends in &#x, and over 35,000 bytes of tags for the nesting case.
    ASSERT_EQ (cases[0].second.getSize(), 24u);
    ASSERT_EQ (cases[12].second.getSize(), 24u);
    ASSERT_GT (cases[4].second.getSize(), 35000u);

    for (const auto& [name, blob] : cases)
    {
        VaristaneAudioProcessor processor;
        setParameter (processor, "OutputGain", -12.0f);
        const auto before = save (processor);
        processor.patternChanged = false;

        restoreBounded (name, processor, blob);

        // Unchanged saved bytes and no pattern change mean the hostile text was rejected as a
        // whole.
        EXPECT_EQ (save (processor), before) << name;
        EXPECT_FALSE (processor.patternChanged.load()) << name;
    }
}

TEST (PluginState, WellFormedStatesStillRestore)
{
    const std::string children = halfPattern + "<privateParameters/><NonParData/>";

    // Every variant, however it is spelled or laid out, must apply the pattern child, so only the
    // pattern is checked below.
    const std::pair<const char*, std::string> cases[] = {
        { "as written",                     declaration + rootOpen + children + rootClose },
        { "no declaration",                 rootOpen + children + rootClose },
        { "comment before the root",        declaration + "<!-- by hand -->\r\n" + rootOpen + children + rootClose },
        // JUCE's reader skips instructions outside the root element safely.
        { "instructions around the root",   declaration + "<?xml-stylesheet href=\"a.xsl\"?>" + rootOpen + children + rootClose + "<?y?>" },
        { "line breaks and comments",       declaration + "\r\n" + rootOpen + "\r\n  <!-- a -->\r\n  " + children + "\r\n" + rootClose + "\r\n" },
        { "single quotes",                  declaration + "<PlugInState ProductName='Varistane'><parameters><PARAM id='PolarPattern' value='0.5'/>"
                                                          "</parameters></PlugInState>" },
        { "text and CDATA in a child",      declaration + rootOpen + children + "<Notes>a &lt; b<![CDATA[ c < d ]]>&#x41;&#66;</Notes>" + rootClose },
        { "non-ASCII text",                 declaration + "<PlugInState ProductName=\"V\xc3\xa4ristane \xe2\x9c\x93\">" + children + rootClose },
        { "declared ISO-8859-1, read as UTF-8", latin1Declaration + "<PlugInState ProductName=\"V\xc3\xa4ristane\">" + children + rootClose },
        { "nesting below the bound",        declaration + rootOpen + children + repeated ("<a>", 60) + repeated ("</a>", 60) + rootClose },
    };

    for (const auto& [name, text] : cases)
    {
        VaristaneAudioProcessor processor;
        restoreBounded (name, processor, stateBlobAround (text));
        EXPECT_EQ (getParameter (processor, "PolarPattern"), 0.5f) << name;
    }

    // The default blob still restores to exactly itself.
    VaristaneAudioProcessor fresh;
    const auto defaults = save (fresh);
    // The same 328 bytes as in NewInstanceWritesTheDefaultBlob.
    ASSERT_EQ (defaults.getSize(), 328u);

    VaristaneAudioProcessor changed;
    setParameter (changed, "PolarPattern", 0.5f);
    setParameter (changed, "OutputGain", -30.0f);
    setParameter (changed, "PluginState", 0.0f);
    restore (changed, defaults);
    // Restoring the defaults over changed values gives the default bytes back.
    EXPECT_EQ (save (changed), defaults);
}

TEST (PluginState, SavingAfterARestoreGivesABlobThatRestoresAndSavesToItself)
{
    // Builds one PARAM entry; extra adds more attributes inside the element.
    const auto param = [] (const char* id, const char* value, const char* extra = "")
    {
        return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"" + extra + "/>";
    };

    const auto withParameters = [] (const juce::String& entries)
    {
        return blobFromText (stateText ("PlugInState", "<parameters>" + entries + "</parameters>"));
    };

    VaristaneAudioProcessor fresh;

    // Restored values may be clamped, defaulted or kept as they were; whatever results must
    // survive one more save and restore unchanged.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "in range",           withParameters (param ("PolarPattern", "0.3") + param ("OutputGain", "-24.3") + param ("PluginState", "0")) },
        { "out of range",       withParameters (param ("PolarPattern", "5") + param ("OutputGain", "-100") + param ("PluginState", "7")) },
        { "clamping",           withParameters (param ("PolarPattern", "1e39") + param ("OutputGain", "-1e39") + param ("PluginState", "-3")) },
        { "between on and off", withParameters (param ("PluginState", "0.4") + param ("OutputGain", "-0.0000001")) },
        { "not numbers",        withParameters (param ("PolarPattern", "nan") + param ("OutputGain", "abc") + param ("PluginState", "")) },
        { "extra attributes",   withParameters (param ("PolarPattern", "0.25", " extra=\"1\"") + param ("OutputGain", "-6", " value2=\"-1\"")) },
        { "no value",           withParameters ("<PARAM id=\"PolarPattern\"/>" + param ("OutputGain", "-6")) },
        { "twice",              withParameters (param ("PolarPattern", "0.25") + param ("PolarPattern", "0.75")) },
        { "other entries",      withParameters (param ("Bypass", "1") + "<Other id=\"OutputGain\" value=\"-9\"/><Plain/>") },
        { "missing params",     withParameters (param ("OutputGain", "-6")) },
        { "no params",          withParameters ({}) },
        { "default",            save (fresh) },
    };

    // From the defaults, and from the other ends, saved once, where clamped
    // values land on the current ones.
    const auto startAtTheEnds = [] (VaristaneAudioProcessor& processor)
    {
        setParameter (processor, "PolarPattern", 1.0f);
        setParameter (processor, "OutputGain", -60.0f);
        setParameter (processor, "PluginState", 0.0f);
        save (processor);
    };

    const auto valuesOf = [] (VaristaneAudioProcessor& processor)
    {
        // Plain values in a fixed order, so two processors compare as one vector.
        return std::vector<float> { getParameter (processor, "PluginState"), getParameter (processor, "PolarPattern"),
                                    getParameter (processor, "OutputGain") };
    };

    for (const auto& [name, blob] : cases)
    {
        for (const bool atTheEnds : { false, true })
        {
            const auto label = juce::String (name) + (atTheEnds ? ", from the ends" : ", from the defaults");

            VaristaneAudioProcessor processor;

            if (atTheEnds)
                startAtTheEnds (processor);

            restore (processor, blob);
            const auto restored = valuesOf (processor);
            // This blob is the one under test: it must restore into a new instance with equal
            // values and equal bytes.
            const auto saved = save (processor);

            VaristaneAudioProcessor other;
            restore (other, saved);
            EXPECT_EQ (valuesOf (other), restored) << label;
            // The message shows the saved text after the 8-byte header, read up to its trailing
            // zero.
            EXPECT_EQ (save (other), saved) << label << "\n" << juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8);

            // Restoring into the same processor must also save to the same bytes.
            restore (processor, saved);
            EXPECT_EQ (save (processor), saved) << label;
        }
    }
}
