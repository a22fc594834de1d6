/*
 * Turns a path or an LV2 URI into a running plug-in instance and then drives it the way a host
 * would. PluginHost::load calls scan, which picks VST3 or LV2 from the argument's shape and fills
 * a list of descriptions. load keeps the first description in a member before the format manager
 * instantiates it. The free functions work on any processor: parameter lookup and setting from
 * text, block-wise rendering of a whole buffer under the callback lock, a text report, and state
 * saved to or loaded from a file. The editor snapshot on Linux polls an X11Display until the
 * plug-in's own window has finished drawing.
 */
#include "PluginHosting.h"

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <unordered_map>

namespace varistane::hosting
{

namespace
{
   #if JUCE_PLUGINHOST_LV2
    // Replaces an environment variable for the lifetime of the object.
    class ScopedEnvironmentOverride
    {
    public:
        // Records whether the variable existed and its old text before overwriting it, so the
        // destructor can tell an unset variable from a set one. name is kept only as a raw
        // pointer, so the string it points to must outlive the object.
        ScopedEnvironmentOverride (const char* nameIn, const juce::String& value)
            : name (nameIn)
        {
            if (const char* old = std::getenv (name))
            {
                hadValue = true;
                // Copied into a juce::String because the text behind the pointer getenv returns
                // may change once setenv below runs.
                oldValue = old;
            }

            ::setenv (name, value.toRawUTF8(), 1);
        }

        ~ScopedEnvironmentOverride()
        {
            // Puts back the exact earlier state: a variable that did not exist is removed rather
            // than left set.
            if (hadValue)
                ::setenv (name, oldValue.toRawUTF8(), 1);
            else
                ::unsetenv (name);
        }

    private:
        const char* name;
        bool hadValue = false;
        juce::String oldValue;
    };
   #endif

    // Formats a bus layout for describe(): the set's description followed by its channel count,
    // e.g. " (2 channels)". A disabled set has no channels to report, so it reads "disabled".
    juce::String describeLayout (const juce::AudioChannelSet& layout)
    {
        if (layout.isDisabled())
            return "disabled";

        return layout.getDescription() + " (" + juce::String (layout.size()) + " channels)";
    }

