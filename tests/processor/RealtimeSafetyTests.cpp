// Proves that the audio path and the parameter callback allocate, free and
// lock nothing, counted on the threads that run them.

#include "ProcessorTestHelpers.h"
#include "RealtimeCounting.h"

#include <atomic>
#include <thread>

namespace
{
    using CountingScope = realtimecounting::Scope;

    using testhelpers::blockSize;
    using testhelpers::constantBuffer;
    using testhelpers::sampleRate;

    // Prepares the processor as a host would and holds the buffers and parameter pointers. All of
    // these are built before any CountingScope starts, so their allocations are never counted.
    struct Fixture : public ::testing::Test
    {
        Fixture()
        {
            testhelpers::prepareAsHost (processor);
            // 2048 samples is more than any size processSome asks for (the largest is 3 × 512 + 17
            // = 1553), so the later resizes never need new storage.
            buffer = constantBuffer (4 * blockSize, 0.5f, -0.25f);
        }

        void processSome (int numSamples)
        {
            // The last argument, avoidReallocating, keeps the existing storage when the sample
            // count changes within its capacity. Old content is neither kept nor cleared.
            buffer.setSize (2, numSamples, false, false, true);
            processor.processBlock (buffer, midi);
        }

        VaristaneAudioProcessor processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        // Looked up once here, outside any counting scope.
        juce::RangedAudioParameter* parameters[3] {
            processor.valueTreeState.getParameter ("PluginState"),
            processor.valueTreeState.getParameter ("PolarPattern"),
            processor.valueTreeState.getParameter ("OutputGain"),
        };
    };
}

// Checks the counters themselves, so a zero in the other tests means nothing happened rather than
// nothing was counted.
TEST (RealtimeCounting, TheCountersSeeAllocationsAndLocks)
{
    CountingScope scope;

    // Volatile, or the compiler drops the new/delete and malloc/free pairs.
    int* volatile object = new int (3);
    delete object;
    void* volatile block = std::malloc (16);
    std::free (block);

    juce::CriticalSection section;
    {
        // One ScopedLock on a CriticalSection counts as one lock.
        const juce::ScopedLock lock (section);
    }

    const auto seen = scope.result();
    EXPECT_EQ (seen.allocations, 2);
    EXPECT_EQ (seen.frees, 2);
    EXPECT_EQ (seen.locks, 1);
}

TEST_F (Fixture, ProcessingAllocatesAndLocksNothing)
{
    // The IDs are made before counting starts: a literal would build a String.
    const juce::String patternID ("PolarPattern"), stateID ("PluginState"), gainID ("OutputGain");

    CountingScope scope;

    // Over 200 blocks the values change on a schedule. Every 20th block sets the pattern to 0 or
    // 0.5 (block % 40 is 0 or 20). Every 50th block sets the state to 0 at multiples of 100 and to
    // 1 otherwise. Every 30th block sets the gain to 0 or -30.
    for (int block = 0; block < 200; ++block)
    {
        // Ramps, crossfades, short, prepared-size and over-long blocks.
        if (block % 20 == 0)
            processor.parameterChanged (patternID, (float) (block % 40) / 40.0f);

        if (block % 50 == 0)
            processor.parameterChanged (stateID, block % 100 == 0 ? 0.0f : 1.0f);

        if (block % 30 == 0)
            processor.parameterChanged (gainID, -(float) (block % 60));

        // Block sizes cycle through 512 (the prepared size), 100, and 1553, which is longer than
        // prepared.
        processSome (block % 3 == 0 ? blockSize : (block % 3 == 1 ? 100 : 3 * blockSize + 17));
    }

    const auto seen = scope.result();
    EXPECT_EQ (seen.allocations, 0);
    EXPECT_EQ (seen.frees, 0);
    EXPECT_EQ (seen.locks, 0);
}

TEST_F (Fixture, HostParameterChangesAllocateNothing)
{
    // Through the value tree, as a host changes them. The tree's own listener
    // dispatch takes a lock of JUCE's, so only allocations are counted here.
    CountingScope scope;

    // Each round moves all three parameters to round % 10 divided by 9, stepping from 0 to 1 in
    // ninths.
    for (int round = 0; round < 100; ++round)
    {
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost ((float) (round % 10) / 9.0f);

        processSome (blockSize);
    }

    const auto seen = scope.result();
    EXPECT_EQ (seen.allocations, 0);
    EXPECT_EQ (seen.frees, 0);
}

TEST_F (Fixture, ChangesWhileProcessingAllocateNothingOnEitherThread)
{
    std::atomic<bool> running { true };
    // -1 means "never written", so a thread that did not finish counting fails the equality
    // checks.
    std::atomic<long> audioAllocations { -1 }, audioLocks { -1 }, changerAllocations { -1 };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&]
    {
        CountingScope scope;

        while (running)
        {
            processSome (blockSize);
            ++blocks;
        }

        // Allocations and frees are summed, so a single zero check covers both.
        audioAllocations = scope.result().allocations + scope.result().frees;
        audioLocks = scope.result().locks;
    });

    std::thread changer ([&]
    {
        CountingScope scope;

        // Runs at least 20000 rounds and keeps going until the audio thread has processed 200
        // blocks, so the two threads overlap.
        for (int round = 0; round < 20000 || blocks < 200; ++round)
            parameters[round % 3]->setValueNotifyingHost ((float) (round % 17) / 16.0f);

        changerAllocations = scope.result().allocations + scope.result().frees;
    });

    // The changer is joined before running is cleared, so audio keeps processing for as long as
    // changes arrive.
    changer.join();
    running = false;
    audio.join();

    EXPECT_GE (blocks.load(), 200);
    EXPECT_EQ (audioAllocations.load(), 0);
    EXPECT_EQ (audioLocks.load(), 0);
    EXPECT_EQ (changerAllocations.load(), 0);
}

TEST (RealtimeOtherLayouts, PassThroughAllocatesAndLocksNothing)
{
    VaristaneAudioProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // A mono-in, stereo-out layout must be accepted; this checks the processing path for that
    // layout.
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (sampleRate, blockSize);

    auto buffer = constantBuffer (blockSize, 0.5f, 0.5f);
    juce::MidiBuffer midi;

    CountingScope scope;

    for (int block = 0; block < 50; ++block)
        processor.processBlock (buffer, midi);

    const auto seen = scope.result();
    // Each count is non-negative, so a zero sum means all three are zero.
    EXPECT_EQ (seen.allocations + seen.frees + seen.locks, 0);
}
