#include "ProcessorTestHelpers.h"
#include "BoundedRun.h"
#include "StateBlobs.h"
#include "StateTestProcessors.h"
#include "KVXmlGate.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

using testhelpers::getParameter;
using testhelpers::repeated;
using testhelpers::setParameter;
using testhelpers::stateBlobAround;

namespace
{
    constexpr auto save = testhelpers::saveState;
    constexpr auto restore = testhelpers::restoreState;

    const std::string declaration ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ");
    const std::string rootOpen ("<PlugInState ProductName=\"Varistane\" ProductVersion=\"131072\">");
    const std::string rootClose ("</PlugInState>");

    std::string param (const std::string& id, const std::string& value, const std::string& extra = {})
    {
        return "<PARAM id=\"" + id + "\" value=\"" + value + "\"" + extra + "/>";
    }

    std::string stateWith (const std::string& children)
    {
        return declaration + rootOpen + children + rootClose;
    }

    void restoreBounded (const juce::String& name, juce::AudioProcessor& processor, const juce::MemoryBlock& blob)
    {
        testhelpers::runBounded ("restoring " + name, [&] { restore (processor, blob); }, 1 << 20, 120000);
    }

    /** A processor away from its defaults, so that any restore shows. */
    struct MovedProcessor
    {
        MovedProcessor()
        {
            setParameter (processor, "PolarPattern", 0.25f);
            setParameter (processor, "OutputGain", -12.0f);
            processor.patternChanged = false;
        }

        VaristaneAudioProcessor processor;
    };
}

//==============================================================================
TEST (HostileState, BinaryAttributesAnywhereRefuseTheWholeState)
{
    const std::pair<const char*, std::string> cases[] = {
        // JUCE's value trees allocate the count before they look at the data.
        { "2^64 - 1 bytes in NonParData",     "<PlugInState><NonParData base64:a=\"-1.\"/></PlugInState>" },
        { "negative count",                   stateWith (param ("PolarPattern", "0.5") + "<privateParameters base64:a=\"-2147483648.\"/>") },
        { "4 GB count",                       stateWith (param ("PolarPattern", "0.5") + "<privateParameters base64:a=\"4294967295.\"/>") },
        { "1 GB count",                       stateWith ("<parameters>" + param ("PolarPattern", "0.5") + "</parameters>"
                                                         "<privateParameters base64:a=\"1000000000.\"/>") },
        { "100 MB count on a parameter",      stateWith ("<parameters><PARAM id=\"PolarPattern\" value=\"0.5\" base64:x=\"100000000.\"/></parameters>") },
        // Two values for one parameter: which one wins would be an accident.
        { "binary alias of a value",          stateWith ("<parameters><PARAM id=\"PolarPattern\" base64:value=\"4.AAAAAA==\" value=\"0.75\"/></parameters>") },
        { "on the root",                      declaration + "<PlugInState base64:ProductName=\"3.YWJj\">"
                                                  "<parameters>" + param ("PolarPattern", "0.5") + "</parameters>" + rootClose },
        { "on the preset record",             stateWith ("<LastPresetInfo base64:Name=\"1.YQ==\"/><parameters>" + param ("PolarPattern", "0.5") + "</parameters>") },
        { "in an unknown child",              stateWith ("<parameters>" + param ("PolarPattern", "0.5") + "</parameters><Other><x base64:y=\"0.\"/></Other>") },
    };

    for (const auto& [name, text] : cases)
    {
        MovedProcessor moved;
        const auto before = save (moved.processor);

        EXPECT_FALSE (KVXmlGate::admits (text.data(), text.size())) << name;
        restoreBounded (name, moved.processor, stateBlobAround (text));

        EXPECT_EQ (save (moved.processor), before) << name;
        EXPECT_FALSE (moved.processor.patternChanged.load()) << name;
    }

    // A name that merely contains the prefix, or a value that holds it, is ordinary.
    const auto ordinary = stateWith ("<parameters>" + param ("PolarPattern", "0.5", " xbase64:a=\"base64:1.\"") + "</parameters>");
    MovedProcessor moved;
    restoreBounded ("ordinary", moved.processor, stateBlobAround (ordinary));
    EXPECT_EQ (getParameter (moved.processor, "PolarPattern"), 0.5f);
}

