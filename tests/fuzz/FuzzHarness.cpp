// One libFuzzer harness per build of this file: VARISTANE_FUZZ_PRESETS picks
// preset files over host state blobs.
#include "FuzzChecks.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzchecks::initialise (VARISTANE_FUZZ_PRESETS != 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
   #if VARISTANE_FUZZ_PRESETS
    fuzzchecks::checkPresetFile (data, size);
   #else
    fuzzchecks::checkStateBlob (data, size);
   #endif
    return 0;
}
