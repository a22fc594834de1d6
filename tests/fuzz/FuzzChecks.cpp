#include "FuzzChecks.h"

#include "KVPresetsManager.h"
#include "KVPluginStateXML.h"
#include "KVXmlGate.h"
#include "JuceXmlReading.h"
#include "StateBlobs.h"
#include "VaristanePluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>

namespace
{
    juce::String inputName;

    [[noreturn]] void fail (const juce::String& what)
    {
        std::fprintf (stderr, "invariant broken%s: %s\n",
                      inputName.isEmpty() ? "" : (" by " + inputName).toRawUTF8(), what.toRawUTF8());
        std::fflush (stderr);
        std::abort();
    }

    void require (bool condition, const juce::String& what)
    {
        if (! condition)
            fail (what);
    }

    // Texts up to this size are also read by JUCE's own reader, whose cost on
    // some texts grows with the square of their size.
    constexpr size_t maxComparedBytes = 64 * 1024;

    /** What the gate admits, it reads as JUCE's reader does, less text. */
    void requireTreeAsJuceReadsIt (const char* text, size_t numBytes)
    {
        if (numBytes > maxComparedBytes || ! KVXmlGate::admits (text, numBytes))
            return;

        const auto gate = testhelpers::writtenOnOneLine (KVXmlGate::parse (text, numBytes).get());
        const auto juce = testhelpers::writtenOnOneLine (testhelpers::readByJuce (text, numBytes).get());
        require (gate == juce, "the gate reads\n" + gate + "\nwhere JUCE's reader reads\n" + juce);
    }

    // The text a host state blob carries, as the gate finds it: after the
    // magic number and the length, up to that length or a zero byte.
    void requireBlobTreeAsJuceReadsIt (const std::uint8_t* data, size_t size)
    {
        if (size <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
            return;

        const auto* text = reinterpret_cast<const char*> (data) + 8;
        const auto length = (size_t) juce::jmax ((juce::int32) 0, (juce::int32) juce::ByteOrder::littleEndianInt (data + 4));
        const auto available = juce::jmin (length, size - 8);
        const auto* zero = static_cast<const char*> (std::memchr (text, 0, available));
        requireTreeAsJuceReadsIt (text, zero != nullptr ? (size_t) (zero - text) : available);
    }

    constexpr auto save = testhelpers::saveState;
    constexpr auto restore = testhelpers::restoreState;

    // Written so that a value that is not a number fails every test.
    void requireValuesInRange (VaristaneAudioProcessor& processor, const juce::String& when)
    {
        for (const auto& paramID : VaristaneParamDefines::paramNames)
        {
            auto* parameter = processor.valueTreeState.getParameter (paramID);
            const auto normalised = parameter->getValue();
            const auto plain = processor.valueTreeState.getRawParameterValue (paramID)->load();
            const auto& range = parameter->getNormalisableRange();

            require (normalised >= 0.0f && normalised <= 1.0f, when + ": " + paramID + " holds " + juce::String (normalised));
            require (plain >= range.start && plain <= range.end, when + ": " + paramID + " reads " + juce::String (plain));

            if (parameter->isBoolean())
                require (normalised == 0.0f || normalised == 1.0f, when + ": " + paramID + " is neither on nor off");
        }

        const auto pattern = processor.patternValue.load();
        require (pattern >= 0.0f && pattern <= 1.0f, when + ": pattern value " + juce::String (pattern));
    }

    void requireFiniteBlock (VaristaneAudioProcessor& processor, const juce::String& when)
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            buffer.setSample (0, i, 0.5f);
            buffer.setSample (1, i, -0.25f);
        }

        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                require (std::isfinite (buffer.getSample (channel, i)), when + ": the next block is not finite");
    }

    /** Two processors per kind, made once and brought back to the defaults
        before each input: building processors would cost more than the checks.
    */
    struct Instances
    {
        explicit Instances (bool withPresets)
        {
            for (auto* processor : { &main, &other })
            {
                *processor = std::make_unique<VaristaneAudioProcessor>();
                (*processor)->prepareToPlay (48000.0, 64);

                if (withPresets)
                    (*processor)->createPresetManager (processor->get(), &(*processor)->valueTreeState);
            }

            defaults = save (*main);
        }

        void reset (VaristaneAudioProcessor& processor) const
        {
            restore (processor, defaults);

            if (auto manager = processor.presetsManager)
            {
                manager->reloadPresets();
                manager->loadPreset (0);
                manager->setCurrentPresetFile ({}, false);
            }

            require (save (processor) == defaults, "the processor did not return to its defaults");
        }

        std::unique_ptr<VaristaneAudioProcessor> main, other;
        juce::MemoryBlock defaults;
    };

    /** An accepted input leaves a consistent processor: its next block is
        finite, and its saved state restores and saves to itself, here and in
        another instance of the same kind.
    */
    void requireConsistent (const Instances& instances, const juce::String& when)
    {
        auto& processor = *instances.main;
        requireValuesInRange (processor, when);
        requireFiniteBlock (processor, when);

        const auto saved = save (processor);
        restore (processor, saved);
        require (save (processor) == saved, when + ": saving after restoring the saved state changed it");

        auto& other = *instances.other;
        instances.reset (other);
        restore (other, saved);
        require (save (other) == saved, when + ": another instance saves the restored state differently");
    }
}

