/*
 * Tests the presets manager through a real processor, with HOME pointed at a test folder so the
 * manager's default presets folder lies inside it. The fixture builds preset XML from the
 * processor's own state, writes it below that folder, then creates the manager and calls
 * reloadPresets, since files written after construction stay unindexed until then. The checks
 * cover the index's order and depth, which files it accepts, save result codes, loading from the
 * stored copy, the current preset and its edited flag, and the host state that carries them. Index
 * numbers start at 1, and 0 means no current preset. POSIX-only tests add names that are not UTF-8
 * and files that are not regular.
 */
#include <gtest/gtest.h>

#include "BoundedRun.h"

#include "KVPluginStateXML.h"
#include "KVPresetsManager.h"
#include "KVXmlGate.h"
#include "VaristanePluginProcessor.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <sys/sysmacros.h>
 #include <unistd.h>
#endif

namespace
{
    // The build points HOME at this folder for this program only, so the
    // presets folder lies inside the build tree and the user's documents
    // folder is never touched.
    const juce::File testHome (PRESETS_TEST_HOME);

    // The manager's static default folder. SetUp refuses to go on unless it lies under testHome,
    // before anything is deleted.
    const juce::File& presetsFolder()  { return KVPresetsManager::defaultDirectory; }

    /** A path below the presets folder, written with "/" in the tests. */
    juce::String key (const juce::String& path)
    {
        // The manager reports paths with the platform separator, so on Windows "A/x" becomes "A\x"
        // before the two are compared.
        return path.replace ("/", juce::File::getSeparatorString());
    }

    class PresetTestProcessor : public VaristaneAudioProcessor
    {
    public:
        // Lets a test choose the folder whose Presets sub-folder seeds a new presets folder. While
        // left empty, no folder is given.
        juce::File getSupportInstallationFolder() const override  { return supportFolder; }

        juce::File supportFolder;
    };

    class PresetsManagerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Checked before the removal below, so a wrong HOME can never make the test delete
            // anything outside testHome.
            ASSERT_TRUE (presetsFolder().isAChildOf (testHome))
                << presetsFolder().getFullPathName() << " is not under " << testHome.getFullPathName();

            // Removed by its bytes: JUCE's own folder walk cannot take names
            // that are not UTF-8, which some tests leave behind.
            std::error_code error;
            // The error_code overload reports a failure instead of throwing. Only testHome is
            // recreated, so each test starts without a presets folder.
            std::filesystem::remove_all (testHome.getFullPathName().toStdString(), error);
            ASSERT_TRUE (testHome.createDirectory().wasOk());
        }

        void TearDown() override
        {
            // Drops the manager while the processor it refers to still exists, since TearDown runs
            // before the fixture's members are destroyed.
            processor.presetsManager.reset();
        }

        KVPresetsManager& createManager()
        {
            // Replaces any earlier manager, so the reference returned stays valid only until the
            // next call or TearDown.
            processor.createPresetManager (&processor, &processor.valueTreeState);
            return *processor.presetsManager;
        }

        juce::RangedAudioParameter& gain()  { return *processor.valueTreeState.getParameter ("OutputGain"); }

        void setGain (float decibels)
        {
            auto& parameter = gain();
            // The decibel value is converted to the parameter's 0..1 range and set with
            // notification, which is how the manager learns that the preset was edited.
            parameter.setValueNotifyingHost (parameter.convertTo0to1 (decibels));
        }

        float getGain()  { return gain().convertFrom0to1 (gain().getValue()); }

        /** The processor's current state in a preset document, for tests to bend. */
        std::unique_ptr<juce::XmlElement> makePreset (const juce::String& rootTag = "PlugInPreset")
        {
            auto preset = std::make_unique<juce::XmlElement> (rootTag);
            // The preset root takes ownership of the released state element, which becomes its
            // only child.
            preset->addChildElement (processor.getPluginStateXMLHandler()->getPluginXMLState().release());
            return preset;
        }

        juce::File writeFile (const juce::String& path, const juce::XmlElement& xml)
        {
            auto file = presetsFolder().getChildFile (path);
            // Parent folders are made first so that nested paths such as "X/Y/y.xml" can be
            // written. The write's result is checked, but the folder's is not.
            file.getParentDirectory().createDirectory();
            EXPECT_TRUE (xml.writeTo (file));
            return file;
        }

        juce::File writePreset (const juce::String& path)  { return writeFile (path, *makePreset()); }

        std::vector<juce::String> indexedKeys (const KVPresetsManager& manager)
        {
            std::vector<juce::String> keys;

            // Indexes run from 1 to getNumPresets(), so position i of the vector holds index i +
            // 1.
            for (int i = 1; i <= manager.getNumPresets(); ++i)
                keys.push_back (manager.getPresetPath (i));

            return keys;
        }

        std::vector<juce::String> keys (std::initializer_list<const char*> paths)
        {
            std::vector<juce::String> result;

            for (auto* path : paths)
                result.push_back (key (path));

            return result;
        }

        PresetTestProcessor processor;
    };
}

//==============================================================================
TEST_F (PresetsManagerTest, BaseHasNoSupportFolderOnThisSystem)
{
    // A processor without the override has no support folder on Linux and BSD, and elsewhere names
    // a folder called Varistane.
    VaristaneAudioProcessor plain;
   #if JUCE_LINUX || JUCE_BSD
    EXPECT_EQ (plain.getSupportInstallationFolder(), juce::File());
   #else
    EXPECT_EQ (plain.getSupportInstallationFolder().getFileName(), "Varistane");
   #endif
}

TEST_F (PresetsManagerTest, ConstructionCreatesTheFolderAndIndexesNothing)
{
    // SetUp recreated only testHome, so the presets folder can come only from the manager's
    // construction.
    ASSERT_FALSE (presetsFolder().exists());

    auto& manager = createManager();
    EXPECT_TRUE (presetsFolder().isDirectory());
    EXPECT_EQ (manager.getNumPresets(), 0);
    EXPECT_EQ (manager.getCurrentPresetIndex(), 0);
    EXPECT_FALSE (manager.isEdited());
    EXPECT_EQ (manager.getCurrentPresetFile(), juce::File());

    // Files written after construction stay unknown until an index is built.
    writePreset ("a.xml");
    // With an empty index, index 1 names nothing and loading it fails. Index 0 fails too and
    // leaves the current index at 0.
    EXPECT_FALSE (manager.loadPreset (1));
    EXPECT_FALSE (manager.loadPreset (0));
    EXPECT_EQ (manager.getCurrentPresetIndex(), 0);

    manager.reloadPresets();
    EXPECT_EQ (indexedKeys (manager), keys ({ "a" }));
}

TEST_F (PresetsManagerTest, CreatingAgainReplacesTheManager)
{
    createManager();
    // A weak_ptr does not keep the first manager alive, so its expiry shows that the second
    // createManager destroyed it.
    std::weak_ptr<KVPresetsManager> first = processor.presetsManager;

    createManager();
    EXPECT_TRUE (first.expired());
    EXPECT_NE (processor.presetsManager, nullptr);
}

