#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#if JUCE_LINUX
 #include "X11Display.h"
#endif

namespace varistane::hosting
{

#if ! JUCE_LINUX
class X11Display;
#endif

/** Finds and instantiates plug-ins the way a DAW does: scan the file, take its
    description, create an instance through JUCE's format manager (VST3, LV2).
    Instances must be destroyed before the host that created them.
*/
class PluginHost
{
public:
    PluginHost();

    /** Accepts a .vst3 bundle, an .lv2 bundle folder or an LV2 plug-in URI.
        Returns nullptr and sets error when nothing could be loaded. The
        instance is as the plug-in declares itself: no bus is enabled or
        changed.
    */
    std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& fileOrUri,
                                                     double sampleRate,
                                                     int blockSize,
                                                     juce::String& error);

    /** The description of the plug-in that load() found last. */
    const juce::PluginDescription& getDescription() const noexcept { return description; }

private:
    juce::AudioPluginFormat* findFormat (const juce::String& name) const;
    bool scan (const juce::String& fileOrUri, juce::OwnedArray<juce::PluginDescription>& found, juce::String& error);

    juce::AudioPluginFormatManager formatManager;
    juce::PluginDescription description;
};

/** The URI of the first plug-in an LV2 bundle's manifest declares, or "". */
juce::String readLv2PluginUri (const juce::File& bundle);

/** The parameter's host-side identifier (a VST3 number, an LV2 symbol). */
juce::String getParameterID (const juce::AudioProcessorParameter& parameter);

/** Looks a parameter up by its host-side identifier or, ignoring case, by name. */
juce::AudioProcessorParameter* findParameter (const juce::AudioProcessor& processor, const juce::String& idOrName);

/** Sets a parameter from its plain value as text (e.g. "-12", "off"), as the
    plug-in itself parses it. Returns the normalised value that was set.
*/
float setParameterFromText (juce::AudioProcessorParameter& parameter, const juce::String& text);

/** Runs the whole input through the processor in blocks, as a host's audio
    thread would. Missing input channels are fed silence. The result has the
    processor's output channel count.
*/
juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize);

/** One block of silence: hosts deliver queued parameter changes and restored
    state with the next processed block.
*/
void processSilentBlock (juce::AudioProcessor& processor, int blockSize);

/** A readable description: identity, buses and parameters. */
juce::String describe (juce::AudioPluginInstance& instance, const juce::PluginDescription& description);

bool saveState (juce::AudioProcessor& processor, const juce::File& file);
bool loadState (juce::AudioProcessor& processor, const juce::File& file);

/** Opens the processor's editor on the desktop, lets it draw, and returns a
    snapshot of it: what the display shows when a display connection is given
    (a hosted plug-in draws into a window of its own), else JUCE's component
    snapshot. Returns an invalid image and sets error on failure.
*/
juce::Image snapshotEditor (juce::AudioProcessor& processor, const X11Display* display, juce::String& error);

} // namespace varistane::hosting
