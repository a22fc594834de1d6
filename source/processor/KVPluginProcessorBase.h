// Classic include guards rather than #pragma once: HiddenProcessor.h needs
// ParameterSpecs from here, and this header needs HiddenProcessor complete,
// so each header includes the other and either may be included first.
#ifndef KVPLUGINPROCESSORBASE_H_INCLUDED
#define KVPLUGINPROCESSORBASE_H_INCLUDED

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <memory>
#include <vector>

class KVPluginStateXML;
class KVPresetsManager;

//==============================================================================
/** The ordered parameter IDs of one value tree. An ID's position in the list
    is the parameter's index everywhere (change flags, editor notifications).
*/
struct ParameterSpecs
{
    explicit ParameterSpecs (std::vector<juce::String> ids);

    /** The ID at the index, or an empty string past the end. */
    juce::String getParamID (size_t index) const;

    /** Index of the first entry equal to the ID (case-sensitive), or -1. */
    long long getParamIndex (const juce::String& paramID) const;

    std::vector<juce::String> paramIDs;
};

//==============================================================================
/** Holder of values that are not parameters but travel with the plug-in state.

    A host may save and restore the state on any thread but the audio thread,
    so nonParValues is guarded by valuesLock: the state handler holds it while
    it copies the values into a saved state and while it applies a restored
    one, and setNonParValue takes it. Code that reads or writes nonParValues
    itself holds it too, and calls no state handler while it does. Never take
    it on the audio thread.

    Values travel as text, and only those a state can carry: at most
    KVPluginStateXML::maxNonParValues keys that are ASCII names, within the
    byte bounds beside it. A restore sets only keys the map already holds.
*/
class KVNonParDataManager
{
public:
    KVNonParDataManager() = default;
    virtual ~KVNonParDataManager() = default;

    /** Sets a value under valuesLock, from any thread but the audio thread.
        The state handler calls it for each restored value, with valuesLock held.
    */
    virtual void setNonParValue (const juce::Identifier& key, juce::var value);

    std::map<juce::Identifier, juce::var> nonParValues;

    /** Guards nonParValues; re-entrant, so a setter may take it again. */
    juce::CriticalSection valuesLock;

    JUCE_DECLARE_NON_COPYABLE (KVNonParDataManager)
};

#include "HiddenProcessor.h"

//==============================================================================
/** Defined by the product: its host-visible parameter IDs in index order. */
std::vector<juce::String> getHostParameterIDs();

/** Defined by the product: its host-visible parameters, IDs taken from the list. */
juce::AudioProcessorValueTreeState::ParameterLayout createHostParameterLayout (const ParameterSpecs& specs);

//==============================================================================
/** The framework's processor: parameters, change flags and host state. */
class KVPluginProcessorBase : public juce::AudioProcessor,
                              public juce::AudioProcessorValueTreeState::Listener
{
public:
    KVPluginProcessorBase();
    ~KVPluginProcessorBase() override;

    using juce::AudioProcessor::processBlock;

    //==============================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override = 0;
    void releaseResources() override = 0;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override = 0;

    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override = 0;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Called by the state handler after restored non-parameter values were
        applied, while it still holds its state lock (not valuesLock).
    */
    virtual void nonParamsDataUpdated();

    /** Meant to create the non-parameter data manager into nonParDataManager. */
    virtual void createNonParDataManager() = 0;

    /** Creates a new state handler bound to this processor, replacing any earlier one. */
    virtual void createPluginStateXMLHandler();

    virtual std::shared_ptr<KVPluginStateXML> getPluginStateXMLHandler() const;

    /** Creates the presets manager, replacing any earlier one. The arguments are
        not used: the manager is always bound to this processor and its own tree.
    */
    virtual void createPresetManager (KVPluginProcessorBase* processor, juce::AudioProcessorValueTreeState* valueTree);

    /** Folder holding the factory presets; empty where the product installs none. */
    virtual juce::File getSupportInstallationFolder() const;

    //==============================================================================
    /** The type of valueTreeState's tree. */
    inline static const juce::Identifier treeType { "parameters" };

    ParameterSpecs paramSpecs;
    juce::AudioProcessorValueTreeState valueTreeState;
    HiddenProcessor hiddenProcessor;
    std::shared_ptr<KVPluginStateXML> pluginStateXMLHandler;
    std::shared_ptr<KVPresetsManager> presetsManager;
    std::shared_ptr<KVNonParDataManager> nonParDataManager;
    std::map<long long, std::atomic<bool>> paramChangedFlags;
    std::atomic<bool> anyParamChanged { true };

    /** Live processors; wrappers may create short-lived extra instances. */
    static std::atomic<int> numProcessorInstances;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPluginProcessorBase)
};

#endif // KVPLUGINPROCESSORBASE_H_INCLUDED
