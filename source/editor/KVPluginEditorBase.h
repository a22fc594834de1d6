#pragma once

#include "KVComponents.h"
#include "KVControlsListener.h"
#include "KVPluginProcessorBase.h"
#include "MRImagesContainer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The framework's abstract editor: the processor it edits, a listener for
// the kit's controls, the embedded images (loaded before a derived editor's
// constructor body runs) and a timer whose default callback turns the
// processor's per-parameter change flags into processorParameterChanged
// calls. The timer is not started here.
class KVPluginEditorBase : public juce::AudioProcessorEditor,
                           public KVControlsListener,
                           public juce::Timer
{
public:
    explicit KVPluginEditorBase (KVPluginProcessorBase& processorToEdit);
    ~KVPluginEditorBase() override;

    // Reports each parameter changed since the previous poll once, in
    // ascending index order.
    void timerCallback() override;

    virtual void processorParameterChanged (long long parameterIndex) = 0;

    KVPluginProcessorBase* pluginProcessor;
    KVComponentWithBackgroundImg backgroundComponent;
    MRImagesContainer imagesContainer;
    juce::Rectangle<int> baseBounds;
    float scaleFactor = 1.0f;

    static std::atomic<int> numEditorInstances;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPluginEditorBase)
};
