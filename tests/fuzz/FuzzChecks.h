#pragma once

#include <cstddef>
#include <cstdint>

#include <juce_core/juce_core.h>

/** What every fuzz input must satisfy, shared by the libFuzzer harnesses and
    the replay driver that runs the checked-in corpus in every build. A broken
    invariant prints what broke and aborts, which libFuzzer reports as a crash.
*/
namespace fuzzchecks
{
    /** Starts JUCE once per process. With presets, also stops the process
        unless HOME points at a private folder: the presets harness writes
        into the presets folder below it.
    */
    void initialise (bool withPresets);

    /** Names the input in failure messages (the replay driver's file). */
    void setInputName (const juce::String& name);

    /** Bytes as a host hands them to setStateInformation. True when the
        blob's state was admitted.
    */
    bool checkStateBlob (const std::uint8_t* data, size_t size);

    /** Bytes as the contents of a preset file, through the presets manager's
        indexing and loading. True when the file was indexed as a preset.
    */
    bool checkPresetFile (const std::uint8_t* data, size_t size);
}