//==============================================================================
TEST_F (PresetsManagerTest, FactoryPresetsAreCopiedIntoANewFolder)
{
    const auto support = testHome.getChildFile ("support");
    const auto factoryPreset = makePreset();
    ASSERT_TRUE (support.getChildFile ("Presets/Factory").createDirectory().wasOk());
    ASSERT_TRUE (factoryPreset->writeTo (support.getChildFile ("Presets/Factory/Warm.xml")));
    // There are two factory files: one inside a Factory sub-folder and one at the top of Presets.
    ASSERT_TRUE (factoryPreset->writeTo (support.getChildFile ("Presets/Init.xml")));

    processor.supportFolder = support;
    auto& manager = createManager();

    EXPECT_TRUE (presetsFolder().getChildFile ("Factory/Warm.xml").existsAsFile());
    manager.reloadPresets();
    // Copied files are indexed like any others, with top-level files first: Init, then
    // Factory/Warm.
    EXPECT_EQ (indexedKeys (manager), keys ({ "Init", "Factory/Warm" }));
}

TEST_F (PresetsManagerTest, ExistingFolderIsNeverSeeded)
{
    const auto support = testHome.getChildFile ("support");
    ASSERT_TRUE (support.getChildFile ("Presets").createDirectory().wasOk());
    ASSERT_TRUE (makePreset()->writeTo (support.getChildFile ("Presets/Init.xml")));
    // Mine.xml makes the presets folder exist before the manager is created, so Init.xml in the
    // support folder is not copied.
    writePreset ("Mine.xml");

    processor.supportFolder = support;
    auto& manager = createManager();
    manager.reloadPresets();

    EXPECT_EQ (indexedKeys (manager), keys ({ "Mine" }));
}

