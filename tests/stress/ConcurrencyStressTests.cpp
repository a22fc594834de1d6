// Runs the processor as a host does, with every thread at once: an audio
// thread, a host thread automating all parameters, a thread saving and
// restoring the state, the message thread running an open editor and, in the
// second case, a thread loading and saving presets; a third case has one
// thread saving while another restores states that differ in every value,
// non-parameter data included; a fourth has two threads of the product's
// setting non-parameter values while states are saved and restored. Built
// with -fsanitize=thread it looks for data races; in every build it checks
// what the threads can see of each other.
//
// Run time per case: --seconds=<s> on the command line, else the
// VARISTANE_STRESS_SECONDS environment variable, else one second.

#include "KVPresetsManager.h"
#include "KVXmlGate.h"
#include "MessageLoop.h"
#include "VaristanePluginEditor.h"
#include "VaristanePluginProcessor.h"

#if VARISTANE_STRESS_COUNTS_ALLOCATIONS
 #include "RealtimeCounting.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <thread>
#include <vector>

namespace
{
    double runSeconds = 1.0;

    constexpr double sampleRate = 48000.0;
    constexpr int maximumBlockSize = 512;

    // Runs the message loop until the condition holds or the time is up.
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        return testloop::pumpUntil (condition, timeoutMs);
    }

    //==============================================================================
    /** Lets the main thread stop the writing threads at a point between two of
        their operations, so that it can compare what the editor shows with
        what the processor holds.
    */
    class PauseGate
    {
    public:
        /** The number of threads that pass the gate; set before they start. */
        void expectWriters (int count) { numWriters = count; }

        /** Called by a writer between operations. */
        void passIfOpen()
        {
            if (! closed.load())
                return;

            ++waiting;

            while (closed.load() && ! finished.load())
                std::this_thread::yield();

            --waiting;
        }

        /** Stops the writers; returns once all of them wait (or have ended). */
        bool close()
        {
            closed = true;
            return pumpUntil ([this] { return waiting.load() == numWriters || finished.load(); });
        }

        void open()             { closed = false; }
        void finish()           { finished = true; }
        bool isFinished() const { return finished.load(); }

    private:
        int numWriters = 0;
        std::atomic<bool> closed { false }, finished { false };
        std::atomic<int> waiting { 0 };
    };

    struct Tally
    {
        std::atomic<long> blocks { 0 }, samples { 0 }, nonFiniteSamples { 0 };
        std::atomic<long> audioAllocations { 0 }, audioLocks { 0 };
        std::atomic<long> gestures { 0 }, parameterChanges { 0 };
        std::atomic<long> stateSaves { 0 }, stateRestores { 0 };
        std::atomic<long> presetSaves { 0 }, presetLoads { 0 };
        long editorChecks = 0;
    };

    // The step button updatePatterByValue turns on for a value, or -1.
    int matchingStep (float value)
    {
        for (int k = 0; k < VaristaneAudioProcessorEditor::numStepButtons; ++k)
            if (std::abs (value - (float) k * 0.125f) < 0.005f)
                return k;

        return -1;
    }

    /** The product with non-parameter data, as a product of the kit may
        have: values of any length, restored with the rest of the state.
    */
    struct StressProcessor : public VaristaneAudioProcessor
    {
        StressProcessor()   { createNonParDataManager(); }

        void createNonParDataManager() override
        {
            nonParDataManager = std::make_shared<KVNonParDataManager>();

            for (const auto* key : { "colour", "label", "notes", "zoom" })
                nonParDataManager->nonParValues[juce::Identifier (key)] = juce::String();
        }
    };

    juce::MemoryBlock saveState (juce::AudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    //==============================================================================
    class ConcurrencyStress : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_EQ (processor.getTotalNumInputChannels(), 2);
            ASSERT_EQ (processor.getTotalNumOutputChannels(), 2);
            processor.prepareToPlay (sampleRate, maximumBlockSize);
        }

        /** Half of the pattern values land on the step buttons' values, so a
            stale display usually shows on the buttons as well as on the plot.
        */
        static float randomNormalised (int parameterIndex, std::mt19937& random)
        {
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);

            if (parameterIndex == 0)
                return random() % 2 == 0 ? 0.0f : 1.0f;

            if (parameterIndex == 1 && random() % 2 == 0)
                return (float) (random() % 9) * 0.125f;

            return unit (random);
        }

        void audioThread()
        {
            std::mt19937 random (1);
            std::uniform_int_distribution<int> blockLength (1, maximumBlockSize);
            std::uniform_real_distribution<float> sample (-1.0f, 1.0f);

            juce::AudioBuffer<float> buffer (2, maximumBlockSize);
            juce::MidiBuffer midi;

            while (! gate.isFinished())
            {
                const auto length = blockLength (random);
                buffer.setSize (2, length, false, false, true);

                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < length; ++i)
                        buffer.setSample (channel, i, sample (random));

               #if VARISTANE_STRESS_COUNTS_ALLOCATIONS
                realtimecounting::Scope counting;
               #endif

                processor.processBlock (buffer, midi);

               #if VARISTANE_STRESS_COUNTS_ALLOCATIONS
                counting.stop();
                const auto counts = counting.result();
                tally.audioAllocations += counts.allocations + counts.frees;
                tally.audioLocks += counts.locks;
               #endif

                long nonFinite = 0;

                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < length; ++i)
                        if (! std::isfinite (buffer.getSample (channel, i)))
                            ++nonFinite;

                tally.nonFiniteSamples += nonFinite;
                tally.samples += length;
                ++tally.blocks;
            }
        }

        void hostThread()
        {
            std::mt19937 random (2);
            auto& parameters = processor.getParameters();

            while (! gate.isFinished())
            {
                gate.passIfOpen();

                const auto index = (int) (random() % (unsigned) parameters.size());
                auto* parameter = parameters[index];
                const auto changes = 1 + (int) (random() % 4);

                parameter->beginChangeGesture();

                for (int i = 0; i < changes; ++i)
                    parameter->setValueNotifyingHost (randomNormalised (index, random));

                parameter->endChangeGesture();

                ++tally.gestures;
                tally.parameterChanges += changes;
            }
        }

        void stateThread()
        {
            std::mt19937 random (3);
            std::vector<juce::MemoryBlock> saved;

            while (! gate.isFinished())
            {
                gate.passIfOpen();

                juce::MemoryBlock block;
                processor.getStateInformation (block);
                ++tally.stateSaves;

                if (saved.size() < 8)
                    saved.push_back (block);
                else
                    saved[random() % saved.size()] = block;

                const auto& restore = saved[random() % saved.size()];
                processor.setStateInformation (restore.getData(), (int) restore.getSize());
                ++tally.stateRestores;
            }
        }

        void presetThread()
        {
            std::mt19937 random (4);
            auto& manager = *processor.presetsManager;

            while (! gate.isFinished())
            {
                gate.passIfOpen();

                if (random() % 3 == 0 || manager.getNumPresets() == 0)
                {
                    const auto name = "Stress " + juce::String ((int) (random() % 4)) + ".xml";
                    manager.savePreset (KVPresetsManager::defaultDirectory.getChildFile (name), true);
                    ++tally.presetSaves;
                }
                else
                {
                    manager.loadPreset (1 + (int) (random() % (unsigned) manager.getNumPresets()));
                    ++tally.presetLoads;
                }
            }
        }

        /** Restores states chosen at random until the run finishes. */
        void restoreAtRandom (const std::vector<juce::MemoryBlock>& states, unsigned seed, std::atomic<long>& restores)
        {
            std::mt19937 random (seed);

            while (! gate.isFinished())
            {
                const auto& state = states[random() % states.size()];
                processor.setStateInformation (state.getData(), (int) state.getSize());
                ++restores;
            }
        }

        /** Lets the threads run for the run time, then ends the run and joins them. */
        void runThenJoin (std::initializer_list<std::thread*> threads)
        {
            const auto end = juce::Time::getMillisecondCounterHiRes() + runSeconds * 1000.0;

            while (juce::Time::getMillisecondCounterHiRes() < end)
                std::this_thread::yield();

            gate.finish();

            for (auto* thread : threads)
                thread->join();
        }

        /** With the writers stopped, the editor's next tick must show exactly
            the pattern the processor holds: on the plot and on the buttons.
            A flag that could be seen (and cleared) before its value would
            leave an older pattern on screen for good.
        */
        void checkEditorShowsProcessorPattern (VaristaneAudioProcessorEditor& editor, PatternView& reference)
        {
            ASSERT_TRUE (pumpUntil ([this] { return ! processor.patternChanged.load(); }))
                << "the editor's timer did not take the pattern flag";

            const auto value = processor.patternValue.load();
            ASSERT_TRUE (value >= 0.0f && value <= 1.0f) << value;
            ASSERT_EQ (value * 128.0f, std::round (value * 128.0f)) << value;

            const auto match = matchingStep (value);

            for (int k = 0; k < VaristaneAudioProcessorEditor::numStepButtons; ++k)
            {
                const auto& button = editor.stepButtons[(size_t) k];
                ASSERT_EQ (button.getToggleState(), k == match) << "button " << k << ", pattern " << value;
                ASSERT_EQ (button.isEnabled(), k != match) << "button " << k << ", pattern " << value;
            }

            reference.setValue (value);
            const auto shown = editor.patternView.createComponentSnapshot (editor.patternView.getLocalBounds(), true, 1.0f);
            const auto expected = reference.createComponentSnapshot (reference.getLocalBounds(), true, 1.0f);

            for (int y = 0; y < shown.getHeight(); ++y)
                for (int x = 0; x < shown.getWidth(); ++x)
                    ASSERT_EQ (shown.getPixelAt (x, y).getARGB(), expected.getPixelAt (x, y).getARGB())
                        << "the plot does not show the pattern " << value << " at (" << x << ", " << y << ")";

            ++tally.editorChecks;
        }

        void run (bool withPresets)
        {
            // The audio thread writes no pattern and never waits at the gate.
            gate.expectWriters (withPresets ? 3 : 2);

            std::vector<std::thread> threads;
            threads.emplace_back ([this] { audioThread(); });
            threads.emplace_back ([this] { hostThread(); });
            threads.emplace_back ([this] { stateThread(); });

            if (withPresets)
                threads.emplace_back ([this] { presetThread(); });

            {
                VaristaneAudioProcessorEditor editor (processor);

                PatternView reference;
                reference.setLookAndFeel (&editor.mainLookAndFeel);
                reference.setBounds (editor.patternView.getBounds());

                const auto end = juce::Time::getMillisecondCounterHiRes() + runSeconds * 1000.0;

                while (juce::Time::getMillisecondCounterHiRes() < end && ! HasFatalFailure())
                {
                    const auto checkAt = juce::Time::getMillisecondCounterHiRes() + 50.0;
                    pumpUntil ([checkAt] { return juce::Time::getMillisecondCounterHiRes() >= checkAt; });

                    if (! gate.close())
                    {
                        ADD_FAILURE() << "the writing threads did not stop";
                        break;
                    }

                    checkEditorShowsProcessorPattern (editor, reference);
                    gate.open();
                }

                gate.finish();

                for (auto& thread : threads)
                    thread.join();

                if (! HasFatalFailure())
                    checkEditorShowsProcessorPattern (editor, reference);

                reference.setLookAndFeel (nullptr);
            }

            std::cout << "[ stress   ] " << runSeconds << " s: audio " << tally.blocks << " blocks (" << tally.samples
                      << " samples); host " << tally.gestures << " gestures, " << tally.parameterChanges
                      << " changes; state " << tally.stateSaves << " saves, " << tally.stateRestores << " restores";

            if (withPresets)
                std::cout << "; presets " << tally.presetSaves << " saves, " << tally.presetLoads << " loads";

            std::cout << "; editor " << tally.editorChecks << " checks" << std::endl;

            EXPECT_EQ (tally.nonFiniteSamples.load(), 0);
            EXPECT_GT (tally.blocks.load(), 0);
            EXPECT_GT (tally.gestures.load(), 0);
            EXPECT_GT (tally.stateRestores.load(), 0);

           #if VARISTANE_STRESS_COUNTS_ALLOCATIONS
            EXPECT_EQ (tally.audioAllocations.load(), 0) << "the audio thread allocated or freed memory";
            EXPECT_EQ (tally.audioLocks.load(), 0) << "the audio thread took a lock";
           #endif

            if (withPresets)
            {
                EXPECT_GT (tally.presetSaves.load() + tally.presetLoads.load(), 0);
            }
        }

        StressProcessor processor;
        PauseGate gate;
        Tally tally;
    };

    class ConcurrencyStressWithPresets : public ConcurrencyStress
    {
    protected:
        void SetUp() override
        {
            // The build points HOME into the build tree for this program.
            const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
            ASSERT_TRUE (KVPresetsManager::defaultDirectory.isAChildOf (home));
            KVPresetsManager::defaultDirectory.deleteRecursively();

            ConcurrencyStress::SetUp();
            processor.createPresetManager (&processor, &processor.valueTreeState);
            ASSERT_NE (processor.presetsManager, nullptr);
        }

        void TearDown() override
        {
            processor.presetsManager.reset();
            KVPresetsManager::defaultDirectory.deleteRecursively();
        }
    };
}

