#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class KVPluginProcessorBase;

//==============================================================================
/** The framework's preset service: remembers the current preset and whether
    the parameters changed since it was loaded or saved.
*/
class KVPresetsManager
{
public:
    KVPresetsManager (KVPluginProcessorBase* processorToServe, juce::AudioProcessorValueTreeState* treeState);
    virtual ~KVPresetsManager() = default;

    /** The current preset's file, or an empty file when no preset is current. */
    juce::File getCurrentPresetFile() const;

    /** Makes the file's preset current when it is indexed; sets the edited flag either way. */
    void setCurrentPresetFile (const juce::File& presetFile, bool isEditedNow);

    bool isEdited() const           { return edited; }
    void markEdited()               { edited = true; }

    /** The presets folder, under the user's documents folder. */
    static const juce::File defaultDirectory;

private:
    KVPluginProcessorBase* processor;
    juce::AudioProcessorValueTreeState* valueTreeState;
    int currentPresetIndex = 0;
    juce::CriticalSection presetsLock;
    std::atomic<bool> edited { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPresetsManager)
};
