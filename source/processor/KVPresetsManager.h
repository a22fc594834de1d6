#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class KVPluginProcessorBase;

//==============================================================================
/**
    The framework's preset service. It keeps presets as XML files in a folder
    under the user's documents folder (seeded once from the product's factory
    presets), indexes them from 1 folder by folder, applies a preset to the
    processor and writes the current state as a new preset. It also remembers
    the current preset and whether parameters changed since it was loaded or
    saved.
*/
class KVPresetsManager
{
public:
    KVPresetsManager (KVPluginProcessorBase* processorToServe, juce::AudioProcessorValueTreeState* treeState);
    virtual ~KVPresetsManager();

    /** Makes the index current and applies its state as the file held it
        when indexed; false when the index names no preset or nothing could
        be applied. The state is applied outside this manager's lock, so the
        product's hooks may call the manager, on any thread.
    */
    virtual bool loadPreset (int index);

    /** Result codes of savePreset. */
    enum SaveResult
    {
        saved = 0,          // written, listed and made current
        fileExists = 1,     // nothing written: the file exists and overwrite is false
        noStateHandler = 3, // nothing written
        writeFailed = 4,    // nothing written
        notListed = 5       // written, but where the index never looks (see reloadPresets)
    };

    /** Writes the current state as a preset file, re-indexes and makes the new
        file current. Returns one of the SaveResult codes. Unless it returns
        saved, the edited flag and the current preset stay as they were.
    */
    virtual int savePreset (const juce::File& file, bool overwrite);

    /** Rebuilds the index from the presets folder: the regular files named
        "*.xml" in it and in its sub-folders down to two levels, each folder's
        files before its sub-folders. Hidden files and folders, names that are
        not UTF-8 and links to folders are skipped; a link to a file counts
        only when it resolves inside the presets folder. Files larger than the
        gate's bound are not read. A folder that cannot be listed whole (the
        system reports an error part-way) contributes nothing, neither its
        files nor its sub-folders.
    */
    void reloadPresets();

    /** The current preset's file, or an empty file when no preset is current. */
    juce::File getCurrentPresetFile() const;

    /** Makes the file's preset current when it is indexed; sets the edited flag either way. */
    void setCurrentPresetFile (const juce::File& presetFile, bool isEditedNow);

    bool isEdited() const noexcept              { return edited; }
    void markEdited() noexcept                  { edited = true; }

    //==============================================================================
    // For a preset menu; each call copies under the lock.
    int getNumPresets() const;
    int getCurrentPresetIndex() const;
    juce::String getPresetPath (int index) const;
    juce::String getPresetName (int index) const;
    juce::String getPresetFolder (int index) const;
    bool isPresetBuiltIn (int index) const;

    /** A file's key in the index: its path below the presets folder without ".xml". */
    juce::String getPresetKey (const juce::File& presetFile) const;

    //==============================================================================
    /** The presets folder, under the user's documents folder. */
    static const juce::File defaultDirectory;

    inline static const juce::Identifier presetFileTreeTag      { "PlugInPreset" };
    inline static const juce::Identifier presetFileBuiltInAttr  { "BuiltIn" };

private:
    void preparePresetsFolder();

    KVPluginProcessorBase* processor;
    juce::AudioProcessorValueTreeState* valueTreeState;
    int currentPresetIndex = 0;
    std::map<int, juce::String> presetPaths;
    std::map<int, juce::String> presetNames;
    std::map<int, juce::String> presetFolders;
    std::map<int, bool> presetBuiltIn;
    std::map<juce::String, int> presetIndexByPath;
    // Each preset's file as it was indexed, parsed again when it is loaded:
    // a parsed tree would keep all of its names in JUCE's process-wide pool.
    // Shared, so that a load takes its copy under the lock without copying
    // the text.
    std::map<int, std::shared_ptr<const std::string>> presetTexts;
    int maxFolderDepth = 2;
    juce::CriticalSection presetsLock;
    std::atomic<bool> edited { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPresetsManager)
};
