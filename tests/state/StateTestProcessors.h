#pragma once

#include "VaristanePluginProcessor.h"
#include "KVPresetsManager.h"

namespace testhelpers
{
    /** The product with a presets manager over the presets folder, indexed
        once, and no factory presets.
    */
    struct ProcessorWithPresets : public VaristaneAudioProcessor
    {
        ProcessorWithPresets()
        {
            createPresetManager (this, &valueTreeState);
            presetsManager->reloadPresets();
        }

        juce::File getSupportInstallationFolder() const override  { return {}; }
    };
}