TEST (HostileState, ParameterValuesAreReadOnlyAsWholeBoundedNumbers)
{
    // From pattern 0.25 and volume -12: what each value text gives the
    // pattern, and the volume (-60 to 0) for the same text.
    struct Case
    {
        const char* text;
        float pattern;
        float volume;
    };

    const Case cases[] = {
        { "0.5",                    0.5f,  0.0f },
        { " 0.5 ",                  0.5f,  0.0f },
        { "+0.5",                   0.5f,  0.0f },
        { "5e-1",                   0.5f,  0.0f },
        { "-30",                    0.0f,  -30.0f },
        // Beyond a double's range: infinite, so clamped; or too small, so zero.
        { "1e9999999999",           1.0f,  0.0f },
        { "-1e9999999999",          0.0f,  -60.0f },
        { "1e-9999999999",          0.0f,  0.0f },
        { "inf",                    1.0f,  0.0f },
        // Not numbers: the parameter keeps its value.
        { "nan",                    0.25f, -12.0f },
        { "0.5abc",                 0.25f, -12.0f },
        { "abc",                    0.25f, -12.0f },
        { "",                       0.25f, -12.0f },
        { "0x10",                   0.25f, -12.0f },
        { "+-1",                    0.25f, -12.0f },
        { "1e",                     0.25f, -12.0f },
        { "0,5",                    0.25f, -12.0f },
    };

    for (const auto& c : cases)
    {
        for (const auto* id : { "PolarPattern", "OutputGain" })
        {
            const juce::String label = juce::String (id) + " = \"" + c.text + "\"";
            const auto expected = juce::String (id) == "PolarPattern" ? c.pattern : c.volume;

            MovedProcessor moved;
            restoreBounded (label, moved.processor, stateBlobAround (stateWith ("<parameters>" + param (id, c.text) + "</parameters>")));
            EXPECT_EQ (getParameter (moved.processor, id), expected) << label;
        }
    }

    // A text longer than any number the product writes is not read at all.
    const auto longNumber = "0." + std::string (80, '5');
    MovedProcessor moved;
    restoreBounded ("a long number", moved.processor, stateBlobAround (stateWith ("<parameters>" + param ("PolarPattern", longNumber) + "</parameters>")));
    EXPECT_EQ (getParameter (moved.processor, "PolarPattern"), 0.25f);
}

TEST (HostileState, TextInsideTheParameterTreesIsIgnored)
{
    const std::string text = stateWith ("<parameters>x<![CDATA[ y ]]>" + param ("PolarPattern", "0.5") + "&#65;z"
                                        + param ("OutputGain", "-6") + "</parameters>"
                                        "<privateParameters>text<![CDATA[<a/>]]></privateParameters>");

    VaristaneAudioProcessor processor;
    restoreBounded ("text in the trees", processor, stateBlobAround (text));

    EXPECT_EQ (getParameter (processor, "PolarPattern"), 0.5f);
    EXPECT_EQ (getParameter (processor, "OutputGain"), -6.0f);

    // What is saved is what a processor set to the same values saves.
    VaristaneAudioProcessor clean;
    restore (clean, stateBlobAround (stateWith ("<parameters>" + param ("PolarPattern", "0.5") + param ("OutputGain", "-6")
                                                + "</parameters><privateParameters/>")));
    EXPECT_EQ (save (processor), save (clean));
}

TEST (HostileState, ASavedStateKeepsOnlyWhatTheProductReads)
{
    // Unknown attributes on every level, unknown entries, entries of other
    // ids and repeated ids: none of it survives into the next save.
    std::string noise;

    for (int i = 0; i < 2000; ++i)
        noise += " u" + std::to_string (i) + "=\"&gt;&#233;\"";

    const auto text = declaration + "<PlugInState ProductName=\"Varistane\" ProductVersion=\"131072\"" + noise + ">"
                    + "<LastPresetInfo Name=\"\" Edited=\"0\"" + noise + "/>"
                    + "<parameters" + noise + ">" + param ("PolarPattern", "0.25", noise) + param ("Unknown", "1", noise)
                    + param ("PolarPattern", "0.75") + "<Other" + noise + "><PARAM id=\"OutputGain\" value=\"-6\"/></Other>"
                    + param ("OutputGain", "-24") + "</parameters>"
                    + "<privateParameters" + noise + ">" + param ("Hidden", "1") + "</privateParameters>"
                    + "<NonParData" + noise + "/><Extra" + noise + "/>" + rootClose;
    ASSERT_GT (text.size(), 100000u);

    VaristaneAudioProcessor processor;
    restoreBounded ("noise", processor, stateBlobAround (text));
    ASSERT_EQ (getParameter (processor, "PolarPattern"), 0.75f);
    ASSERT_EQ (getParameter (processor, "OutputGain"), -24.0f);

    VaristaneAudioProcessor clean;
    setParameter (clean, "PolarPattern", 0.75f);
    setParameter (clean, "OutputGain", -24.0f);

    // The entries keep the stored order, so the sizes match, not the bytes.
    const auto saved = save (processor);
    EXPECT_EQ (saved.getSize(), save (clean).getSize());

    VaristaneAudioProcessor reopened;
    restore (reopened, saved);
    EXPECT_EQ (save (reopened), saved);
    EXPECT_EQ (getParameter (reopened, "PolarPattern"), 0.75f);
}