    juce::String describeValue (const juce::AudioProcessorParameter& parameter, float normalised)
    {
        // Prints the normalised value to four decimals beside the plug-in's own text for it (at
        // most 64 characters), e.g. 0.25 prints as 0.2500 followed by the quoted text the
        // parameter gives for 0.25.
        return juce::String (normalised, 4) + " (\"" + parameter.getText (normalised, 64) + "\")";
    }
} // namespace

//==============================================================================
PluginHost::PluginHost()
{
   #if JUCE_PLUGINHOST_LV2
    // JUCE's LV2 host reads every bundle under ~/.lv2 as it starts, and lilv keeps
    // the first copy of a plug-in URI it meets. With an empty home at that moment,
    // a bundle named by path wins over an installed copy of the same plug-in.
    const auto emptyHome = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getNonexistentChildFile ("varistane-host-home", "", false);
    // The override lasts only until the constructor returns. HOME is empty just while
    // addDefaultFormats creates the formats and is restored afterwards.
    const ScopedEnvironmentOverride home ("HOME", emptyHome.getFullPathName());
   #endif
    formatManager.addDefaultFormats();
}

// Linear search by the name each format reports. It returns nullptr when that format is not
// available, and scan turns that into an error only when that format is actually needed.
juce::AudioPluginFormat* PluginHost::findFormat (const juce::String& name) const
{
    for (int i = 0; i < formatManager.getNumFormats(); ++i)
        if (auto* format = formatManager.getFormat (i); format->getName() == name)
            return format;

    return nullptr;
}

bool PluginHost::scan (const juce::String& fileOrUri,
                       juce::OwnedArray<juce::PluginDescription>& found,
                       juce::String& error)
{
    auto* vst3 = findFormat ("VST3");
    auto* lv2 = findFormat ("LV2");

    // A scheme separator that is not part of an absolute path makes the argument an LV2 URI.
    // Anything else is a file path, resolved against the working directory.
    if (fileOrUri.contains ("://") && ! juce::File::isAbsolutePath (fileOrUri))
    {
        if (lv2 == nullptr)
        {
            error = "LV2 hosting is not available";
            return false;
        }

        // Searches the default LV2 locations recursively, without plug-ins that need asynchronous
        // instantiation, before asking for the URI. So this branch finds only plug-ins installed
        // there.
        lv2->searchPathsForPlugins (lv2->getDefaultLocationsToSearch(), true, false);
        lv2->findAllTypesForFile (found, fileOrUri);
        if (found.isEmpty())
            error = "no LV2 plug-in with the URI " + fileOrUri + " is installed";
        return ! found.isEmpty();
    }

    // getChildFile resolves a relative argument against the working directory and leaves an
    // absolute one unchanged.
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile (fileOrUri);

   #if JUCE_WINDOWS
    // JUCE 7 opens a Windows VST3 by its module file only, which the bundle
    // keeps in Contents/x86_64-win/.
    if (file.isDirectory() && file.hasFileExtension (".vst3"))
        file = file.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (file.getFileName());
   #endif

    if (! file.exists())
    {
        error = "no such file: " + file.getFullPathName();
        return false;
    }

    // A .vst3 extension selects VST3, whether the path is a bundle folder or a module file. A
    // folder counts as an LV2 bundle only if it holds manifest.ttl.
    if (file.hasFileExtension (".vst3"))
    {
        if (vst3 == nullptr)
        {
            error = "VST3 hosting is not available";
            return false;
        }

        vst3->findAllTypesForFile (found, file.getFullPathName());
    }
    else if (file.isDirectory() && file.getChildFile ("manifest.ttl").existsAsFile())
    {
        if (lv2 == nullptr)
        {
            error = "LV2 hosting is not available";
            return false;
        }

        // The bundle is identified by the URI its manifest declares, because the LV2 format looks
        // plug-ins up by URI and not by folder.
        const auto uri = readLv2PluginUri (file);

        if (uri.isEmpty())
        {
            error = "the bundle's manifest names no plug-in: " + file.getFullPathName();
            return false;
        }

        // lilv loads bundles from the folders that hold them.
        lv2->searchPathsForPlugins (juce::FileSearchPath (file.getParentDirectory().getFullPathName()), false, false);
        lv2->findAllTypesForFile (found, uri);
    }
    else
    {
        error = "not a VST3 bundle (.vst3) or an LV2 bundle folder: " + file.getFullPathName();
        return false;
    }

    // A format can accept the path and still report nothing, so an empty list is also a failure.
    if (found.isEmpty())
        error = "the host found no plug-in in " + file.getFullPathName();

    return ! found.isEmpty();
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::load (const juce::String& fileOrUri,
                                                             double sampleRate,
                                                             int blockSize,
                                                             juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;

    if (! scan (fileOrUri, found, error))
        return {};

    // Only the first of possibly several plug-ins is used. Its description is kept for
    // getDescription even if instantiation then fails.
    description = *found.getFirst();

    // createPluginInstance may write error itself; the generic message below is used only when it
    // left error empty.
    auto instance = formatManager.createPluginInstance (description, sampleRate, blockSize, error);

    if (instance == nullptr)
    {
        if (error.isEmpty())
            error = "the plug-in could not be instantiated";
        return {};
    }

    return instance;
}

//==============================================================================
juce::String readLv2PluginUri (const juce::File& bundle)
{
    // Loads the whole manifest and takes the first subject declared as "a lv2:Plugin", e.g.
    // "<urn:example:gain> a lv2:Plugin" yields urn:example:gain. Only the prefixed lv2:Plugin form
    // matches, and an unreadable file or no match gives an empty string.
    const auto manifest = bundle.getChildFile ("manifest.ttl").loadFileAsString().toStdString();
    // static, so the pattern is compiled once and shared by all calls.
    static const std::regex pluginSubject (R"(<([^>]+)>\s+a\s+lv2:Plugin\b)");
    std::smatch match;

    if (std::regex_search (manifest, match, pluginSubject))
        return juce::String (match[1].str());

    return {};
}

juce::String getParameterID (const juce::AudioProcessorParameter& parameter)
{
    // Hosted parameters carry the format's own identifier. Any other parameter falls back to its
    // index as text, e.g. "3".
    if (auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*> (&parameter))
        return hosted->getParameterID();

    return juce::String (parameter.getParameterIndex());
}

juce::AudioProcessorParameter* findParameter (const juce::AudioProcessor& processor, const juce::String& idOrName)
{
    const auto& parameters = processor.getParameters();

    // Identifiers are tried on every parameter before any name is compared, so a name can never
    // shadow another parameter's identifier. Identifiers compare case-sensitively, names ignore
    // case, and the first match wins among duplicates.
    for (auto* parameter : parameters)
        if (getParameterID (*parameter) == idOrName)
            return parameter;

    for (auto* parameter : parameters)
        if (parameter->getName (256).equalsIgnoreCase (idOrName))
            return parameter;

    return nullptr;
}

float setParameterFromText (juce::AudioProcessorParameter& parameter, const juce::String& text)
{
    // The plug-in's own parser goes first; its result stands unless the value-name search below
    // finds an exact match.
    const auto trimmed = text.trim();
    auto normalised = parameter.getValueForText (trimmed);

    // Some formats' hosted parameters parse numbers only: match a discrete
    // parameter's own value names ("On", "Off") as well.
    const auto steps = parameter.getNumSteps();

    // Searches only when the text is not made purely of number characters and the parameter has 2
    // to 1024 steps, which bounds the loop. With 3 steps, for example, the candidates are 0, 0.5
    // and 1, and each is compared with the text getText gives for it.
    if (! trimmed.containsOnly ("0123456789.-+eE") && steps >= 2 && steps <= 1024)
    {
        for (int i = 0; i < steps; ++i)
        {
            const auto candidate = (float) i / (float) (steps - 1);

            if (parameter.getText (candidate, 256).trim().equalsIgnoreCase (trimmed))
            {
                normalised = candidate;
                break;
            }
        }
    }

    // Clamped because getValueForText returns whatever the plug-in computes, while normalised
    // values must lie in 0..1.
    normalised = juce::jlimit (0.0f, 1.0f, normalised);
    parameter.setValueNotifyingHost (normalised);
    // Returns the clamped value that was requested, not a value read back from the parameter.
    return normalised;
}

//==============================================================================
juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input, int blockSize)
{
    // A block size of zero or less becomes 1, so the loop always advances.
    blockSize = juce::jmax (1, blockSize);
    const auto numSamples = input.getNumSamples();
    const auto numIn = processor.getTotalNumInputChannels();
    const auto numOut = processor.getTotalNumOutputChannels();

    juce::AudioBuffer<float> output (numOut, numSamples);
    // A single working buffer sized for the wider side, because processBlock works in place. Input
    // is written into it, and its first numOut channels are read back out.
    juce::AudioBuffer<float> block (juce::jmax (numIn, numOut), blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < numSamples; start += blockSize)
    {
        // The last block is cut to what remains, e.g. 1000 samples with blocks of 512 give 512
        // then 488.
        const auto length = juce::jmin (blockSize, numSamples - start);
        // With avoidReallocating set, only the length changes and the memory is kept, so a short
        // final block needs no allocation. Old contents are not kept, and the copy and clear below
        // overwrite every channel anyway.
        block.setSize (block.getNumChannels(), length, false, false, true);

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            // Channels beyond the processor's inputs or the given buffer are zeroed. Otherwise the
            // previous block's output, still in place, would be fed back in as input.
            if (ch < numIn && ch < input.getNumChannels())
                block.copyFrom (ch, 0, input, ch, start, length);
            else
                block.clear (ch, 0, length);
        }

        // No MIDI is sent; clearing also drops any events the plug-in wrote during the previous
        // block.
        midi.clear();

        {
            // Holding the processor's callback lock serialises this call with any other code that
            // takes the same lock.
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (block, midi);
        }

        for (int ch = 0; ch < numOut; ++ch)
            output.copyFrom (ch, start, block, ch, 0, length);
    }

