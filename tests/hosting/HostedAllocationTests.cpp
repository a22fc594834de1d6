// Counts heap allocations made on the thread that calls a hosted plug-in's
// processBlock, while it is inside that call; the plug-in resolves its
// allocation calls to this program's counting ones.

#include "BuiltPlugins.h"
#include "RealtimeCounting.h"

#include <cstdlib>

namespace
{

using namespace varistane;

TEST (AllocationCounter, SeesAllocationsOnlyWhileCounting)
{
    realtimecounting::Scope count;
    int* volatile object = new int (1);
    delete object;
    void* volatile block = std::malloc (16);
    std::free (block);
    count.stop();
    EXPECT_EQ (count.result().allocations, 2);
    EXPECT_EQ (count.result().frees, 2);

    void* volatile uncounted = std::malloc (16);
    std::free (uncounted);
    EXPECT_EQ (count.result().allocations, 2);
}

class HostedAllocation : public ::testing::TestWithParam<std::string>
{
};

TEST_P (HostedAllocation, ProcessBlockAllocatesNothing)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    hosting::PluginHost host;
    juce::String error;
    auto instance = host.load (built::builtBundle (GetParam()).getFullPathName(), sampleRate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // JUCE's VST3 host grows its channel pointer lists in its first process
    // call; that is the host's doing, so the first block is not counted.
    buffer.clear();
    instance->processBlock (buffer, midi);

    // Parameter changes between blocks reach the plug-in inside the next
    // process call, so that is where their handling is counted too.
    const std::pair<const char*, float> changes[] = { { "Polar Pattern", 0.25f }, { "Volume", 0.5f },
                                                      { "Plugin State", 0.0f },   { "Polar Pattern", 0.875f },
                                                      { "Plugin State", 1.0f },   { "Volume", 0.0f } };
    int blocksWithAllocations = 0;
    long totalAllocations = 0;
    long totalDeallocations = 0;

    for (int block = 0; block < 96; ++block)
    {
        if (block % 16 == 8)
            if (auto* parameter = hosting::findParameter (*instance, changes[block / 16].first))
                parameter->setValueNotifyingHost (changes[block / 16].second);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, 0.25f * std::sin ((float) (block * blockSize + i) * (ch == 0 ? 0.05f : 0.02f)));

        midi.clear();

        {
            realtimecounting::Scope count;
            instance->processBlock (buffer, midi);
            count.stop();

            // The wrappers take JUCE's callback lock around each process call,
            // so only the heap is counted here.
            const auto seen = count.result();
            blocksWithAllocations += (seen.allocations > 0 || seen.frees > 0) ? 1 : 0;
            totalAllocations += seen.allocations;
            totalDeallocations += seen.frees;
        }
    }

    EXPECT_EQ (totalAllocations, 0) << "in " << blocksWithAllocations << " of 96 blocks";
    EXPECT_EQ (totalDeallocations, 0);

    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (BuiltFormats, HostedAllocation, ::testing::Values ("VST3", "LV2"), built::formatTestName);

} // namespace