TEST_F (ConcurrencyStress, AudioHostStateAndEditorThreads)
{
    run (false);
}

TEST_F (ConcurrencyStressWithPresets, AudioHostStatePresetsAndEditorThreads)
{
    run (true);
}

// A host may save on one thread while it restores on another. Every saved
// state must be one of the states written, whole: a save that sees half a
// restore, or values being replaced, would mix two of them or worse.
TEST_F (ConcurrencyStress, SavesWhileAnotherThreadRestoresSeeWholeStates)
{
    // Values of very different lengths, so that a value being replaced is
    // also being reallocated.
    std::vector<juce::MemoryBlock> written { saveState (processor) };

    for (int i = 0; i < 8; ++i)
    {
        StressProcessor source;
        std::mt19937 random ((unsigned) (20 + i));
        auto& parameters = source.getParameters();

        for (int p = 0; p < parameters.size(); ++p)
            parameters[p]->setValueNotifyingHost (randomNormalised (p, random));

        int length = 1 + 2 * i * i * i;

        for (const auto& entry : std::vector<juce::Identifier> { "colour", "label", "notes", "zoom" })
        {
            source.nonParDataManager->setNonParValue (entry, juce::String::repeatedString (juce::String (i) + "<&", length));
            length = 1 + (length * 5) % 1001;
        }

        written.push_back (saveState (source));
    }

    const auto isWritten = [&written] (const juce::MemoryBlock& state)
    {
        return std::find (written.begin(), written.end(), state) != written.end();
    };

    for (size_t i = 0; i < written.size(); ++i)
    {
        const auto& state = written[i];
        ASSERT_EQ (std::count (written.begin(), written.end(), state), 1) << "state " << i << " is written twice";

        StressProcessor reopened;
        reopened.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_EQ (saveState (reopened), state) << "a written state does not restore to itself";
    }

    std::atomic<long> saves { 0 }, restores { 0 }, strangers { 0 };
    juce::MemoryBlock firstStranger, lastSaved;

    std::thread audio ([this] { audioThread(); });

    std::thread restorer ([&] { restoreAtRandom (written, 5u, restores); });

    std::thread saver ([&]
    {
        while (! gate.isFinished())
        {
            auto saved = saveState (processor);
            ++saves;

            if (! isWritten (saved) && strangers++ == 0)
                firstStranger = saved;

            lastSaved = std::move (saved);
        }
    });

    runThenJoin ({ &audio, &restorer, &saver });

    std::cout << "[ stress   ] " << runSeconds << " s: " << saves << " saves, " << restores << " restores" << std::endl;

    EXPECT_GT (saves.load(), 0);
    EXPECT_GT (restores.load(), 0);
    EXPECT_EQ (strangers.load(), 0) << "saves that are none of the written states, the first:\n"
                                    << juce::String::fromUTF8 (static_cast<const char*> (firstStranger.getData()) + 8,
                                                               juce::jmax (0, (int) firstStranger.getSize() - 9));

    StressProcessor reopened;
    reopened.setStateInformation (lastSaved.getData(), (int) lastSaved.getSize());
    EXPECT_EQ (saveState (reopened), lastSaved) << "the last saved state does not restore to itself";

   #if VARISTANE_STRESS_COUNTS_ALLOCATIONS
    EXPECT_EQ (tally.audioAllocations.load(), 0) << "the audio thread allocated or freed memory";
    EXPECT_EQ (tally.audioLocks.load(), 0) << "the audio thread took a lock";
   #endif
}