    return output;
}

void processSilentBlock (juce::AudioProcessor& processor, int blockSize)
{
    // At least one channel and one sample, so render calls processBlock exactly once even for a
    // processor without inputs. The output is thrown away.
    juce::AudioBuffer<float> silence (juce::jmax (processor.getTotalNumInputChannels(), 1), juce::jmax (1, blockSize));
    silence.clear();
    render (processor, silence, blockSize);
}

//==============================================================================
juce::String describe (juce::AudioPluginInstance& instance, const juce::PluginDescription& description)
{
    juce::String text;
    // Each row is the key padded to 14 characters and then the value, e.g. "Name:" gets 9 spaces
    // before the plug-in's name.
    auto line = [&text] (const juce::String& key, const juce::String& value)
    {
        text << key.paddedRight (' ', 14) << value << "\n";
    };

    line ("Name:", description.name);
    line ("Maker:", description.manufacturerName);
    line ("Version:", description.version);
    line ("Format:", description.pluginFormatName);
    line ("Category:", description.category);
    line ("Identifier:", description.fileOrIdentifier);
    line ("Unique ID:", juce::String::toHexString (description.uniqueId));
    line ("Instrument:", description.isInstrument ? "yes" : "no");
    line ("Instance:", instance.getName());
    line ("Latency:", juce::String (instance.getLatencySamples()) + " samples");
    line ("Tail:", juce::String (instance.getTailLengthSeconds()) + " s");
    line ("MIDI:", juce::String ("in ") + (instance.acceptsMidi() ? "yes" : "no")
                       + ", out " + (instance.producesMidi() ? "yes" : "no"));
    line ("Editor:", instance.hasEditor() ? "yes" : "no");
    // Name and number both come from getCurrentProgram, so the row describes a single program.
    line ("Programs:", juce::String (instance.getNumPrograms()) + ", current "
                           + juce::String (instance.getCurrentProgram()) + " \""
                           + instance.getProgramName (instance.getCurrentProgram()) + "\"");

    // Inputs are listed first, then outputs. Each bus row shows the current and default layout and
    // adds ", off" for a disabled bus.
    for (const auto isInput : { true, false })
    {
        const auto count = instance.getBusCount (isInput);
        line (isInput ? "Input buses:" : "Output buses:", juce::String (count));

        for (int i = 0; i < count; ++i)
        {
            auto* bus = instance.getBus (isInput, i);
            text << "  " << i << ": \"" << bus->getName() << "\" " << describeLayout (bus->getCurrentLayout())
                 << ", default " << describeLayout (bus->getDefaultLayout())
                 << (bus->isEnabled() ? "" : ", off") << "\n";
        }
    }

    const auto& parameters = instance.getParameters();
    line ("Parameters:", juce::String (parameters.size()));

    // Each parameter row gives both its default and its current value, each as a normalised number
    // plus the plug-in's text for it.
    for (auto* parameter : parameters)
    {
        text << "  " << parameter->getParameterIndex() << ": \"" << parameter->getName (256) << "\""
             << " id \"" << getParameterID (*parameter) << "\""
             << " label \"" << parameter->getLabel() << "\""
             << " default " << describeValue (*parameter, parameter->getDefaultValue())
             << " value " << describeValue (*parameter, parameter->getValue()) << "\n";
    }

    return text;
}