TEST_F (PresetsManagerTest, SupportFolderWithoutPresetsCopiesNothing)
{
    const auto support = testHome.getChildFile ("support");
    ASSERT_TRUE (support.createDirectory().wasOk());
    // Init.xml lies at the top of the support folder rather than under Presets, so it is not taken
    // as a preset to copy.
    ASSERT_TRUE (makePreset()->writeTo (support.getChildFile ("Init.xml")));

    processor.supportFolder = support;
    createManager();

    EXPECT_TRUE (presetsFolder().isDirectory());
    EXPECT_EQ (presetsFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

//==============================================================================
TEST_F (PresetsManagerTest, FilesComeBeforeSubFolders)
{
    auto& manager = createManager();
    writePreset ("b.xml");
    writePreset ("A/x.xml");
    writePreset ("a.xml");
    manager.reloadPresets();

    // A folder's files come before its sub-folders, so b at the top precedes A/x even though A/x
    // was written first. getPresetFolder gives "." for a top-level preset.
    EXPECT_EQ (indexedKeys (manager), keys ({ "a", "b", "A/x" }));
    EXPECT_EQ (manager.getPresetName (3), "x");
    EXPECT_EQ (manager.getPresetFolder (3), "A");
    EXPECT_EQ (manager.getPresetFolder (1), ".");
}

TEST_F (PresetsManagerTest, SubFoldersSortByTheirFilesFullPaths)
{
    auto& manager = createManager();

    // A sibling whose name starts with the one before it comes after the
    // whole of that folder; a space sorts before the separator.
    writePreset ("AB/z.xml");
    writePreset ("A/S/y.xml");
    writePreset ("A/x.xml");
    writePreset ("A B/q.xml");
    writePreset ("top.xml");
    manager.reloadPresets();

    // Traced: top is the only top-level file. "A B/q" precedes "A/x" because a space sorts before
    // the separator. Inside A, the file x precedes the sub-folder S. "AB/z" comes after all of A.
    EXPECT_EQ (indexedKeys (manager), keys ({ "top", "A B/q", "A/x", "A/S/y", "AB/z" }));
}

TEST_F (PresetsManagerTest, FilesDeeperThanTwoFoldersAreSkipped)
{
    auto& manager = createManager();
    writePreset ("top.xml");
    writePreset ("X/x.xml");
    writePreset ("X/Y/y.xml");
    writePreset ("X/Y/Z/z.xml");
    writePreset ("X/Y/w.xml");
    manager.reloadPresets();

    // At most two folder levels are indexed, so X/Y/Z/z is dropped, and within X/Y, w sorts before
    // y. Index 5 lies past the four presets and gives an empty path.
    EXPECT_EQ (indexedKeys (manager), keys ({ "top", "X/x", "X/Y/w", "X/Y/y" }));
    EXPECT_EQ (manager.getPresetPath (5), juce::String());
    EXPECT_EQ (manager.getPresetFolder (4), key ("X/Y"));
}

TEST_F (PresetsManagerTest, NamesStartingWithATildeAreOrdinaryNames)
{
    // "./" keeps getChildFile from reading "~name" as a home folder.
    auto& manager = createManager();
    writePreset ("top.xml");
    const auto inFolder = writePreset ("./~nobody/x.xml");
    const auto atTop = writePreset ("./~mine.xml");
    ASSERT_TRUE (inFolder.isAChildOf (presetsFolder()));
    ASSERT_TRUE (atTop.isAChildOf (presetsFolder()));

    testhelpers::runBounded ("indexing a folder named \"~nobody\"", [&manager] { manager.reloadPresets(); });
    // Both "~" names come back as paths inside the presets folder, and nothing from a home folder
    // is listed.
    ASSERT_EQ (indexedKeys (manager), keys ({ "top", "~mine", "~nobody/x" }));

    for (const auto& file : { atTop, inFolder })
    {
        // Each file maps back to itself, so a key that starts with "~" resolves inside the presets
        // folder.
        manager.setCurrentPresetFile (file, false);
        EXPECT_EQ (manager.getCurrentPresetFile(), file);
    }
}

TEST_F (PresetsManagerTest, OnlyValidVisiblePresetFilesAreIndexed)
{
    auto& manager = createManager();
    writePreset ("good.xml");
    writePreset (".hidden.xml");
    writePreset ("notes.txt");
    writePreset ("folder.xml/inside.txt");
    // A root tag other than PlugInPreset is still indexed, as other-root in the result shows.
    writeFile ("other-root.xml", *makePreset ("SomethingElse"));

    // Cut off mid-element, so it does not parse.
    presetsFolder().getChildFile ("broken.xml").replaceWithText ("<PlugInPreset><PlugInState");
    writeFile ("no-state.xml", juce::XmlElement ("PlugInPreset"));

    auto otherProduct = makePreset();
    // The state's ProductName differs from this product's, so the file is skipped.
    otherProduct->getFirstChildElement()->setAttribute ("ProductName", "Someone Else");
    writeFile ("other-product.xml", *otherProduct);

    // Only the first child matching "PlugInState" ignoring case is tried, and
    // the state handler checks the tag with case.
    auto firstChildFails = makePreset();
    // Prepended so it is the first child. Its tag matches when case is ignored, so it is tried,
    // the handler refuses it, and the valid state after it is never reached.
    firstChildFails->prependChildElement (new juce::XmlElement ("plugInState"));
    writeFile ("first-child.xml", *firstChildFails);

    manager.reloadPresets();

    // Of nine files, only good and other-root pass. The hidden file, the wrong extension, the file
    // inside a folder named .xml, the unparsable file, the stateless one, the other product and
    // the wrong-case state are all left out.
    EXPECT_EQ (indexedKeys (manager), keys ({ "good", "other-root" }));
}

TEST_F (PresetsManagerTest, BuiltInComesFromTheRootAttribute)
{
    auto& manager = createManager();
    auto builtIn = makePreset();
    // The attribute sits on the preset root. user.xml has none and reads as not built in.
    builtIn->setAttribute (KVPresetsManager::presetFileBuiltInAttr, "1");
    writeFile ("factory.xml", *builtIn);
    writePreset ("user.xml");
    manager.reloadPresets();

    ASSERT_EQ (indexedKeys (manager), keys ({ "factory", "user" }));
    EXPECT_TRUE (manager.isPresetBuiltIn (1));
    EXPECT_FALSE (manager.isPresetBuiltIn (2));
}

//==============================================================================
TEST_F (PresetsManagerTest, SaveAndLoadRoundTrip)
{
    auto& manager = createManager();
    setGain (-12.0f);
    EXPECT_TRUE (manager.isEdited());

    const auto file = presetsFolder().getChildFile ("Mine.xml");
    // Saving inside the folder indexes the new file, makes it current at index 1 and clears the
    // edited flag.
    EXPECT_EQ (manager.savePreset (file, false), KVPresetsManager::saved);
    EXPECT_FALSE (manager.isEdited());
    EXPECT_EQ (manager.getCurrentPresetIndex(), 1);
    EXPECT_EQ (manager.getCurrentPresetFile(), file);

    // The file: the standard multi-line layout, a "PlugInPreset" root and the
    // whole state as its only child, with the preset record cleared.
    const auto text = file.loadFileAsString();
    // JUCE's default output: the UTF-8 declaration followed by CRLF line ends.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;

    const auto written = juce::XmlDocument::parse (file);
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getTagName(), "PlugInPreset");
    EXPECT_EQ (written->getStringAttribute ("BuiltIn"), "0");
    ASSERT_EQ (written->getNumChildElements(), 1);

    auto* state = written->getFirstChildElement();
    EXPECT_EQ (state->getTagName(), "PlugInState");
    EXPECT_EQ (state->getStringAttribute ("ProductName"), "Varistane");

    auto* presetInfo = state->getChildByName ("LastPresetInfo");
    ASSERT_NE (presetInfo, nullptr);
    EXPECT_TRUE (presetInfo->hasAttribute ("Name"));
    // Name is present but empty and Edited is 0, so the file names no current preset when it is
    // loaded.
    EXPECT_EQ (presetInfo->getStringAttribute ("Name"), "");
    EXPECT_EQ (presetInfo->getStringAttribute ("Edited"), "0");
    EXPECT_NE (state->getChildByName ("parameters"), nullptr);

    setGain (-30.0f);
    EXPECT_TRUE (manager.isEdited());

    // Loading brings back the saved -12 dB and clears the edited flag that the change to -30 dB
    // had set.
    EXPECT_TRUE (manager.loadPreset (1));
    EXPECT_NEAR (getGain(), -12.0f, 1.0e-3f);
    EXPECT_FALSE (manager.isEdited());
    EXPECT_EQ (manager.getCurrentPresetIndex(), 1);
}

TEST_F (PresetsManagerTest, ASavedPresetNamesNoOtherPresetAsCurrent)
{
    // Saved while a.xml is current, b.xml must not carry a's name: loading b
    // would otherwise make a current again.
    auto& manager = createManager();
    const auto a = presetsFolder().getChildFile ("a.xml");
    const auto b = presetsFolder().getChildFile ("b.xml");

    setGain (-6.0f);
    ASSERT_EQ (manager.savePreset (a, false), KVPresetsManager::saved);
    ASSERT_EQ (manager.getCurrentPresetFile(), a);

    setGain (-18.0f);
    ASSERT_EQ (manager.savePreset (b, false), KVPresetsManager::saved);
    ASSERT_EQ (manager.getCurrentPresetFile(), b);

    const auto written = juce::XmlDocument::parse (b);
    ASSERT_NE (written, nullptr);
    auto* presetInfo = written->getFirstChildElement()->getChildByName ("LastPresetInfo");
    ASSERT_NE (presetInfo, nullptr);
    // b's record stays empty even though a was current when b was saved.
    EXPECT_EQ (presetInfo->getStringAttribute ("Name"), "");

    // Each load makes exactly its own file current, with its own gain, because neither file names
    // another preset.
    for (const auto& [index, file, decibels] : { std::tuple<int, juce::File, float> { 1, a, -6.0f }, { 2, b, -18.0f } })
    {
        setGain (-40.0f);
        ASSERT_TRUE (manager.loadPreset (index));
        EXPECT_EQ (manager.getCurrentPresetIndex(), index);
        EXPECT_EQ (manager.getCurrentPresetFile(), file);
        EXPECT_NEAR (getGain(), decibels, 1.0e-3f);
        EXPECT_FALSE (manager.isEdited());
    }
}

// The manager applies the copy it stored when the preset was saved. Each case changes the file
// after saving, and the load must still give -6 dB.
TEST_F (PresetsManagerTest, LoadingUsesTheStoredCopy)
{
    // Whatever became of the file after indexing, a load applies it as it was.
    auto& manager = createManager();
    const auto file = presetsFolder().getChildFile ("Mine.xml");

    setGain (-18.0f);
    const auto otherPreset = makePreset();

    struct Case
    {
        const char* what;
        std::function<bool()> change;
    };

    const Case cases[] = {
        { "deleted",                  [&] { return file.deleteFile(); } },
        { "another preset",           [&] { return otherPreset->writeTo (file); } },
        { "not XML",                  [&] { return file.replaceWithText ("<PlugInPreset><PlugInState"); } },
        { "refused by the gate",      [&] { return file.replaceWithText ("<!DOCTYPE x>" + otherPreset->toString (juce::XmlElement::TextFormat().withoutHeader())); } },
        { "replaced by a folder",     [&] { return file.deleteFile() && file.createDirectory().wasOk(); } },
    };

    for (const auto& c : cases)
    {
        // deleteRecursively also removes the folder left by the last case, so the following save
        // starts without a file and returns saved rather than fileExists.
        file.deleteRecursively();
        setGain (-6.0f);
        ASSERT_EQ (manager.savePreset (file, false), KVPresetsManager::saved) << c.what;

        ASSERT_TRUE (c.change()) << c.what;
        setGain (-40.0f);

        EXPECT_TRUE (manager.loadPreset (1)) << c.what;
        EXPECT_NEAR (getGain(), -6.0f, 1.0e-3f) << c.what;
        EXPECT_FALSE (manager.isEdited()) << c.what;
    }
}

TEST_F (PresetsManagerTest, TheIndexKeepsNoNameOfItsPresetsPooled)
{
    // JUCE pools every element and attribute name, shared by all that hold
    // it: a name whose only holders are the pool and the identifier asking
    // for it is kept by no preset. Otherwise every preset's names would make
    // each later name and each parse cost more, in the whole process.
    const char* const names[] = { "IndexProbeElement", "IndexProbeAttribute", "IndexProbeStateAttribute" };

    // Counts references to the pooled name: the pool plus the Identifier made here give 2, and any
    // higher count means something else still holds the name.
    const auto holders = [] (const char* name) { return juce::Identifier (name).toString().getReferenceCount(); };

    auto& manager = createManager();
    setGain (-6.0f);

    {
        // Made inside its own scope, so the written XML elements are gone before the first count.
        auto preset = makePreset();
        auto* state = preset->getFirstChildElement();
        state->setAttribute (names[2], "1");
        state->createNewChildElement (names[0])->setAttribute (names[1], "1");
        writeFile ("a.xml", *preset);
        writePreset ("b.xml");
    }

    // 2 here shows that writing the files kept none of the names, so any later rise comes from
    // indexing or loading.
    for (const auto* name : names)
        ASSERT_EQ (holders (name), 2) << name << " is held before indexing";

    manager.reloadPresets();
    ASSERT_EQ (indexedKeys (manager), keys ({ "a", "b" }));

    for (const auto* name : names)
        EXPECT_EQ (holders (name), 2) << name << " is held by the index";

    // Loading it applies the preset, and keeps none of its names either.
    setGain (-40.0f);
    ASSERT_TRUE (manager.loadPreset (1));
    EXPECT_NEAR (getGain(), -6.0f, 1.0e-3f);

    for (const auto* name : names)
        EXPECT_EQ (holders (name), 2) << name << " is held after loading";
}

TEST_F (PresetsManagerTest, SaveResultCodes)
{
    auto& manager = createManager();
    const auto file = presetsFolder().getChildFile ("Mine.xml");
    ASSERT_EQ (manager.savePreset (file, false), KVPresetsManager::saved);
    const auto savedText = file.loadFileAsString();

    // An existing file without overwrite: nothing changes, the flag included.
    setGain (-20.0f);
    ASSERT_TRUE (manager.isEdited());
    // Saving without overwrite onto an existing file returns fileExists, and the file text and the
    // edited flag stay as they were.
    EXPECT_EQ (manager.savePreset (file, false), KVPresetsManager::fileExists);
    EXPECT_TRUE (manager.isEdited());
    EXPECT_EQ (file.loadFileAsString(), savedText);

    // With overwrite, the same file is replaced, and its text now carries -20 dB.
    EXPECT_EQ (manager.savePreset (file, true), KVPresetsManager::saved);
    EXPECT_NE (file.loadFileAsString(), savedText);

    // A folder that does not exist: nothing was saved, so the flag stays; the index stays.
    setGain (-10.0f);
    // The parent folder is missing, so the write fails. The current preset stays at index 1 and
    // the index still holds one preset.
    EXPECT_EQ (manager.savePreset (presetsFolder().getChildFile ("missing/New.xml"), false), KVPresetsManager::writeFailed);
    EXPECT_TRUE (manager.isEdited());
    EXPECT_EQ (manager.getCurrentPresetIndex(), 1);
    EXPECT_EQ (manager.getNumPresets(), 1);

    // Nor does a failed save mark an unedited preset edited.
    manager.setCurrentPresetFile ({}, false);
    EXPECT_EQ (manager.savePreset (presetsFolder().getChildFile ("missing/New.xml"), false), KVPresetsManager::writeFailed);
    EXPECT_FALSE (manager.isEdited());

    // No state handler wins over an existing file.
    setGain (-5.0f);
    // Without a state handler, both saves return noStateHandler whether or not the file exists and
    // whatever overwrite says, and Other.xml is never created.
    processor.pluginStateXMLHandler.reset();
    EXPECT_EQ (manager.savePreset (file, false), KVPresetsManager::noStateHandler);
    EXPECT_EQ (manager.savePreset (presetsFolder().getChildFile ("Other.xml"), true), KVPresetsManager::noStateHandler);
    EXPECT_TRUE (manager.isEdited());
    EXPECT_FALSE (presetsFolder().getChildFile ("Other.xml").exists());
}

// Each case's file is written to disk but would not be indexed at the path given. savePreset
// returns notListed and leaves the current file and the edited flag as they were.
TEST_F (PresetsManagerTest, SavingWhereTheIndexNeverLooksIsReportedAndChangesNothing)
{
    auto& manager = createManager();
    writePreset ("a.xml");
    const auto current = writePreset ("B/b.xml");
    ASSERT_TRUE (presetsFolder().getChildFile ("A").createDirectory().wasOk());
    ASSERT_TRUE (presetsFolder().getChildFile (".Hidden").createDirectory().wasOk());
    ASSERT_TRUE (presetsFolder().getChildFile ("X/Y/Z").createDirectory().wasOk());
   #if ! JUCE_WINDOWS
    ASSERT_TRUE (presetsFolder().getChildFile ("A").createSymbolicLink (presetsFolder().getChildFile ("Link"), true));
   #endif
    manager.reloadPresets();

    struct Case { const char* what; juce::File file; };

    const Case cases[] = {
       #if ! JUCE_WINDOWS
        // The file lands in A and is listed as A/x, which moves B/b to index 3.
        { "into a linked folder",  presetsFolder().getChildFile ("Link/x.xml") },
        { "upper-case extension",  presetsFolder().getChildFile ("mine.XML") },
       #endif
        { "hidden",                presetsFolder().getChildFile (".hidden.xml") },
        { "in a hidden folder",    presetsFolder().getChildFile (".Hidden/x.xml") },
        { "deeper than the index", presetsFolder().getChildFile ("X/Y/Z/deep.xml") },
        { "outside the folder",    testHome.getChildFile ("Elsewhere.xml") },
    };

    for (const auto& c : cases)
    {
        for (const bool withCurrent : { true, false })
        {
            for (const bool editedBefore : { true, false })
            {
                // Passing an empty file to setCurrentPresetFile leaves the index alone, so
                // loadPreset(0) clears the current preset first.
                if (! withCurrent)
                    manager.loadPreset (0);

                manager.setCurrentPresetFile (withCurrent ? current : juce::File(), editedBefore);
                const auto currentBefore = manager.getCurrentPresetFile();
                ASSERT_EQ (currentBefore, withCurrent ? current : juce::File()) << c.what;

                // With overwrite true, each of the four passes writes the same file again.
                EXPECT_EQ (manager.savePreset (c.file, true), KVPresetsManager::notListed) << c.what;
                EXPECT_TRUE (c.file.existsAsFile()) << c.what;
                EXPECT_EQ (manager.isEdited(), editedBefore) << c.what;
                EXPECT_EQ (manager.getCurrentPresetFile(), currentBefore) << c.what;
            }
        }
    }

   #if ! JUCE_WINDOWS
    // The file saved through the link is listed where it lies, before B.
    EXPECT_EQ (indexedKeys (manager), keys ({ "a", "A/x", "B/b" }));
    manager.setCurrentPresetFile (current, false);
    // A/x sorts between a and B/b, which moves B/b to index 3.
    EXPECT_EQ (manager.getCurrentPresetIndex(), 3);
   #endif

    // Saved where it is listed, it becomes current and unedited.
    setGain (-7.0f);
    const auto listed = presetsFolder().getChildFile ("B/c.xml");
    // B/c.xml is listed where it is saved, so the save succeeds.
    EXPECT_EQ (manager.savePreset (listed, false), KVPresetsManager::saved);
    EXPECT_EQ (manager.getCurrentPresetFile(), listed);
    EXPECT_FALSE (manager.isEdited());
}

//==============================================================================
TEST_F (PresetsManagerTest, LoadedPresetCanNameAnotherCurrentPreset)
{
    // b.xml's record names a by its full path, so loading index 2 makes index 1 current. The
    // stored Edited value of 1 does not survive the load.
    auto& manager = createManager();
    const auto first = writePreset ("a.xml");

    auto pointing = makePreset();
    auto* presetInfo = pointing->getFirstChildElement()->getChildByName ("LastPresetInfo");
    presetInfo->setAttribute ("Name", first.getFullPathName());
    presetInfo->setAttribute ("Edited", "1");
    writeFile ("b.xml", *pointing);

    manager.reloadPresets();
    ASSERT_EQ (indexedKeys (manager), keys ({ "a", "b" }));

    EXPECT_TRUE (manager.loadPreset (2));
    EXPECT_EQ (manager.getCurrentPresetIndex(), 1);
    EXPECT_EQ (manager.getCurrentPresetFile(), first);
    EXPECT_FALSE (manager.isEdited());

    // An index that names no preset makes none current.
    EXPECT_FALSE (manager.loadPreset (3));
    EXPECT_EQ (manager.getCurrentPresetIndex(), 0);
    EXPECT_FALSE (manager.loadPreset (-1));
}

// Without the handler the load fails, yet the current index moves to 1. The gain stays at -33 dB,
// and the edited flag set by that change stays too.
TEST_F (PresetsManagerTest, LoadWithoutStateHandlerOnlyMovesTheIndex)
{
    auto& manager = createManager();
    setGain (-3.0f);
    writePreset ("a.xml");
    manager.reloadPresets();

    setGain (-33.0f);
    processor.pluginStateXMLHandler.reset();

    EXPECT_FALSE (manager.loadPreset (1));
    EXPECT_EQ (manager.getCurrentPresetIndex(), 1);
    EXPECT_TRUE (manager.isEdited());
    EXPECT_NEAR (getGain(), -33.0f, 1.0e-3f);

    // Without a handler no file passes the indexing test.
    manager.reloadPresets();
    EXPECT_EQ (manager.getNumPresets(), 0);
}

TEST_F (PresetsManagerTest, AHookMayAskTheManagerOnAnotherThreadWhileAPresetLoads)
{
    // The product's hooks run under the state handler's lock while a preset
    // is applied. One that waits for another thread's call into the manager
    // must not wait for the load itself; the wait is bounded, so a deadlock
    // fails the test instead of hanging it.
    struct HookedProcessor : public PresetTestProcessor
    {
        // Each HookedProcessor makes its non-parameter data manager when it is constructed, before
        // any preset is loaded into it.
        HookedProcessor()                        { createNonParDataManager(); }
        void createNonParDataManager() override  { nonParDataManager = std::make_shared<KVNonParDataManager>(); }

        void nonParamsDataUpdated() override
        {
            if (onValuesRestored != nullptr)
                onValuesRestored();
        }

        std::function<void()> onValuesRestored;
    };

    struct GainListener : public juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override  { onChange(); }

        std::function<void()> onChange;
    };

    // Written from the fixture's processor at its default gain, so the load must bring the hooked
    // processor from -30 dB back to 0 dB.
    writePreset ("a.xml");

    for (const bool fromParameterListener : { false, true })
    {
        const auto* const hook = fromParameterListener ? "a parameter listener" : "nonParamsDataUpdated";
        HookedProcessor hooked;
        hooked.createPresetManager (&hooked, &hooked.valueTreeState);
        auto& manager = *hooked.presetsManager;
        manager.reloadPresets();
        ASSERT_EQ (manager.getNumPresets(), 1);

        auto& hookedGain = *hooked.valueTreeState.getParameter ("OutputGain");
        hookedGain.setValueNotifyingHost (hookedGain.convertTo0to1 (-30.0f));

        // Waited for after the load, never inside the hook, whose thread the
        // load may still need.
        std::vector<std::future<int>> answers;
        int calls = 0, answeredInTime = 0;

        const auto askOnAnotherThread = [&]
        {
            ++calls;
            // A future from std::async blocks in its destructor until the task ends. Keeping each
            // one in answers means none is destroyed inside the hook.
            answers.push_back (std::async (std::launch::async, [&manager] { return manager.getNumPresets(); }));

            // A call that cannot run until the load finishes exceeds the 60 s wait and is not
            // counted as answered in time.
            if (answers.back().wait_for (std::chrono::seconds (60)) == std::future_status::ready)
                ++answeredInTime;
        };

        GainListener listener;
        listener.onChange = askOnAnotherThread;

        if (fromParameterListener)
            hooked.valueTreeState.addParameterListener ("OutputGain", &listener);
        else
            hooked.onValuesRestored = askOnAnotherThread;

        EXPECT_TRUE (manager.loadPreset (1)) << hook;
        // Both hooks are removed before listener and the locals they capture go out of scope at
        // the end of the pass.
        hooked.valueTreeState.removeParameterListener ("OutputGain", &listener);
        hooked.onValuesRestored = nullptr;

        for (auto& answer : answers)
            EXPECT_EQ (answer.get(), 1) << hook;

        EXPECT_GE (calls, 1) << hook << " was never called";
        EXPECT_EQ (answeredInTime, calls) << hook << ": a call into the manager on another thread waited 60 s for the load";
        EXPECT_NEAR (hookedGain.convertFrom0to1 (hookedGain.getValue()), 0.0f, 1.0e-3f) << hook;
    }
}

