#include "KVPresetsManager.h"

const juce::File KVPresetsManager::defaultDirectory
    = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
          .getChildFile ("KORVAN")
          .getChildFile ("Varistane")
          .getChildFile ("Presets");

KVPresetsManager::KVPresetsManager (KVPluginProcessorBase* processorToServe, juce::AudioProcessorValueTreeState* treeState)
    : processor (processorToServe),
      valueTreeState (treeState)
{
    // Kept for the preset index and file work, which this manager does not do yet.
    juce::ignoreUnused (processor, valueTreeState, currentPresetIndex);
}

juce::File KVPresetsManager::getCurrentPresetFile() const
{
    const juce::ScopedLock lock (presetsLock);

    // Nothing is indexed, so no index names a preset.
    return {};
}

void KVPresetsManager::setCurrentPresetFile (const juce::File&, bool isEditedNow)
{
    const juce::ScopedLock lock (presetsLock);

    // An unindexed file leaves the current preset as it is.
    edited = isEditedNow;
}
