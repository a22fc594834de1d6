// Writes the fuzzers' seed corpus: real state blobs and presets, and the
// hostile inputs that once hung or crashed JUCE's XML reader.
//
//     HOME=<empty folder> varistane-fuzz-corpus <corpus folder>
#include "FuzzChecks.h"

#include "KVPresetsManager.h"
#include "StateBlobs.h"
#include "VaristanePluginProcessor.h"

#include <cstdio>
#include <string>

namespace
{
    struct Setting { const char* name; float onOff, pattern, gain; };

    const Setting settings[] = {
        { "default",  1.0f, 0.0f,   0.0f },
        { "pattern-1", 1.0f, 1.0f,   0.0f },
        { "gain-min", 1.0f, 0.0f,   -60.0f },
        { "off",      0.0f, 0.0f,   0.0f },
        { "all-low",  0.0f, 0.0f,   -60.0f },
        { "mid",      1.0f, 0.625f, -24.0f },
    };

    void apply (VaristaneAudioProcessor& processor, const Setting& setting)
    {
        const std::pair<const char*, float> values[] = { { "PluginState", setting.onOff },
                                                         { "PolarPattern", setting.pattern },
                                                         { "OutputGain", setting.gain } };

        for (const auto& [paramID, value] : values)
        {
            auto* parameter = processor.valueTreeState.getParameter (paramID);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }
    }

    using testhelpers::repeated;

    /** Hostile variants of a real document's text, by name. */
    std::vector<std::pair<std::string, std::string>> hostileVariants (const std::string& text)
    {
        const auto at = text.find ("<parameters");
        const auto inserted = [&] (const std::string& part)   { return text.substr (0, at) + part + text.substr (at); };
        const auto root = text.find ('<', text.find ("?>"));

        return {
            { "instruction-after-text", inserted ("<Notes>x <?y?>z</Notes>") },
            { "nested-5000",            inserted (repeated ("<a>", 5000) + repeated ("</a>", 5000)) },
            { "invalid-utf8",           inserted ("<Notes>\xff\xc0\xaf\xed\xa0\x80</Notes>") },
            { "cut-utf8",               text + "\xe2\x82" },
            { "char-reference-cut",     inserted ("<Notes>&#x") },
            { "doctype-entity",         text.substr (0, root) + "<!DOCTYPE x [<!ENTITY e \"0.5\">]>" + text.substr (root) },
            { "duplicate-attribute",    inserted ("<Notes a=\"1\" a=\"2\"/>") },
        };
    }

    using testhelpers::stateBlobAround;

    std::string textOf (const juce::MemoryBlock& blob)
    {
        return std::string (static_cast<const char*> (blob.getData()) + 8, blob.getSize() - 9);
    }

    bool write (const juce::File& file, const void* data, size_t size)
    {
        if (file.replaceWithData (data, size))
            return true;

        std::fprintf (stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
        return false;
    }

    bool write (const juce::File& file, const juce::MemoryBlock& blob)  { return write (file, blob.getData(), blob.getSize()); }
    bool write (const juce::File& file, const std::string& text)        { return write (file, text.data(), text.size()); }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: HOME=<empty folder> %s <corpus folder>\n", argv[0]);
        return 2;
    }

    fuzzchecks::initialise (true);

    const auto corpus = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto stateFolder = corpus.getChildFile ("state");
    const auto presetFolder = corpus.getChildFile ("preset");

    if (! stateFolder.createDirectory() || ! presetFolder.createDirectory())
        return 1;

    bool ok = true;
    std::string savedBlobText, savedPresetText;

    for (const auto& setting : settings)
    {
        VaristaneAudioProcessor processor;
        processor.createPresetManager (&processor, &processor.valueTreeState);
        apply (processor, setting);

        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        ok = write (stateFolder.getChildFile (juce::String (setting.name) + ".bin"), blob) && ok;

        const auto preset = KVPresetsManager::defaultDirectory.getChildFile (juce::String (setting.name) + ".xml");
        ok = processor.presetsManager->savePreset (preset, true) == KVPresetsManager::saved
             && preset.copyFileTo (presetFolder.getChildFile (preset.getFileName())) && ok;

        if (savedBlobText.empty())
        {
            savedBlobText = textOf (blob);
            savedPresetText = preset.loadFileAsString().toStdString();
        }
    }

    for (const auto& [name, text] : hostileVariants (savedBlobText))
        ok = write (stateFolder.getChildFile ("regression-" + juce::String (name) + ".bin"), stateBlobAround (text)) && ok;

    for (const auto& [name, text] : hostileVariants (savedPresetText))
        ok = write (presetFolder.getChildFile ("regression-" + juce::String (name) + ".xml"), text) && ok;

    // The smallest forms: text after which JUCE's reader loops, and a blob
    // whose text ends inside a character reference.
    ok = write (stateFolder.getChildFile ("regression-instruction-after-text-24.bin"), stateBlobAround ("<a>x <?y?>z</a>")) && ok;
    ok = write (stateFolder.getChildFile ("regression-char-reference-cut-24.bin"), stateBlobAround ("<PlugInState>&#x", false)) && ok;
    ok = write (stateFolder.getChildFile ("regression-char-reference-8-digits.bin"), stateBlobAround ("<PlugInState>&#x12345678", false)) && ok;

    // A stored value that clamps, given twice, and missing entries.
    auto clamped = savedBlobText;
    clamped.replace (clamped.find ("id=\"PolarPattern\" value=\"0.0\""), 29, "id=\"PolarPattern\" value=\"5\" value=\"1\"");
    ok = write (stateFolder.getChildFile ("regression-value-twice.bin"), stateBlobAround (clamped)) && ok;

    auto outOfRange = savedBlobText;
    outOfRange.replace (outOfRange.find ("id=\"PolarPattern\" value=\"0.0\""), 29, "id=\"PolarPattern\" value=\"1e39\"");
    ok = write (stateFolder.getChildFile ("regression-clamped-value.bin"), stateBlobAround (outOfRange)) && ok;

    return ok ? 0 : 1;
}
