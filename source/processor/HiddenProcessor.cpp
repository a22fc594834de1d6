/*
 * Builds the processor for private parameters over an empty layout, listens on each listed ID and
 * relays every change to the owning processor.
 */
#include "HiddenProcessor.h"

HiddenProcessor::HiddenProcessor (KVPluginProcessorBase* ownerProcessor, std::vector<juce::String> privateIDs)
    : juce::AudioProcessor(),
      paramSpecs (std::move (privateIDs)),
      valueTreeState (*this, nullptr, treeType, juce::AudioProcessorValueTreeState::ParameterLayout()),
      owner (ownerProcessor)
{
    for (const auto& paramID : paramSpecs.paramIDs)
        valueTreeState.addParameterListener (paramID, this);
}

void HiddenProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // The owner must outlive this object; the base passes itself.
    owner->parameterChanged (parameterID, newValue);
}