// b is loaded at index 1. Adding a.xml moves b to index 2, but the current number stays 1, which
// now names a.xml.
TEST_F (PresetsManagerTest, ReloadKeepsTheCurrentNumber)
{
    auto& manager = createManager();
    writePreset ("b.xml");
    manager.reloadPresets();
    ASSERT_TRUE (manager.loadPreset (1));

    writePreset ("a.xml");
    manager.reloadPresets();

    EXPECT_EQ (manager.getCurrentPresetIndex(), 1);
    EXPECT_EQ (manager.getCurrentPresetFile(), presetsFolder().getChildFile ("a.xml"));
}

TEST_F (PresetsManagerTest, SetCurrentPresetFile)
{
    auto& manager = createManager();
    writePreset ("a.xml");
    const auto second = writePreset ("Sub/b.xml");
    manager.reloadPresets();

    // Sub/b sorts after the top-level a, so it sits at index 2.
    manager.setCurrentPresetFile (second, true);
    EXPECT_EQ (manager.getCurrentPresetIndex(), 2);
    EXPECT_TRUE (manager.isEdited());

    // A file outside the index leaves the current preset alone but still sets the flag.
    manager.setCurrentPresetFile (testHome.getChildFile ("elsewhere.xml"), false);
    EXPECT_EQ (manager.getCurrentPresetIndex(), 2);
    EXPECT_FALSE (manager.isEdited());

    manager.setCurrentPresetFile (juce::File(), true);
    EXPECT_EQ (manager.getCurrentPresetIndex(), 2);
    EXPECT_TRUE (manager.isEdited());
}

