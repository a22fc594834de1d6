// Counts heap allocations made on the thread that calls a hosted plug-in's
// processBlock, while it is inside that call. The program replaces the global
// allocation functions (operator new/delete and the malloc family); a plug-in
// loaded into it resolves its own calls to them here as well.

#include "BuiltPlugins.h"

#include <atomic>
#include <cstdlib>
#include <new>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
    thread_local bool countingThisThread = false;
    std::atomic<int> allocations { 0 };
    std::atomic<int> deallocations { 0 };

    void noteAllocation() noexcept
    {
        if (countingThisThread)
            allocations.fetch_add (1, std::memory_order_relaxed);
    }

    void noteDeallocation (void* p) noexcept
    {
        if (p != nullptr && countingThisThread)
            deallocations.fetch_add (1, std::memory_order_relaxed);
    }

    void* allocateOrThrow (size_t size)
    {
        noteAllocation();

        if (auto* p = __libc_malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAlignedOrThrow (size_t size, std::align_val_t alignment)
    {
        noteAllocation();

        if (auto* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void release (void* p) noexcept
    {
        noteDeallocation (p);
        __libc_free (p);
    }
} // namespace

extern "C"
{
    void* malloc (size_t size) noexcept { noteAllocation(); return __libc_malloc (size); }
    void* calloc (size_t count, size_t size) noexcept { noteAllocation(); return __libc_calloc (count, size); }
    void* realloc (void* p, size_t size) noexcept { noteAllocation(); return __libc_realloc (p, size); }
    void free (void* p) noexcept { release (p); }
}

void* operator new (size_t size) { return allocateOrThrow (size); }
void* operator new[] (size_t size) { return allocateOrThrow (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept { noteAllocation(); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new (size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void* operator new[] (size_t size, std::align_val_t alignment) { return allocateAlignedOrThrow (size, alignment); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, size_t) noexcept { release (p); }
void operator delete[] (void* p, size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { release (p); }

namespace
{

using namespace varistane;

// Counts what the current thread allocates and frees during its lifetime.
struct ScopedAllocationCount
{
    ScopedAllocationCount()
    {
        allocations = 0;
        deallocations = 0;
        countingThisThread = true;
    }

    ~ScopedAllocationCount() { countingThisThread = false; }
};

TEST (AllocationCounter, SeesAllocationsOnlyWhileCounting)
{
    ScopedAllocationCount count;
    int* volatile object = new int (1);
    delete object;
    void* volatile block = std::malloc (16);
    std::free (block);
    countingThisThread = false;
    EXPECT_EQ (allocations.load(), 2);
    EXPECT_EQ (deallocations.load(), 2);

    void* volatile uncounted = std::malloc (16);
    std::free (uncounted);
    EXPECT_EQ (allocations.load(), 2);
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
    int totalAllocations = 0;
    int totalDeallocations = 0;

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
            ScopedAllocationCount count;
            instance->processBlock (buffer, midi);
            countingThisThread = false;

            blocksWithAllocations += (allocations > 0 || deallocations > 0) ? 1 : 0;
            totalAllocations += allocations;
            totalDeallocations += deallocations;
        }
    }

    EXPECT_EQ (totalAllocations, 0) << "in " << blocksWithAllocations << " of 96 blocks";
    EXPECT_EQ (totalDeallocations, 0);

    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (BuiltFormats, HostedAllocation, ::testing::Values ("VST3", "LV2"), built::formatTestName);

} // namespace
