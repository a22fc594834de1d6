#include "KVPluginEditorBase.h"

std::atomic<int> KVPluginEditorBase::numEditorInstances { 0 };

KVPluginEditorBase::KVPluginEditorBase (KVPluginProcessorBase& processorToEdit)
    : juce::AudioProcessorEditor (processorToEdit),
      pluginProcessor (&processorToEdit)
{
    ++numEditorInstances;
    imagesContainer.initFromBinaryData();
}

KVPluginEditorBase::~KVPluginEditorBase()
{
    --numEditorInstances;
}

void KVPluginEditorBase::timerCallback()
{
    // The processor sets a parameter's flag before anyParamChanged, so taking
    // anyParamChanged first means no change is missed: one landing during the
    // walk is seen now or makes the next poll walk again.
    if (! pluginProcessor->anyParamChanged.exchange (false))
        return;

    for (auto& [index, changed] : pluginProcessor->paramChangedFlags)
        if (changed.exchange (false))
            processorParameterChanged (index);
}