TEST_F (PresetsManagerTest, AKeyEndsBeforeTheLastXml)
{
    // Only the last .xml is dropped: "a.xml.xml" gives "a.xml", and the folder "b.xml" keeps its
    // name, giving "b.xml/c". The top-level file comes first.
    auto& manager = createManager();
    const auto twice = writePreset ("a.xml.xml");
    const auto inFolder = writePreset ("b.xml/c.xml");
    manager.reloadPresets();
    ASSERT_EQ (indexedKeys (manager), keys ({ "a.xml", "b.xml/c" }));

    for (const auto& [index, file] : { std::pair { 1, twice }, std::pair { 2, inFolder } })
    {
        manager.setCurrentPresetFile (file, false);
        EXPECT_EQ (manager.getCurrentPresetIndex(), index) << file.getFullPathName();
        EXPECT_EQ (manager.getCurrentPresetFile(), file);
    }
}

//==============================================================================
namespace
{
    // Reads LastPresetInfo from the host state blob. It returns a copy, because the parsed state
    // is freed on return, or null when the blob or the element is missing.
    std::unique_ptr<juce::XmlElement> presetInfoOf (KVPluginProcessorBase& processor)
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        auto state = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());

        if (state == nullptr || state->getChildByName ("LastPresetInfo") == nullptr)
            return {};

        return std::make_unique<juce::XmlElement> (*state->getChildByName ("LastPresetInfo"));
    }
}

