// One libFuzzer harness per build of this file: VARISTANE_FUZZ_PRESETS picks
// preset files over host state blobs.
#include "FuzzChecks.h"

#include <cstring>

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

#if ! VARISTANE_FUZZ_PRESETS
extern "C" size_t LLVMFuzzerMutate (std::uint8_t* data, size_t size, size_t maxSize);

/** A mutation that changes the size of a blob's text leaves its length field
    behind, and the text cut short or left unterminated there seldom gets
    past the gate. So three mutations in four change the text alone and
    rewrite the field as the plug-in would (the length without the closing
    zero byte); the rest mutate the whole blob, header included.
*/
extern "C" size_t LLVMFuzzerCustomMutator (std::uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    constexpr size_t headerBytes = 8;
    constexpr juce::uint32 magic = 0x21324356;

    if (seed % 4 == 0 || size <= headerBytes || maxSize <= headerBytes || juce::ByteOrder::littleEndianInt (data) != magic)
        return LLVMFuzzerMutate (data, size, maxSize);

    const auto textBytes = LLVMFuzzerMutate (data + headerBytes, size - headerBytes, maxSize - headerBytes);
    const auto length = textBytes > 0 && data[headerBytes + textBytes - 1] == 0 ? textBytes - 1 : textBytes;
    const auto field = juce::ByteOrder::swapIfBigEndian ((juce::uint32) length);
    std::memcpy (data + 4, &field, sizeof (field));
    return headerBytes + textBytes;
}
#endif
