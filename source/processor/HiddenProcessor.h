// ParameterSpecs lives in the base's header, which in turn includes this one
// before declaring the base; see the note there about the guards.
#include "KVPluginProcessorBase.h"

#ifndef HIDDENPROCESSOR_H_INCLUDED
#define HIDDENPROCESSOR_H_INCLUDED

class KVPluginProcessorBase;

//==============================================================================
/** Carries parameters the host must not see. Never prepared, never processes
    audio, never handed to a host; its tree still travels in the plug-in state.
*/
class HiddenProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener
{
public:
    HiddenProcessor (KVPluginProcessorBase* ownerProcessor, std::vector<juce::String> privateIDs);
    ~HiddenProcessor() override = default;

    /** The type of valueTreeState's tree. */
    inline static const juce::Identifier treeType { "privateParameters" };

    using juce::AudioProcessor::processBlock;

    const juce::String getName() const override                           { return {}; }
    void prepareToPlay (double, int) override                             {}
    void releaseResources() override                                      {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override                          { return 0.0; }
    bool acceptsMidi() const override                                     { return false; }
    bool producesMidi() const override                                    { return false; }
    juce::AudioProcessorEditor* createEditor() override                   { return nullptr; }
    bool hasEditor() const override                                       { return false; }
    int getNumPrograms() override                                         { return 0; }
    int getCurrentProgram() override                                      { return 0; }
    void setCurrentProgram (int) override                                 {}
    const juce::String getProgramName (int) override                      { return {}; }
    void changeProgramName (int, const juce::String&) override            {}
    void getStateInformation (juce::MemoryBlock&) override                {}
    void setStateInformation (const void*, int) override                  {}

    /** Forwards to the owner, so the product's override hears private changes too. */
    void parameterChanged (const juce::String& parameterID, float newValue) override;

    ParameterSpecs paramSpecs;
    juce::AudioProcessorValueTreeState valueTreeState;
    KVPluginProcessorBase* owner;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HiddenProcessor)
};

#endif // HIDDENPROCESSOR_H_INCLUDED