TEST_F (PresetsManagerTest, HostStateCarriesTheCurrentPreset)
{
    auto& manager = createManager();

    for (const bool editedFlag : { false, true })
    {
        // With no current file, Name is empty and Edited follows the flag passed in.
        manager.setCurrentPresetFile ({}, editedFlag);
        const auto info = presetInfoOf (processor);
        ASSERT_NE (info, nullptr);
        EXPECT_EQ (info->getStringAttribute ("Name"), "");
        EXPECT_EQ (info->getBoolAttribute ("Edited"), editedFlag);
    }

    const auto file = presetsFolder().getChildFile ("Sub/Mine.xml");
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    // Saved into Sub first, so the file exists when it is made current below.
    ASSERT_EQ (manager.savePreset (file, false), KVPresetsManager::saved);

    for (const bool editedFlag : { false, true })
    {
        manager.setCurrentPresetFile (file, editedFlag);
        const auto info = presetInfoOf (processor);
        ASSERT_NE (info, nullptr);
        // The full path is stored, and Edited is written as "1" or "0".
        EXPECT_EQ (info->getStringAttribute ("Name"), file.getFullPathName());
        EXPECT_EQ (info->getStringAttribute ("Edited"), editedFlag ? "1" : "0");
    }
}

TEST_F (PresetsManagerTest, RestoredHostStateSetsTheCurrentPreset)
{
    auto& manager = createManager();
    writePreset ("a.xml");
    writePreset ("b.xml");
    manager.reloadPresets();

    for (const bool editedFlag : { true, false })
    {
        ASSERT_TRUE (manager.loadPreset (2));
        setGain (-18.0f);
        manager.setCurrentPresetFile (presetsFolder().getChildFile ("b.xml"), editedFlag);

        juce::MemoryBlock blob;
        processor.getStateInformation (blob);

        // Index 1, a.xml at 0 dB, is made current so that the restore has to move the index, the
        // gain and the flag back.
        ASSERT_TRUE (manager.loadPreset (1));
        ASSERT_FALSE (manager.isEdited());
        ASSERT_NEAR (getGain(), 0.0f, 1.0e-3f);

        // The parameters change first and mark the preset edited; the stored
        // flag is applied after them.
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (manager.getCurrentPresetIndex(), 2) << editedFlag;
        EXPECT_EQ (manager.isEdited(), editedFlag);
        EXPECT_NEAR (getGain(), -18.0f, 1.0e-3f);
    }
}

TEST_F (PresetsManagerTest, ARestoredStateWithoutEditedLeavesThePresetUnedited)
{
    auto& manager = createManager();
    const auto file = writePreset ("a.xml");
    manager.reloadPresets();

    // A state whose record names a.xml by its full path and has no Edited attribute at all.
    auto state = processor.getPluginStateXMLHandler()->getPluginXMLState();
    auto* presetInfo = state->getChildByName ("LastPresetInfo");
    ASSERT_NE (presetInfo, nullptr);
    presetInfo->setAttribute ("Name", file.getFullPathName());
    presetInfo->removeAttribute ("Edited");

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*state, blob);

    // The restore changes the gain back, which marks the preset edited again
    // before the stored flag is applied.
    setGain (-12.0f);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());

    EXPECT_NEAR (getGain(), 0.0f, 1.0e-3f);
    EXPECT_EQ (manager.getCurrentPresetIndex(), 1);
    EXPECT_FALSE (manager.isEdited());
}

TEST_F (PresetsManagerTest, ParameterChangesMarkThePresetEdited)
{
    auto& manager = createManager();
    ASSERT_FALSE (manager.isEdited());

    setGain (-9.0f);
    EXPECT_TRUE (manager.isEdited());

    // The edited flag is cleared between the two changes, so the second one shows that
    // PolarPattern marks the preset edited as well, not only OutputGain.
    manager.setCurrentPresetFile ({}, false);
    auto& pattern = *processor.valueTreeState.getParameter ("PolarPattern");
    pattern.setValueNotifyingHost (0.5f);
    EXPECT_TRUE (manager.isEdited());
}