// A product may set its values on threads of its own while the host saves
// and restores: through setNonParValue, which takes valuesLock, or holding
// valuesLock while it changes the map itself, keys added and removed. Saves
// and restores must see the map whole.
TEST_F (ConcurrencyStress, NonParameterValuesSetWhileStatesAreSavedAndRestored)
{
    std::vector<juce::MemoryBlock> written;

    for (int i = 0; i < 4; ++i)
    {
        StressProcessor source;

        for (const auto& entry : std::vector<juce::Identifier> { "colour", "label", "notes", "zoom" })
            source.nonParDataManager->setNonParValue (entry, juce::String::repeatedString ("&" + juce::String (i), 1 + 300 * i));

        written.push_back (saveState (source));
    }

    // The product's own keys, then keys it adds and removes.
    std::vector<juce::Identifier> keys { "colour", "label", "notes", "zoom" };

    for (int i = 0; i < 16; ++i)
        keys.emplace_back ("added" + juce::String (i));

    std::atomic<long> saves { 0 }, restores { 0 }, sets { 0 }, unreadable { 0 };

    std::thread restorer ([&] { restoreAtRandom (written, 6u, restores); });

    std::thread saver ([&]
    {
        while (! gate.isFinished())
        {
            const auto saved = saveState (processor);
            ++saves;

            if (saved.getSize() < 9 || KVXmlGate::parseStateBlob (saved.getData(), (int) saved.getSize()) == nullptr)
                ++unreadable;
        }
    });

    const auto setValues = [&] (unsigned seed)
    {
        std::mt19937 random (seed);
        auto& manager = *processor.nonParDataManager;

        while (! gate.isFinished())
        {
            // Lengths far apart, so that a value replaced is reallocated.
            const auto value = juce::String::repeatedString ("<&", 1 + (int) (random() % 1000));
            const auto& key = keys[random() % keys.size()];

            switch (random() % 3)
            {
                case 0:
                    manager.setNonParValue (key, value);
                    break;

                case 1:
                {
                    const juce::ScopedLock lock (manager.valuesLock);
                    manager.nonParValues[key] = value;
                    break;
                }

                default:
                {
                    const juce::ScopedLock lock (manager.valuesLock);

                    if (key.toString().startsWith ("added"))
                        manager.nonParValues.erase (key);

                    break;
                }
            }

            ++sets;
        }
    };

    // Two setters, as a product may set values on the message thread and on one of its own.
    std::thread setter ([&] { setValues (7); });
    std::thread otherSetter ([&] { setValues (8); });

    runThenJoin ({ &restorer, &saver, &setter, &otherSetter });

    std::cout << "[ stress   ] " << runSeconds << " s: " << saves << " saves, " << restores << " restores, "
              << sets << " values set" << std::endl;

    EXPECT_GT (saves.load(), 0);
    EXPECT_GT (restores.load(), 0);
    EXPECT_GT (sets.load(), 0);
    EXPECT_EQ (unreadable.load(), 0) << "saves that do not read back";
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    if (const auto* seconds = std::getenv ("VARISTANE_STRESS_SECONDS"))
        runSeconds = std::atof (seconds);

    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]).startsWith ("--seconds="))
            runSeconds = juce::String (argv[i]).fromFirstOccurrenceOf ("=", false, false).getDoubleValue();

    if (! (runSeconds > 0.0))
        runSeconds = 1.0;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
