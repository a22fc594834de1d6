// The presets index over many hostile preset files: reloadPresets over 8, 32
// and 128 files, each holding as many distinct attribute names in its state
// as the gate admits, names no other file uses, then a restore of a plain
// state; against the same over as many plain preset files of the same sizes.
// JUCE pools every name in one sorted array, so a name any preset keeps makes
// every later insertion and every parse's clean-up of the pool cost more.
// "Time" is the subject's, "vs_plain" the subject's total over the twin's,
// "restore_vs_plain" the same for the restore alone. In linear time both
// ratios stay the same whatever the count.
//
// It writes its presets where the product keeps them, under HOME, so it runs
// only with HOME pointing at an empty folder of its own:
//
//     HOME=$(mktemp -d) PresetsBenchmarks [--benchmark_filter=<regex>]

#include "BenchmarkMain.h"
#include "KVPluginStateXML.h"
#include "KVPresetsManager.h"
#include "KVXmlGate.h"
#include "StateBlobs.h"
#include "VaristanePluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace
{
    namespace fs = std::filesystem;

    fs::path pathOf (const juce::File& file)   { return file.getFullPathName().toStdString(); }

    const juce::File& presetsFolder()          { return KVPresetsManager::defaultDirectory; }

    // The names a preset may add to those of the product's own state.
    constexpr size_t namesPerFile = KVXmlGate::maxDistinctNames - 64;

    // A preset file as the kit writes one, from the product's saved state.
    std::string savedPreset()
    {
        VaristaneAudioProcessor processor;
        juce::XmlElement preset (KVPresetsManager::presetFileTreeTag);
        preset.setAttribute (KVPresetsManager::presetFileBuiltInAttr, false);
        preset.addChildElement (processor.getPluginStateXMLHandler()->getPluginXMLState().release());
        return preset.toString().toStdString();
    }

    // The saved preset with an element of the file's own names in its state,
    // each sorting before the one written before it, and before every name
    // of the files listed before it: every insertion into the pool moves
    // what it holds.
    std::string hostilePreset (const std::string& preset, int file)
    {
        const auto fileKey = juce::String::toHexString (0xffff - file).paddedLeft ('0', 4);
        std::string element ("<Extra");

        for (size_t i = 0; i < namesPerFile; ++i)
            element += " f" + (fileKey + juce::String::toHexString ((int) (0xfffff - i)).paddedLeft ('0', 5)).toStdString() + "=\"\"";

        element += "/>";
        const auto at = preset.find ('>', preset.find ("<PlugInState")) + 1;
        return preset.substr (0, at) + element + preset.substr (at);
    }

    // The saved preset padded with a comment to the size.
    std::string plainPreset (const std::string& preset, size_t size)
    {
        return preset + "<!--" + std::string (size - preset.size() - 7, 'a') + "-->";
    }

    fs::path fileIn (const fs::path& folder, int file)
    {
        char name[32];
        std::snprintf (name, sizeof (name), "p%04d.xml", file);
        return folder / name;
    }

    template <typename Call>
    double timed (Call&& call)
    {
        const auto start = std::chrono::steady_clock::now();
        call();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    struct Times
    {
        double reload = 0.0, restore = 0.0;
    };

    // The set becomes the presets folder while it is indexed, then goes back.
    Times reloadThenRestore (VaristaneAudioProcessor& processor, const fs::path& set, const juce::MemoryBlock& plainState)
    {
        fs::rename (set, pathOf (presetsFolder()));
        Times times;
        times.reload = timed ([&] { processor.presetsManager->reloadPresets(); });
        times.restore = timed ([&] { testhelpers::restoreState (processor, plainState); });
        fs::rename (pathOf (presetsFolder()), set);
        return times;
    }

    void reloadManyPresets (benchmark::State& state)
    {
        const auto count = (int) state.range (0);
        const auto sets = pathOf (presetsFolder().getParentDirectory().getSiblingFile ("PresetsBenchmarks"));
        const auto hostile = sets / "hostile", plain = sets / "plain";
        fs::create_directories (hostile);
        fs::create_directories (plain);

        const auto preset = savedPreset();
        size_t bytes = 0;

        for (int file = 0; file < count; ++file)
        {
            const auto text = hostilePreset (preset, file);
            bytes += text.size();
            juce::File (fileIn (hostile, file).string()).replaceWithData (text.data(), text.size());

            const auto twin = plainPreset (preset, text.size());
            juce::File (fileIn (plain, file).string()).replaceWithData (twin.data(), twin.size());
        }

        VaristaneAudioProcessor processor;
        processor.createPresetManager (&processor, &processor.valueTreeState);
        const auto plainState = testhelpers::saveState (processor);
        fs::remove (pathOf (presetsFolder()));

        Times subject, twin;
        int indexed = 0;

        for (auto _ : state)
        {
            const auto plainTimes = reloadThenRestore (processor, plain, plainState);
            const auto times = reloadThenRestore (processor, hostile, plainState);
            indexed = processor.presetsManager->getNumPresets();

            twin.reload += plainTimes.reload;
            twin.restore += plainTimes.restore;
            subject.reload += times.reload;
            subject.restore += times.restore;
            state.SetIterationTime (times.reload + times.restore);
        }

        if (indexed != count)
            state.SkipWithError ("not every hostile preset was indexed");

        state.counters["vs_plain"] = (subject.reload + subject.restore) / (twin.reload + twin.restore);
        state.counters["restore_vs_plain"] = subject.restore / twin.restore;
        state.SetBytesProcessed ((int64_t) (bytes * (size_t) state.iterations()));

        processor.presetsManager.reset();
        fs::remove_all (sets);
    }

    // The presets folder must be below a HOME that is not the account's own,
    // and must hold nothing yet.
    bool homeIsPrivate()
    {
        const auto* home = std::getenv ("HOME");
        const auto* account = getpwuid (getuid());
        std::error_code error;

        return home != nullptr && *home != 0
            && (account == nullptr || juce::File (home) != juce::File (account->pw_dir))
            && presetsFolder().isAChildOf (juce::File (home))
            && (! presetsFolder().exists() || fs::is_empty (pathOf (presetsFolder()), error));
    }
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    if (! homeIsPrivate())
    {
        std::fprintf (stderr, "This benchmark writes presets below HOME/Documents: point HOME at an empty private folder.\n");
        return 2;
    }

    benchmark::RegisterBenchmark ("presets/reload_then_restore", reloadManyPresets)
        ->Arg (8)->Arg (32)->Arg (128)->UseManualTime()->Unit (benchmark::kMillisecond);

    return runBenchmarks (argc, argv);
}