//==============================================================================
TEST_F (PresetsManagerTest, HostileFilesAreSkippedAndWellFormedOnesIndexed)
{
    // Every hostile text is built from the valid preset text and must be skipped. Every
    // well-formed one must still be indexed and load back to 0 dB.
    auto& manager = createManager();

    juce::MemoryOutputStream written;
    makePreset()->writeTo (written);
    const auto preset = written.toString().toStdString();
    // Inserted text goes just before the parameters element, inside the state.
    const auto insertAt = preset.find ("<parameters");
    ASSERT_NE (insertAt, std::string::npos);

    const auto inserted = [&] (const std::string& text)   { return preset.substr (0, insertAt) + text + preset.substr (insertAt); };
    const auto declaredLatin1 = [] (std::string text)
    {
        const std::string encoding ("encoding=\"UTF-8\"");
        // Relies on the written declaration naming UTF-8, as the save test shows for written
        // presets.
        return text.replace (text.find (encoding), encoding.size(), "encoding=\"ISO-8859-1\"");
    };
    // Preset files are UTF-8; JUCE's file reader would also take UTF-16.
    const auto utf16 = [] (const std::string& text)
    {
        // The result puts a zero byte after every byte of the text, behind a two-byte prefix.
        std::string result ("\xff\xfe");

        for (const auto c : text)
        {
            result += c;
            result += '\0';
        }

        return result;
    };

    // Gives the requested number of opening a tags followed by as many closing ones; 5000 levels
    // make the deep case.
    const auto nested = [] (size_t levels)
    {
        std::string open, close;

        for (size_t i = 0; i < levels; ++i)
        {
            open += "<a>";
            close += "</a>";
        }

        return open + close;
    };

    const std::pair<const char*, std::string> hostile[] = {
        { "instruction-after-text", inserted ("<Notes>x <?y?>z</Notes>") },
        { "doctype",                "<!DOCTYPE PlugInPreset>" + preset.substr (preset.find ("<PlugInPreset")) },
        { "deep",                   inserted (nested (5000)) },
        { "invalid-utf8",           inserted ("<Notes>\xff</Notes>") },
        { "cut-utf8",               preset + "\xe2\x82" },
        { "char-reference-cut",     inserted ("<Notes>&#x") },
        { "duplicate-attribute",    inserted ("<Notes a=\"1\" a=\"2\"/>") },
        { "utf16",                  utf16 (preset) },
        // Presets are read as UTF-8 whatever they declare.
        { "latin1",                 declaredLatin1 (inserted ("<Notes>caf\xe9 au lait</Notes>")) },
    };

    const std::pair<const char*, std::string> wellFormed[] = {
        { "as-written",     preset },
        { "byte-order-mark", "\xef\xbb\xbf" + preset },
        { "comments",       inserted ("<!-- by hand -->\r\n<Notes>a &amp; b<![CDATA[<c>]]></Notes>") },
        { "non-ascii",      inserted ("<Notes>V\xc3\xa4ristane</Notes>") },
        { "utf8-declared-latin1", declaredLatin1 (inserted ("<Notes>V\xc3\xa4ristane</Notes>")) },
    };

    for (const auto& [name, text] : hostile)
        presetsFolder().getChildFile (juce::String ("hostile-") + name + ".xml").replaceWithData (text.data(), text.size());

    for (const auto& [name, text] : wellFormed)
        presetsFolder().getChildFile (juce::String ("well-formed-") + name + ".xml").replaceWithData (text.data(), text.size());

    testhelpers::runBounded ("indexing the presets", [&] { manager.reloadPresets(); });

    // Only the well-formed files are listed, in name order, and none of the hostile ones appears.
    EXPECT_EQ (indexedKeys (manager), keys ({ "well-formed-as-written", "well-formed-byte-order-mark",
                                              "well-formed-comments", "well-formed-non-ascii",
                                              "well-formed-utf8-declared-latin1" }));

    // Every listed preset loads and brings the gain from -30 dB back to the 0 dB it was written
    // with.
    for (int index = 1; index <= manager.getNumPresets(); ++index)
    {
        setGain (-30.0f);
        EXPECT_TRUE (manager.loadPreset (index)) << index;
        EXPECT_NEAR (getGain(), 0.0f, 1.0e-3f) << index;
    }
}

TEST_F (PresetsManagerTest, OnlyAFullPathInARestoredStateNamesAPreset)
{
    auto& manager = createManager();
    const auto preset = writePreset ("a.xml");
    writePreset ("b.xml");
    manager.reloadPresets();

    // Relative names would resolve against the current folder, here the
    // presets folder itself; "~" names against a home folder.
    struct WorkingFolder
    {
        // Restores the working folder when the test leaves, even through a failed ASSERT.
        ~WorkingFolder()   { before.setAsCurrentWorkingDirectory(); }
        const juce::File before = juce::File::getCurrentWorkingDirectory();
    } restoreWorkingFolder;

    ASSERT_TRUE (presetsFolder().setAsCurrentWorkingDirectory());
    const auto pathFromHome = "~/" + preset.getRelativePathFrom (testHome);

    struct Case { juce::String name; int current; };

    // Only the full path makes a.xml (index 1) current. Every other name leaves index 2 from the
    // load before it, while Edited 1 is applied in every case.
    const Case cases[] = {
        { preset.getFullPathName(),    1 },
        { "a.xml",                     2 },
        { "./a.xml",                   2 },
        { pathFromHome,                2 },
        { "~root/a.xml",               2 },
        { "~",                         2 },
        { "",                          2 },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (manager.loadPreset (2));

        juce::XmlElement state (*processor.getPluginStateXMLHandler()->getPluginXMLState());
        auto* info = state.getChildByName ("LastPresetInfo");
        info->setAttribute ("Name", c.name);
        info->setAttribute ("Edited", "1");

        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (state, blob);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());

        EXPECT_EQ (manager.getCurrentPresetIndex(), c.current) << c.name;
        EXPECT_TRUE (manager.isEdited()) << c.name;
    }
}

//==============================================================================
#if ! JUCE_WINDOWS
namespace
{
    // The path's bytes, for the POSIX calls that take names a juce::String could not hold.
    std::string rawPath (const juce::File& file)  { return file.getFullPathName().toStdString(); }

    /** Writes text under a path below the presets folder given as bytes, which
        a juce::String could not hold; its folders are made first.
    */
    void writeRaw (const std::string& relativePath, const std::string& text)
    {
        const auto path = rawPath (KVPresetsManager::defaultDirectory) + "/" + relativePath;

        // Makes each folder along the path, starting after the leading slash. mkdir failing on
        // folders that already exist is ignored.
        for (auto slash = path.find ('/', 1); slash != std::string::npos; slash = path.find ('/', slash + 1))
            ::mkdir (path.substr (0, slash).c_str(), 0755);

        // The stream is a temporary and closes at the end of the statement.
        std::ofstream (path, std::ios::binary) << text;
    }
}