bool saveState (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    // The result reflects only the file write, not whether the plug-in returned any state.
    return file.replaceWithData (state.getData(), state.getSize());
}

bool loadState (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock state;

    if (! file.loadFileAsData (state))
        return false;

    // The size is narrowed to int as setStateInformation takes it. Once the file has been read,
    // true is returned whatever the plug-in makes of the data.
    processor.setStateInformation (state.getData(), (int) state.getSize());
    return true;
}

juce::Image snapshotEditor (juce::AudioProcessor& processor, const X11Display* display, juce::String& error)
{
    if (! processor.hasEditor())
    {
        error = "the plug-in has no editor";
        return {};
    }

    // Without a primary display JUCE has no screen to put the editor on.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        error = "no display (run under xvfb-run)";
        return {};
    }

    // The editor is owned here and destroyed before the function returns.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

    if (editor == nullptr)
    {
        error = "the plug-in created no editor";
        return {};
    }

    // Placed at the origin and added as a top-level window of its own, so it gets a native peer
    // whose handle the X11 capture reads.
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);

    juce::Image image;

   #if JUCE_LINUX
    // A hosted editor shows the plug-in's own window embedded in the host's,
    // and only the display holds what the plug-in drew there. Under load that
    // window can map and paint long after ours (until then it reads as one
    // flat colour, give or take a pixel), so wait until the display shows a
    // drawing that has settled: at least 1% of the pixels differ from the
    // commonest colour, and two reads in a row agree. The bound is only reached when
    // the drawing never comes.
    std::vector<std::uint32_t> pixels, previous;
    int width = 0, height = 0;
    bool captured = false;

    // True when at least 1% of the pixels differ from the most frequent colour. With 10,000 pixels
    // and 9,950 of one colour, 50 × 100 = 5,000 < 10,000 fails, while 100 other pixels would pass.
    const auto showsADrawing = [] (const std::vector<std::uint32_t>& p)
    {
        std::unordered_map<std::uint32_t, size_t> counts;
        size_t commonest = 0;

        for (const auto c : p)
            commonest = std::max (commonest, ++counts[c]);

        return ! p.empty() && (p.size() - commonest) * 100 >= p.size();
    };

    if (display == nullptr)
    {
        // Nothing to watch: give the window a moment to appear and paint.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
    }
    else
    {
        // A 30 s upper bound. nextExpose starts 1 s out, so no re-expose is sent before the window
        // has had time to paint on its own.
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        auto nextExpose = juce::Time::getMillisecondCounter() + 1000;

        for (;;)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

            // previous takes the latest read and pixels takes the older buffer to be overwritten,
            // so no copy is made per loop.
            previous.swap (pixels);
            const auto previousSize = std::make_pair (width, height);

            auto* peer = editor->getPeer();
            // The peer's native handle is the X window id. It is 0 when the editor has no peer
            // yet, and no capture is tried then.
            const auto window = peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0ul;

            if (peer != nullptr && display->capture (window, width, height, pixels))
            {
                // Settled needs an earlier read, the same size and identical pixels, so the first
                // successful read can never count as settled.
                const auto settled = captured && previousSize == std::make_pair (width, height) && pixels == previous;
                captured = true;

                if (settled && showsADrawing (pixels))
                    break;

                // A hosted LV2 editor can miss its first expose and then
                // never paint: expose the windows again, now and then.
                if (settled && juce::Time::getMillisecondCounter() > nextExpose)
                {
                    display->exposeAgain (window);
                    nextExpose = juce::Time::getMillisecondCounter() + 1000;
                }
            }
            else
            {
                // A failed capture does not touch width and height, so they still match the
                // restored pixels, and a failed read never counts as a change.
                pixels.swap (previous);   // keep the last good read
            }

            // Checked after every read, so the last successful capture is still used when time
            // runs out.
            if (juce::Time::getMillisecondCounter() > deadline)
                break;
        }
    }

    // pixels holds row-major 0xAARRGGBB values, which juce::Colour takes directly.
    if (captured)
    {
        image = juce::Image (juce::Image::ARGB, width, height, false);
        const juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bitmap.setPixelColour (x, y, juce::Colour (pixels[(size_t) y * (size_t) width + (size_t) x]));
    }
    else
   #else
    // Nothing to watch: give the window a moment to appear and paint.
    juce::ignoreUnused (display);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
   #endif
    {
        // Reached when no X11 read succeeded, or on other platforms. It captures only what JUCE
        // paints itself, not a window the plug-in drew into.
        image = editor->createComponentSnapshot (editor->getLocalBounds(), true);
    }

    // The hosted editor tears down its embedded window first, so it must go
    // while its own window still exists.
    editor.reset();
    // Lets the message loop handle the teardown before the caller continues.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    return image;
}

} // namespace varistane::hosting
