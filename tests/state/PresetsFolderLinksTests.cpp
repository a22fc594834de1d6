#include "ProcessorTestHelpers.h"
#include "BoundedRun.h"
#include "KVPluginStateXML.h"
#include "KVPresetsManager.h"
#include "StateTestProcessors.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

using testhelpers::ProcessorWithPresets;

namespace
{
    const juce::File& presetsFolder()  { return KVPresetsManager::defaultDirectory; }

    class PresetsFolderLinks : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            outside = presetsFolder().getParentDirectory().getChildFile ("Elsewhere");

            for (const auto& folder : { presetsFolder(), outside, sibling })
            {
                folder.deleteRecursively();
                ASSERT_TRUE (folder.createDirectory().wasOk());
            }
        }

        void TearDown() override
        {
            processor.reset();

            for (const auto& folder : { presetsFolder(), outside, sibling })
                folder.deleteRecursively();
        }

        void writePreset (const juce::File& file)
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            auto preset = std::make_unique<juce::XmlElement> ("PlugInPreset");
            preset->addChildElement (processor->getPluginStateXMLHandler()->getPluginXMLState().release());
            ASSERT_TRUE (preset->writeTo (file));
        }

        static void link (const juce::File& linkFile, const juce::File& target)
        {
            ASSERT_TRUE (target.createSymbolicLink (linkFile, true)) << linkFile.getFullPathName();
        }

        std::vector<juce::String> reloadedKeys()
        {
            auto& manager = *processor->presetsManager;
            testhelpers::runBounded ("indexing the presets", [&] { manager.reloadPresets(); });

            std::vector<juce::String> keys;

            for (int i = 1; i <= manager.getNumPresets(); ++i)
                keys.push_back (manager.getPresetPath (i).replace (juce::File::getSeparatorString(), "/"));

            std::sort (keys.begin(), keys.end());
            return keys;
        }

        std::unique_ptr<ProcessorWithPresets> processor = std::make_unique<ProcessorWithPresets>();
        juce::File outside;
        // Its path starts with the presets folder's, yet it lies outside.
        const juce::File sibling = presetsFolder().getSiblingFile (presetsFolder().getFileName() + "2");
    };
}

#if ! JUCE_WINDOWS
TEST_F (PresetsFolderLinks, LinksOutOfTheFolderOrRoundInALoopAreNotFollowed)
{
    writePreset (presetsFolder().getChildFile ("Top.xml"));
    writePreset (presetsFolder().getChildFile ("A/One.xml"));
    writePreset (presetsFolder().getChildFile ("B/Two.xml"));
    writePreset (outside.getChildFile ("Far.xml"));
    writePreset (outside.getChildFile ("Sub/Farther.xml"));

    // Two loops: one back to the presets folder, one between its sub-folders.
    link (presetsFolder().getChildFile ("A/Loop"), presetsFolder());
    link (presetsFolder().getChildFile ("B/Loop"), presetsFolder().getChildFile ("A"));
    link (presetsFolder().getChildFile ("A/Back"), presetsFolder().getChildFile ("B"));
    // Out of the folder, as a folder and as a file.
    link (presetsFolder().getChildFile ("Out"), outside);
    link (presetsFolder().getChildFile ("Far.xml"), outside.getChildFile ("Far.xml"));
    // A link to itself, and one to nothing.
    link (presetsFolder().getChildFile ("Self.xml"), presetsFolder().getChildFile ("Self.xml"));
    link (presetsFolder().getChildFile ("Gone.xml"), presetsFolder().getChildFile ("Missing.xml"));
    // Beside it, in a folder whose name starts with the presets folder's.
    writePreset (sibling.getChildFile ("Near.xml"));
    link (presetsFolder().getChildFile ("Near.xml"), sibling.getChildFile ("Near.xml"));
    link (presetsFolder().getChildFile ("Beside"), sibling);
    // A file link that stays inside is an ordinary preset.
    link (presetsFolder().getChildFile ("Alias.xml"), presetsFolder().getChildFile ("A/One.xml"));

    const std::vector<juce::String> expected { "A/One", "Alias", "B/Two", "Top" };
    EXPECT_EQ (reloadedKeys(), expected);
}

TEST_F (PresetsFolderLinks, APresetsFolderReachedThroughALinkIsIndexed)
{
    // The documents folder itself may be a link; what lies below it counts.
    writePreset (outside.getChildFile ("Real/One.xml"));
    presetsFolder().deleteRecursively();
    link (presetsFolder(), outside.getChildFile ("Real"));

    // File links inside it, by its real path and through the link: both
    // resolve inside the resolved folder.
    link (outside.getChildFile ("Real/Alias.xml"), outside.getChildFile ("Real/One.xml"));
    link (outside.getChildFile ("Real/Via.xml"), presetsFolder().getChildFile ("One.xml"));

    const std::vector<juce::String> expected { "Alias", "One", "Via" };
    EXPECT_EQ (reloadedKeys(), expected);
}

TEST_F (PresetsFolderLinks, ALinkSwitchedWhileIndexingNeverLeadsOutside)
{
    // The link points inside and outside in turn, each switch one rename;
    // whatever the index lists under its name must be the inside preset.
    testhelpers::setParameter (*processor, "OutputGain", -6.0f);
    writePreset (presetsFolder().getChildFile (".Inside.xml"));
    testhelpers::setParameter (*processor, "OutputGain", -30.0f);
    writePreset (outside.getChildFile ("Far.xml"));

    const auto switched = presetsFolder().getChildFile ("Switched.xml");
    const auto pending = presetsFolder().getChildFile (".pending");
    link (switched, presetsFolder().getChildFile (".Inside.xml"));

    std::atomic<bool> stop { false };
    std::thread switcher ([&]
    {
        for (int i = 0; ! stop; ++i)
        {
            const auto target = i % 2 == 0 ? outside.getChildFile ("Far.xml") : presetsFolder().getChildFile (".Inside.xml");
            pending.deleteFile();

            if (target.createSymbolicLink (pending, false))
                std::rename (pending.getFullPathName().toRawUTF8(), switched.getFullPathName().toRawUTF8());
        }
    });

    int listed = 0;

    for (int round = 0; round < 300 && ! HasFailure(); ++round)
    {
        if (reloadedKeys().empty())
            continue;

        ++listed;
        auto& manager = *processor->presetsManager;
        testhelpers::setParameter (*processor, "OutputGain", 0.0f);
        ASSERT_TRUE (manager.loadPreset (1));
        EXPECT_NEAR (testhelpers::getParameter (*processor, "OutputGain"), -6.0f, 1.0e-3f) << "round " << round;
    }

    stop = true;
    switcher.join();
    std::printf ("the switched link was listed in %d of 300 rounds\n", listed);
}
#endif
