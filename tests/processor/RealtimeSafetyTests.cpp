// Proves that the audio path and the parameter callback allocate, free and
// lock nothing: this program replaces every allocation function and the
// mutex entry points, and counts what happens on threads that opted in.

#include "ProcessorTestHelpers.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include <malloc.h>
#include <pthread.h>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    // The implementation behind the public names, reached without going
    // through the replacements below.
    int realMutexLock (pthread_mutex_t*);
    int realMutexTrylock (pthread_mutex_t*);
}

__asm__ (".symver realMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__ (".symver realMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");

namespace
{
    struct Counts
    {
        long allocations = 0;
        long frees = 0;
        long locks = 0;
    };

    thread_local bool counting = false;
    thread_local Counts counts;

    inline void noteAllocation() noexcept   { if (counting) ++counts.allocations; }
    inline void noteFree (void* p) noexcept { if (counting && p != nullptr) ++counts.frees; }
    inline void noteLock() noexcept         { if (counting) ++counts.locks; }

    void* allocateOrThrow (size_t size)
    {
        if (auto* p = std::malloc (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAlignedOrThrow (size_t size, std::align_val_t alignment)
    {
        if (auto* p = memalign ((size_t) alignment, size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }
}

//==============================================================================
extern "C"
{
    void* malloc (size_t size) noexcept                           { noteAllocation(); return __libc_malloc (size); }
    void* calloc (size_t n, size_t size) noexcept                 { noteAllocation(); return __libc_calloc (n, size); }
    void* realloc (void* p, size_t size) noexcept                 { noteAllocation(); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size) noexcept       { noteAllocation(); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) noexcept  { noteAllocation(); return __libc_memalign (alignment, size); }
    void free (void* p) noexcept                                  { noteFree (p); __libc_free (p); }

    int posix_memalign (void** result, size_t alignment, size_t size) noexcept
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : ENOMEM;
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept      { noteLock(); return realMutexLock (mutex); }
    int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept   { noteLock(); return realMutexTrylock (mutex); }
}

void* operator new (size_t size)                                        { return allocateOrThrow (size); }
void* operator new[] (size_t size)                                      { return allocateOrThrow (size); }
void* operator new (size_t size, const std::nothrow_t&) noexcept        { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (size_t size, const std::nothrow_t&) noexcept      { return std::malloc (size == 0 ? 1 : size); }
void* operator new (size_t size, std::align_val_t a)                    { return allocateAlignedOrThrow (size, a); }
void* operator new[] (size_t size, std::align_val_t a)                  { return allocateAlignedOrThrow (size, a); }
void* operator new (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept   { return memalign ((size_t) a, size == 0 ? 1 : size); }
void* operator new[] (size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return memalign ((size_t) a, size == 0 ? 1 : size); }

void operator delete (void* p) noexcept                                         { std::free (p); }
void operator delete[] (void* p) noexcept                                       { std::free (p); }
void operator delete (void* p, size_t) noexcept                                 { std::free (p); }
void operator delete[] (void* p, size_t) noexcept                               { std::free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept                  { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept                { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept                       { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept                     { std::free (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept               { std::free (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept             { std::free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept   { std::free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

//==============================================================================
namespace
{
    /** Counts on this thread for the scope's lifetime. */
    struct CountingScope
    {
        CountingScope()     { counts = {}; counting = true; }
        ~CountingScope()    { counting = false; }

        Counts result() const   { return counts; }
    };

    using testhelpers::blockSize;
    using testhelpers::constantBuffer;
    using testhelpers::sampleRate;

    struct Fixture : public ::testing::Test
    {
        Fixture()
        {
            testhelpers::prepareAsHost (processor);
            buffer = constantBuffer (4 * blockSize, 0.5f, -0.25f);
        }

        void processSome (int numSamples)
        {
            buffer.setSize (2, numSamples, false, false, true);
            processor.processBlock (buffer, midi);
        }

        VaristaneAudioProcessor processor;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        juce::RangedAudioParameter* parameters[3] {
            processor.valueTreeState.getParameter ("PluginState"),
            processor.valueTreeState.getParameter ("PolarPattern"),
            processor.valueTreeState.getParameter ("OutputGain"),
        };
    };
}

TEST (RealtimeCounting, TheCountersSeeAllocationsAndLocks)
{
    CountingScope scope;

    auto* object = new int (3);
    delete object;
    std::free (std::malloc (16));

    juce::CriticalSection section;
    {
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

    for (int block = 0; block < 200; ++block)
    {
        // Ramps, crossfades, short, prepared-size and over-long blocks.
        if (block % 20 == 0)
            processor.parameterChanged (patternID, (float) (block % 40) / 40.0f);

        if (block % 50 == 0)
            processor.parameterChanged (stateID, block % 100 == 0 ? 0.0f : 1.0f);

        if (block % 30 == 0)
            processor.parameterChanged (gainID, -(float) (block % 60));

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

        audioAllocations = scope.result().allocations + scope.result().frees;
        audioLocks = scope.result().locks;
    });

    std::thread changer ([&]
    {
        CountingScope scope;

        for (int round = 0; round < 20000 || blocks < 200; ++round)
            parameters[round % 3]->setValueNotifyingHost ((float) (round % 17) / 16.0f);

        changerAllocations = scope.result().allocations + scope.result().frees;
    });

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
    ASSERT_TRUE (processor.setBusesLayout (layout));
    processor.prepareToPlay (sampleRate, blockSize);

    auto buffer = constantBuffer (blockSize, 0.5f, 0.5f);
    juce::MidiBuffer midi;

    CountingScope scope;

    for (int block = 0; block < 50; ++block)
        processor.processBlock (buffer, midi);

    const auto seen = scope.result();
    EXPECT_EQ (seen.allocations + seen.frees + seen.locks, 0);
}