TEST (HostileState, GateAdmitsTheReferencesJuceWritesAndNothingMore)
{
    const auto within = [] (const std::string& value)
    {
        return stateWith ("<LastPresetInfo Name=\"" + value + "\" Edited=\"0\"/>");
    };

    // What JUCE's writer makes of characters XML forbids.
    for (const auto* written : { "&#1;", "&#8;", "&#11;", "&#12;", "&#14;", "&#31;", "&#55296;", "&#57343;",
                                 "&#65534;", "&#65535;", "&#1114112;", "&#2097151;", "a&#1;b&#65535;c" })
    {
        const auto text = within (written);
        EXPECT_TRUE (KVXmlGate::admits (text.data(), text.size())) << written;
    }

    // JUCE writes neither hex nor padded forms, and nothing past its strings.
    for (const auto* other : { "&#x1;", "&#01;", "&#0;", "&#2097152;", "&#12345678;", "&#1", "\x01" })
    {
        const auto text = within (other);
        EXPECT_FALSE (KVXmlGate::admits (text.data(), text.size())) << other;
    }

    // Instructions outside the root element are skipped by JUCE, inside it they are refused.
    const auto before = declaration + "<?xml-stylesheet href=\"a\"?>" + rootOpen + rootClose + "<?after?>";
    const auto inside = stateWith ("<?inside?>");
    EXPECT_TRUE (KVXmlGate::admits (before.data(), before.size()));
    EXPECT_FALSE (KVXmlGate::admits (inside.data(), inside.size()));
}

TEST (HostileState, PaddedReferencesAreRefusedWhereverTheyStand)
{
    // Each padded reference beside the same character as JUCE writes it or XML allows it.
    const std::pair<const char*, const char*> references[] = {
        { "&#0000000000049;", "&#49;" },
        { "&#049;",           "&#49;" },
        { "&#x0041;",         "&#x41;" },
        { "&#x00000041;",     "&#x41;" },
        { "&#01;",            "&#1;" },         // forbidden, as JUCE writes it
        { "&#0065534;",       "&#65534;" },
        { "&#02097151;",      "&#2097151;" },   // beyond Unicode, as JUCE writes it
        { "&#x010FFFF;",      "&#x10FFFF;" },
    };

    // Where expat expands references, and where it does not: JUCE writes no
    // comments, CDATA or instructions, so refusing the look-alikes there costs nothing.
    const std::pair<const char*, std::string (*) (const std::string&)> contexts[] = {
        { "preset name",             [] (const std::string& r) { return stateWith ("<LastPresetInfo Name=\"/a" + r + "\" Edited=\"0\"/>"); } },
        { "root attribute",          [] (const std::string& r) { return declaration + "<PlugInState ProductName=\"Varistane" + r + "\">" + rootClose; } },
        { "text in parameters",      [] (const std::string& r) { return stateWith ("<parameters>" + r + "</parameters>"); } },
        { "text in another element", [] (const std::string& r) { return stateWith ("<Notes>x" + r + "y</Notes>"); } },
        { "comment in the root",     [] (const std::string& r) { return stateWith ("<!-- " + r + " -->"); } },
        { "CDATA",                   [] (const std::string& r) { return stateWith ("<Notes><![CDATA[" + r + "]]></Notes>"); } },
        { "instruction after root",  [] (const std::string& r) { return stateWith ({}) + "<?x " + r + "?>"; } },
    };

    for (const auto& [padded, plain] : references)
    {
        for (const auto& [where, make] : contexts)
        {
            const auto refused = make (padded), admitted = make (plain);
            EXPECT_FALSE (KVXmlGate::admits (refused.data(), refused.size())) << padded << " in " << where;
            EXPECT_TRUE (KVXmlGate::admits (admitted.data(), admitted.size())) << plain << " in " << where;
        }
    }

    // The unpadded form restores; the padded one leaves the state as it was
    // (JUCE's reader would have made "0.1;" of it: not a number).
    for (const auto& [value, expected] : { std::pair<const char*, float> { "0.&#53;", 0.5f },
                                           std::pair<const char*, float> { "0.&#0000000000053;", 0.25f },
                                           std::pair<const char*, float> { "0.&#x035;", 0.25f } })
    {
        MovedProcessor moved;
        restoreBounded (value, moved.processor, stateBlobAround (stateWith ("<parameters>" + param ("PolarPattern", value) + "</parameters>")));
        EXPECT_EQ (getParameter (moved.processor, "PolarPattern"), expected) << value;
    }
}