//==============================================================================
void fuzzchecks::initialise (bool withPresets)
{
    // Lives as long as the process: libFuzzer never returns from its loop.
    static auto* juceInitialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juceInitialiser);

    if (! withPresets)
        return;

    const auto* home = std::getenv ("HOME");
    const auto* account = getpwuid (getuid());

    if (home == nullptr || *home == 0 || (account != nullptr && juce::File (home) == juce::File (account->pw_dir))
        || ! KVPresetsManager::defaultDirectory.isAChildOf (juce::File (home)))
    {
        std::fprintf (stderr, "The presets harness writes below HOME/Documents: point HOME at an empty private folder.\n");
        std::exit (2);
    }
}

void fuzzchecks::setInputName (const juce::String& name)
{
    inputName = name;
}

bool fuzzchecks::checkStateBlob (const std::uint8_t* data, size_t size)
{
    static const Instances instances (false);

    const auto sizeInBytes = (int) juce::jmin (size, (size_t) std::numeric_limits<int>::max());
    const auto element = KVXmlGate::parseStateBlob (data, sizeInBytes);
    const auto accepted = element != nullptr
                       && element->getTagName().upToFirstOccurrenceOf (":", false, false) == KVPluginStateXML::rootTreeTag.toString();

    requireBlobTreeAsJuceReadsIt (data, size);

    auto& processor = *instances.main;
    instances.reset (processor);

    processor.setStateInformation (data, sizeInBytes);
    requireValuesInRange (processor, "after the restore");

    if (! accepted)
    {
        require (save (processor) == instances.defaults, "a refused blob changed the state");
        return false;
    }

    requireConsistent (instances, "after an accepted blob");
    return true;
}

bool fuzzchecks::checkPresetFile (const std::uint8_t* data, size_t size)
{
    static const Instances instances (true);

    // The presets index skips a byte-order mark before the gate reads the file.
    const auto mark = size >= 3 && std::memcmp (data, "\xef\xbb\xbf", 3) == 0 ? (size_t) 3 : (size_t) 0;
    requireTreeAsJuceReadsIt (reinterpret_cast<const char*> (data) + mark, size - mark);

    // The presets folder holds this one file, or none for empty input.
    const auto file = KVPresetsManager::defaultDirectory.getChildFile ("input.xml");
    require (file.replaceWithData (data, size), "cannot write the preset file");

    auto& processor = *instances.main;
    auto& manager = *processor.presetsManager;
    instances.reset (processor);
    require (manager.getNumPresets() <= 1, "one file gave several presets");

    if (manager.getNumPresets() == 0)
    {
        require (! manager.loadPreset (1), "a preset that is not indexed loaded");
        require (save (processor) == instances.defaults, "a refused preset changed the state");
        return false;
    }

    require (manager.loadPreset (1), "an indexed preset did not load");
    requireConsistent (instances, "after loading the preset");
    return true;
}
