// Runs corpus files through the fuzz harnesses' invariant checks, so that the
// checked-in seeds and regression inputs are checked in every build. Inputs
// named "saved-*" were written by the plug-in itself and must be admitted.
//
//     VaristaneFuzzReplay state|preset <file or folder>...
//
// Each input's path is printed before it runs, so a crash names it; an input
// that does not return within the bound is named and ends the program.
#include "BoundedRun.h"
#include "FuzzChecks.h"

#include <cstdio>
#include <cstdlib>

namespace
{
    // Generous: loaded machines and sanitizer builds are slow.
    constexpr int inputTimeoutMs = 30000;
}

// No input within the XML gate's size bound needs more in one piece.
#define VARISTANE_REPLAY_MAX_ALLOCATION_MB 256

//==============================================================================
// A larger allocation is a failure, not minutes of zero-filling. A sanitizer's
// run time owns malloc: AddressSanitizer is told the bound instead.
#if defined (__has_feature)
 #define VARISTANE_HAS_FEATURE(x) __has_feature (x)
#else
 #define VARISTANE_HAS_FEATURE(x) 0
#endif

#if VARISTANE_HAS_FEATURE (address_sanitizer) || defined (__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options()
{
    return "max_allocation_size_mb=" JUCE_STRINGIFY (VARISTANE_REPLAY_MAX_ALLOCATION_MB);
}
#elif defined (__GLIBC__) && ! VARISTANE_HAS_FEATURE (thread_sanitizer) && ! VARISTANE_HAS_FEATURE (memory_sanitizer) \
    && ! defined (__SANITIZE_THREAD__)
 #include <unistd.h>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
}

namespace
{
    void* refuseLargeAllocation (size_t size)
    {
        char message[128];
        const auto length = std::snprintf (message, sizeof (message),
                                           "allocation of %zu bytes: more than the %zu MB any input needs\n",
                                           size, (size_t) VARISTANE_REPLAY_MAX_ALLOCATION_MB);
        juce::ignoreUnused (write (STDERR_FILENO, message, (size_t) juce::jlimit (0, (int) sizeof (message) - 1, length)));
        std::abort();
    }

    bool tooLarge (size_t size)  { return size > ((size_t) VARISTANE_REPLAY_MAX_ALLOCATION_MB << 20); }
}

extern "C"
{
    void* malloc (size_t size) noexcept
    {
        return tooLarge (size) ? refuseLargeAllocation (size) : __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size) noexcept
    {
        size_t total = 0;
        return __builtin_mul_overflow (count, size, &total) || tooLarge (total) ? refuseLargeAllocation (total)
                                                                                 : __libc_calloc (count, size);
    }

    void* realloc (void* p, size_t size) noexcept
    {
        return tooLarge (size) ? refuseLargeAllocation (size) : __libc_realloc (p, size);
    }
}
#endif

//==============================================================================
int main (int argc, char** argv)
{
    const juce::String harness (argc > 1 ? argv[1] : "");

    if (argc < 3 || (harness != "state" && harness != "preset"))
    {
        std::fprintf (stderr, "usage: %s state|preset <file or folder>...\n", argv[0]);
        return 2;
    }

    fuzzchecks::initialise (harness == "preset");

    juce::Array<juce::File> inputs;

    for (int i = 2; i < argc; ++i)
    {
        const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]);

        if (path.isDirectory())
        {
            auto found = path.findChildFiles (juce::File::findFiles, false);
            found.sort();
            inputs.addArray (found);
        }
        else
        {
            inputs.add (path);
        }
    }

    if (inputs.isEmpty())
    {
        std::fprintf (stderr, "no inputs found\n");
        return 1;
    }

    juce::StringArray refusedOwnState;

    for (const auto& input : inputs)
    {
        juce::MemoryBlock bytes;
        const auto path = input.getFullPathName();

        if (! input.loadFileAsData (bytes))
        {
            std::fprintf (stderr, "cannot read %s\n", path.toRawUTF8());
            return 1;
        }

        std::printf ("%s\n", path.toRawUTF8());
        std::fflush (stdout);
        fuzzchecks::setInputName (input.getFileName());

        const auto* data = static_cast<const std::uint8_t*> (bytes.getData());
        bool returned = false, admitted = false;

        testhelpers::runBounded (harness + " input " + path, [&]
        {
            admitted = harness == "state" ? fuzzchecks::checkStateBlob (data, bytes.getSize())
                                          : fuzzchecks::checkPresetFile (data, bytes.getSize());
            returned = true;
        }, 1 << 20, inputTimeoutMs);

        if (! returned)
        {
            std::fprintf (stderr, "cannot start the worker for %s\n", path.toRawUTF8());
            return 1;
        }

        if (input.getFileName().startsWith ("saved-") && ! admitted)
            refusedOwnState.add (path);
    }

    for (const auto& path : refusedOwnState)
        std::fprintf (stderr, "%s: the plug-in wrote it, yet it was refused\n", path.toRawUTF8());

    if (! refusedOwnState.isEmpty())
        return 1;

    std::printf ("%s: %d inputs hold every invariant\n", harness.toRawUTF8(), inputs.size());
    return 0;
}
