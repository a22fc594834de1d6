#include "ProcessorTestHelpers.h"
#include "BoundedRun.h"
#include "KVPluginStateXML.h"
#include "KVPresetsManager.h"
#include "StateTestProcessors.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#if JUCE_LINUX
 #include <fcntl.h>
 #include <stdio.h>
#endif

using testhelpers::ProcessorWithPresets;

namespace
{
    const juce::File& presetsFolder()  { return KVPresetsManager::defaultDirectory; }

    /** Makes a change over and over on a thread of its own until stopped; a
        destroyed one stops first, so every way out of a test joins the
        thread. What the thread sees is counted, never asserted there.
    */
    class Changer
    {
    public:
        explicit Changer (std::function<bool()> change)
            : thread ([this, change = std::move (change)]
                      {
                          while (! stopped)
                              ++(change() ? made : failed);
                      })
        {
        }

        ~Changer()  { stop(); }

        void stop()
        {
            stopped = true;

            if (thread.joinable())
                thread.join();
        }

        int numMade() const    { return made; }
        int numFailed() const  { return failed; }

    private:
        std::atomic<bool> stopped { false };
        std::atomic<int> made { 0 }, failed { 0 };
        std::thread thread; // last, so that it starts once the rest exists
    };

    /** What the index made of a file that a changer switches between inside
        and outside the presets folder.
    */
    struct Outcomes
    {
        int rounds = 0, listed = 0, notListed = 0, outsideLoaded = 0;
    };

    std::ostream& operator<< (std::ostream& stream, const Outcomes& o)
    {
        return stream << "in " << o.rounds << " rounds listed " << o.listed << " times (the outside preset loaded "
                      << o.outsideLoaded << " times), not listed " << o.notListed << " times";
    }

    constexpr float insideGain = -6.0f, outsideGain = -30.0f;

    // Changes made while the index ran, at the least: about one a round is
    // usual, more for an exchange.
    constexpr int minChanges = 100;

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

        /** Indexes and loads until both outcomes, listed and not, were
            seen, and at least minRounds times, at most maxRounds. Whenever
            the index lists the key, the preset it loads must be the inside one.
        */
        Outcomes indexWhileChanging (const juce::String& key)
        {
            constexpr int minRounds = 300, maxRounds = 5000;
            Outcomes o;
            auto& manager = *processor->presetsManager;

            while (o.rounds < maxRounds && (o.rounds < minRounds || o.listed == 0 || o.notListed == 0))
            {
                ++o.rounds;
                const auto keys = reloadedKeys();

                if (keys.empty())
                {
                    ++o.notListed;
                    continue;
                }

                EXPECT_EQ (keys, std::vector<juce::String> { key });
                ++o.listed;
                testhelpers::setParameter (*processor, "OutputGain", 0.0f);
                EXPECT_TRUE (manager.loadPreset (1));
                const auto gain = testhelpers::getParameter (*processor, "OutputGain");

                if (std::abs (gain - outsideGain) < 1.0e-3f)
                    ++o.outsideLoaded;
                else
                    EXPECT_NEAR (gain, insideGain, 1.0e-3f) << "round " << o.rounds;

                if (HasFailure())
                    break;
            }

            return o;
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
    testhelpers::setParameter (*processor, "OutputGain", insideGain);
    writePreset (presetsFolder().getChildFile (".Inside.xml"));
    testhelpers::setParameter (*processor, "OutputGain", outsideGain);
    writePreset (outside.getChildFile ("Far.xml"));

    const auto switched = presetsFolder().getChildFile ("Switched.xml");
    const auto pending = presetsFolder().getChildFile (".pending");
    link (switched, presetsFolder().getChildFile (".Inside.xml"));

    int switches = 0;
    Changer switcher ([&]
    {
        const auto target = switches++ % 2 == 0 ? outside.getChildFile ("Far.xml") : presetsFolder().getChildFile (".Inside.xml");
        pending.deleteFile();

        return target.createSymbolicLink (pending, false)
               && std::rename (pending.getFullPathName().toRawUTF8(), switched.getFullPathName().toRawUTF8()) == 0;
    });

    const auto outcomes = indexWhileChanging ("Switched");
    switcher.stop();
    std::printf ("the link switched %d times: %s\n", switcher.numMade(), testing::PrintToString (outcomes).c_str());

    EXPECT_EQ (outcomes.outsideLoaded, 0) << outcomes;
    // Both states were seen while the link switched, or nothing was tested.
    EXPECT_GT (outcomes.listed, 0) << outcomes;
    EXPECT_GT (outcomes.notListed, 0) << outcomes;
    EXPECT_GE (switcher.numMade(), minChanges) << switcher.numFailed() << " switches failed";
}

#if JUCE_LINUX
TEST_F (PresetsFolderLinks, AFolderOrFileExchangedForALinkWhileIndexingNeverLeadsOutside)
{
    // A real folder or file and a link to an outside one trade places, each
    // time in one atomic exchange, while the index lists and reads: what it
    // saw as real may be the link by the time it opens it.
    struct Case
    {
        const char* what;
        const char* insidePreset;   // below the presets folder
        const char* exchanged;      // the part of it that trades places with the link
        const char* outsideTarget;  // below the outside folder
        const char* key;
    };

    const Case cases[] = {
        { "a sub-folder", "Sub/x.xml",   "Sub",         "",      "Sub/x" },
        { "a preset file", "Swapped.xml", "Swapped.xml", "x.xml", "Swapped" },
    };

    for (const auto& c : cases)
    {
        SetUp();
        ASSERT_FALSE (HasFatalFailure());
        testhelpers::setParameter (*processor, "OutputGain", insideGain);
        writePreset (presetsFolder().getChildFile (c.insidePreset));
        testhelpers::setParameter (*processor, "OutputGain", outsideGain);
        writePreset (outside.getChildFile ("x.xml"));

        const auto real = presetsFolder().getChildFile (c.exchanged).getFullPathName();
        const auto parked = presetsFolder().getChildFile (".link").getFullPathName();
        link (juce::File (parked), c.outsideTarget[0] != 0 ? outside.getChildFile (c.outsideTarget) : outside);

        const auto exchange = [&]
        {
            return ::renameat2 (AT_FDCWD, real.toRawUTF8(), AT_FDCWD, parked.toRawUTF8(), RENAME_EXCHANGE) == 0;
        };

        if (! exchange() || ! exchange())
            GTEST_SKIP() << "this file system cannot exchange two names: " << std::strerror (errno);

        Changer exchanger (exchange);
        const auto outcomes = indexWhileChanging (c.key);
        exchanger.stop();
        std::printf ("%s exchanged %d times: %s\n", c.what, exchanger.numMade(), testing::PrintToString (outcomes).c_str());

        EXPECT_EQ (outcomes.outsideLoaded, 0) << c.what << ": " << outcomes;
        EXPECT_GT (outcomes.listed, 0) << c.what << ": " << outcomes;
        EXPECT_GT (outcomes.notListed, 0) << c.what << ": " << outcomes;
        EXPECT_GE (exchanger.numMade(), minChanges) << c.what << ": " << exchanger.numFailed() << " exchanges failed";

        if (HasFailure())
            return;
    }
}
#endif
#endif