TEST (HostileState, ReferencesPerValueAndAttributesPerTextAreBounded)
{
    const auto inName = [] (const std::string& value)
    {
        return stateWith ("<LastPresetInfo Name=\"" + value + "\" Edited=\"0\"/>");
    };

    // The plug-in writes a few thousand references in one value at the most
    // (a path, a value of 16 KiB): those pass, many more are refused,
    // whichever references they are and however the value is quoted.
    const std::pair<std::string, bool> values[] = {
        { repeated ("&#1;", 8192),                   true },
        { repeated ("&lt;", 8192),                   true },
        { repeated ("a&amp;", 8192) + "a",           true },
        { repeated ("&#1;", 8193),                   false },
        { repeated ("&lt;", 8193),                   false },
        { repeated ("&#233;", 4096) + repeated ("&quot;", 4097), false },
    };

    for (const auto& [value, admitted] : values)
    {
        const auto text = inName (value);
        EXPECT_EQ (KVXmlGate::admits (text.data(), text.size()), admitted) << value.size() << " bytes of references";
    }

    const auto singleQuoted = stateWith ("<LastPresetInfo Name='" + repeated ("&#1;", 8193) + "'/>");
    EXPECT_FALSE (KVXmlGate::admits (singleQuoted.data(), singleQuoted.size()));

    // The bound is per value: many values of many references each pass, and
    // references in text count for nothing.
    std::string manyValues;

    for (int i = 0; i < 4; ++i)
        manyValues += " v" + std::to_string (i) + "=\"" + repeated ("&#1;", 8000) + "\"";

    for (const auto& text : { stateWith ("<NonParData" + manyValues + "/>"),
                              stateWith ("<Notes>" + repeated ("&#1;", 100000) + "</Notes>") })
        EXPECT_TRUE (KVXmlGate::admits (text.data(), text.size()));

    // Attributes are counted over the whole text, whichever elements hold
    // them, and however few names they share.
    const auto withAttributes = [] (size_t count)
    {
        std::string elements;

        for (size_t i = 0; i < count; i += 1000)
        {
            elements += "<a";

            for (size_t j = i; j < std::min (count, i + 1000); ++j)
                elements += " n" + std::to_string (j - i) + "=\"\"";

            elements += "/>";
        }

        return stateWith (elements);
    };

    const auto atTheBound = withAttributes (32768 - 2);      // the root's two count
    const auto pastTheBound = withAttributes (32768 - 1);
    EXPECT_TRUE (KVXmlGate::admits (atTheBound.data(), atTheBound.size()));
    EXPECT_FALSE (KVXmlGate::admits (pastTheBound.data(), pastTheBound.size()));

    // A refused text changes nothing.
    MovedProcessor moved;
    restoreBounded ("many references", moved.processor,
                    stateBlobAround (stateWith ("<LastPresetInfo Name=\"" + repeated ("&#1;", 8193) + "\"/><parameters>"
                                                + param ("PolarPattern", "0.75") + "</parameters>")));
    EXPECT_EQ (getParameter (moved.processor, "PolarPattern"), 0.25f);
}