TEST_F (PresetsManagerTest, NamesThatAreNotUtf8AreSkippedAndTheOthersIndexed)
{
    auto& manager = createManager();
    const auto preset = makePreset()->toString().toStdString();

    struct Case { const char* what; std::string path; bool listed; };

    // Each name is written as raw bytes with the same preset text, and listed marks the names
    // expected in the index.
    const Case cases[] = {
        { "a cut sequence",               "\xe0 la carte.xml",                        false },
        { "a lone continuation byte",     "\x80" + std::string (200, 'a') + ".xml",   false },
        // Beside the folder x, JUCE read this as x/../good.xml.
        { "overlong slashes",             "x\xc0\xaf..\xc0\xafgood.xml",              false },
        { "an overlong NUL",              "nul\xc0\x80.xml",                          false },
        { "a folder of overlong dots",    "\xc0\xae\xc0\xae/up.xml",                  false },
        { "a folder that is not UTF-8",   "bad\xff/inside.xml",                       false },
        { "above U+10FFFF",               "\xf4\x90\x80\x80.xml",                     false },
        // Beside the folder x, JUCE read these as x/y.xml.
        { "a four-byte overlong slash",   "x\xf0\x80\x80\xafy.xml",                    false },
        { "lead byte F8, three more",     "x\xf8\x80\x80\xafy.xml",                    false },
        { "lead byte FC, three more",     "x\xfc\x80\x80\xafy.xml",                    false },
        { "the largest four-byte overlong", "\xf0\x8f\xbf\xbf.xml",                   false },
        { "lead byte F5",                 "\xf5\x80\x80\x80.xml",                     false },
        { "lead byte F6",                 "\xf6\x90\x80\x80.xml",                     false },
        { "lead byte F7",                 "\xf7\xbf\xbf\xbf.xml",                     false },
        { "a five-byte form",             "\xf8\x88\x80\x80\x80.xml",                 false },
        { "lead byte FB, five-byte form", "\xfb\xbf\xbf\xbf\xbf.xml",                 false },
        { "a six-byte form",              "\xfc\x84\x80\x80\x80\x80.xml",             false },
        { "plain",                        "good.xml",                                 true },
        { "in a folder",                  "x/inner.xml",                              true },
        { "two-byte characters",          "caf\xc3\xa9.xml",                          true },
        { "a four-byte character",        "\xf0\x9f\x98\x80.xml",                     true },
        { "a control character",          "tab\there.xml",                            true },
        // As JUCE's strings write a lone surrogate; the kit saves such names.
        { "an encoded surrogate",         "\xed\xa0\x80.xml",                         true },
    };

    for (const auto& c : cases)
        writeRaw (c.path, preset);

    testhelpers::runBounded ("indexing names that are not UTF-8", [&manager] { manager.reloadPresets(); });

    std::vector<juce::String> expected;

    // The expected keys follow the manager's order, with the file inside folder x after all the
    // top-level files.
    for (const auto* path : { "caf\xc3\xa9", "good", "tab\there", "\xed\xa0\x80", "\xf0\x9f\x98\x80", "x/inner" })
        expected.push_back (key (juce::String::fromUTF8 (path)));

    EXPECT_EQ (indexedKeys (manager), expected);

    for (int index = 1; index <= manager.getNumPresets(); ++index)
    {
        setGain (-30.0f);
        EXPECT_TRUE (manager.loadPreset (index)) << index;
        EXPECT_NEAR (getGain(), 0.0f, 1.0e-3f) << index;
        // The current file exists, so each key maps back to the file under its real name.
        EXPECT_TRUE (manager.getCurrentPresetFile().existsAsFile()) << index;
    }
}

namespace
{
    // Each case is indexed on its own beside one good preset. listedAs names the extra key
    // expected, or is null when the case must be skipped.
    class PresetsBesideOtherFiles : public PresetsManagerTest
    {
    protected:
        struct Case
        {
            const char* what;
            std::function<bool()> make;   // false: it could not be made
            const char* listedAs = nullptr;
        };

        /** Indexes each case alone beside one good preset. */
        void indexEach (const std::vector<Case>& cases)
        {
            auto& manager = createManager();

            for (const auto& c : cases)
            {
                // Removed by its bytes through std::filesystem, which also handles the special
                // files and the names JUCE's walk cannot take.
                std::filesystem::remove_all (rawPath (presetsFolder()));
                ASSERT_TRUE (presetsFolder().createDirectory().wasOk());
                writePreset ("good.xml");
                // make() returns false when the file could not be made, and errno then says why.
                ASSERT_TRUE (c.make()) << c.what << " could not be made: " << std::strerror (errno);

                testhelpers::runBounded (juce::String ("indexing beside ") + c.what, [&manager] { manager.reloadPresets(); });

                EXPECT_EQ (indexedKeys (manager), c.listedAs != nullptr ? keys ({ "good", c.listedAs }) : keys ({ "good" })) << c.what;
            }
        }

        // The presets folder's raw path with a trailing separator, for the POSIX calls.
        const std::string folder = rawPath (presetsFolder()) + "/";
    };
}

TEST_F (PresetsBesideOtherFiles, OnlyRegularFilesWithinTheBoundAreRead)
{
    // A preset padded with a comment to the given size.
    const auto presetOfSize = [preset = makePreset()->toString().toStdString()] (size_t size)
    {
        const auto at = preset.rfind ("</PlugInPreset>");
        // The comment markers take 7 bytes, so the result is exactly size bytes long. size must be
        // at least the preset's length plus 7.
        return preset.substr (0, at) + "<!--" + std::string (size - preset.size() - 7, ' ') + "-->" + preset.substr (at);
    };

    // The link targets .fifo and .folder.xml start with a dot and are hidden, so each case tests
    // only the visible name. A file of exactly KVXmlGate::maxTextBytes is listed, and one byte
    // more is not.
    indexEach ({
        { "a FIFO",                       [&] { return ::mkfifo ((folder + "fifo.xml").c_str(), 0644) == 0; } },
        { "a link to a FIFO inside",      [&] { return ::mkfifo ((folder + ".fifo").c_str(), 0644) == 0
                                                    && ::symlink (".fifo", (folder + "fifo-link.xml").c_str()) == 0; } },
        { "a link to /dev/zero",          [&] { return ::symlink ("/dev/zero", (folder + "zero.xml").c_str()) == 0; } },
        { "a folder named *.xml",         [&] { return ::mkdir ((folder + "folder.xml").c_str(), 0755) == 0; } },
        { "a link to a folder *.xml",     [&] { return ::mkdir ((folder + ".folder.xml").c_str(), 0755) == 0
                                                    && ::symlink (".folder.xml", (folder + "folder-link.xml").c_str()) == 0; } },
        { "a file just over the bound",   [&] { writeRaw ("large.xml", presetOfSize (KVXmlGate::maxTextBytes + 1)); return true; } },
        { "a file at the bound",          [&] { writeRaw ("large.xml", presetOfSize (KVXmlGate::maxTextBytes)); return true; }, "large" },
    });
}

TEST_F (PresetsBesideOtherFiles, DevicesAreNeverRead)
{
    // Making a device takes a privilege (root, or CAP_MKNOD).
    const auto makesDevice = [this] (const std::string& name)
    {
        return ::mknod ((folder + name).c_str(), S_IFCHR | 0644, ::makedev (1, 5)) == 0;
    };

    ASSERT_TRUE (presetsFolder().createDirectory().wasOk());

    // The hidden probe shows whether devices can be made here at all, so that lacking the
    // privilege skips the test instead of failing its cases.
    if (! makesDevice (".probe"))
        GTEST_SKIP() << "no device can be made here (" << std::strerror (errno) << "); run as root to test them";

    indexEach ({
        { "a character device",           [&] { return makesDevice ("zero.xml"); } },
        { "a link to a device inside",    [&] { return makesDevice (".zero") && ::symlink (".zero", (folder + "zero-link.xml").c_str()) == 0; } },
    });
}
#endif