TEST (HostileState, APresetNameCostsWhatItsBytesCostAndOneLongerThanAPathNamesNoFile)
{
    const auto withName = [] (const std::string& name)
    {
        return stateBlobAround (stateWith ("<LastPresetInfo Name=\"" + name + "\" Edited=\"1\"/><parameters>"
                                           + param ("PolarPattern", "0.75") + "</parameters>"));
    };

    // Names juce::File would clean up for minutes: runs of separators, "./"
    // and "a/../", almost as long as a text may be.
    const auto room = KVXmlGate::maxTextBytes - 4096;
    const std::pair<const char*, std::string> costly[] = {
        { "separators",  "/a" + std::string (room, '/') },
        { "a//",         "/" + repeated ("a//", room / 3) },
        { "./",          "/" + repeated ("./", room / 2) },
        { "a/../",       "/" + repeated ("a/../", room / 5) },
    };

    // Without a presets manager nothing would use a file, so none is made.
    for (const auto& [label, name] : costly)
    {
        MovedProcessor moved;
        restoreBounded (label, moved.processor, withName (name));
        EXPECT_EQ (getParameter (moved.processor, "PolarPattern"), 0.75f) << label;
    }

    KVPresetsManager::defaultDirectory.deleteRecursively();
    ASSERT_TRUE (KVPresetsManager::defaultDirectory.createDirectory().wasOk());
    const auto file = KVPresetsManager::defaultDirectory.getChildFile ("Vocal.xml");

    {
        testhelpers::ProcessorWithPresets saving;
        ASSERT_EQ (saving.presetsManager->savePreset (file, true), KVPresetsManager::saved);
    }

    // Which names make the preset current: a path the platform could open,
    // however juce::File cleans it, and nothing longer.
    const auto path = file.getFullPathName().toStdString();
    const auto padded = [&path] (size_t bytes)  { return path + std::string (bytes - path.size(), '/'); };
    std::vector<std::pair<std::string, bool>> names {
        { path,                                                                   true },
        { file.getParentDirectory().getFullPathName().toStdString() + "//./Vocal.xml", true },
        { "Vocal.xml",                                                            false },
        { "~/Vocal.xml",                                                          false },
    };

   #ifdef PATH_MAX
    names.push_back ({ padded (PATH_MAX - 1), true });      // with its zero, as long as a path may be
    names.push_back ({ padded (PATH_MAX), false });
   #endif

    for (const auto& [label, name] : costly)
        names.push_back ({ name, false });

    for (const auto& [name, current] : names)
    {
        const auto label = name.substr (0, 40) + "... (" + std::to_string (name.size()) + " bytes)";
        testhelpers::ProcessorWithPresets processor;
        restoreBounded (label, processor, withName (name));

        EXPECT_EQ (processor.presetsManager->getCurrentPresetFile() == file, current) << label;
        EXPECT_TRUE (processor.presetsManager->isEdited()) << label;
        EXPECT_EQ (getParameter (processor, "PolarPattern"), 0.75f) << label;
    }

    KVPresetsManager::defaultDirectory.deleteRecursively();
}

TEST (HostileState, DistinctNamesPerTextAreBounded)
{
    // A root "r" with attributes, holding elements: element and attribute
    // names count together, and a name used for both counts once.
    const auto withNames = [] (size_t numElements, size_t numAttributes, const char* attributePrefix)
    {
        std::string text = "<r";

        for (size_t i = 0; i < numAttributes; ++i)
            text += " " + std::string (attributePrefix) + std::to_string (i) + "=\"\"";

        text += ">";

        for (size_t i = 0; i < numElements; ++i)
            text += "<e" + std::to_string (i) + (i % 2 == 0 ? "/>" : " e0=\"\"/>");

        return text + "</r>";
    };

    constexpr auto bound = KVXmlGate::maxDistinctNames;

    struct Case
    {
        const char* label;
        size_t numElements, numAttributes;
        const char* attributePrefix;
        bool admitted;
    };

    const Case cases[] = {
        { "elements at the bound",       bound - 1,  0,         "a", true },
        { "elements past it",            bound,      0,         "a", false },
        { "attributes at the bound",     0,          bound - 1, "a", true },
        { "attributes past it",          0,          bound,     "a", false },
        { "both at the bound",           1000,       bound - 1001, "a", true },
        { "both past it",                1000,       bound - 1000, "a", false },
        { "the same names for both",     bound - 1,  bound - 1, "e", true },
    };

    for (const auto& c : cases)
    {
        const auto text = withNames (c.numElements, c.numAttributes, c.attributePrefix);
        EXPECT_EQ (KVXmlGate::admits (text.data(), text.size()), c.admitted) << c.label;
        EXPECT_EQ (KVXmlGate::parse (text.data(), text.size()) != nullptr, c.admitted) << c.label;
    }

    // Names beyond the bound refuse a state whatever else it holds.
    std::string manyNames;

    for (size_t i = 0; i < bound; ++i)
        manyNames += "<x" + std::to_string (i) + "/>";

    MovedProcessor moved;
    restoreBounded ("many names", moved.processor,
                    stateBlobAround (stateWith ("<parameters>" + param ("PolarPattern", "0.75") + "</parameters><Other>" + manyNames + "</Other>")));
    EXPECT_EQ (getParameter (moved.processor, "PolarPattern"), 0.25f);
}
