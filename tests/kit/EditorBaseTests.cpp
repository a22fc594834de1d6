/*
 * Checks KVPluginEditorBase's parameter poll: the processor marks changed parameters in
 * paramChangedFlags and sets anyParamChanged, and timerCallback, only when anyParamChanged is set,
 * clears it and calls processorParameterChanged once for each set flag, in index order, clearing
 * the flags. RecordingEditor records those calls and captures whether the images were loaded by
 * the time the derived constructor runs; the tests also check the editor instance count and the
 * base's initial layout.
 */
#include <gtest/gtest.h>

#include "KVPluginEditorBase.h"
#include "VaristanePluginProcessor.h"

#include <memory>
#include <vector>

namespace
{
    struct RecordingEditor : public KVPluginEditorBase
    {
        explicit RecordingEditor (KVPluginProcessorBase& p)
            : KVPluginEditorBase (p),
              backgroundAvailableInConstructor (imagesContainer.getMRImage ("background_png") != nullptr)
        {
        }

        void processorParameterChanged (long long parameterIndex) override    { calls.push_back (parameterIndex); }
        void controlChanged (KVControlBase*, ControlAction) override           {}

        const bool backgroundAvailableInConstructor;
        std::vector<long long> calls;
    };

    // Maps the index to the parameter's ID through paramSpecs; setValueNotifyingHost is what sets
    // the processor's flags.
    void changeParameter (VaristaneAudioProcessor& processor, long long index, float normalisedValue)
    {
        auto* parameter = processor.valueTreeState.getParameter (processor.paramSpecs.getParamID ((size_t) index));
        ASSERT_NE (parameter, nullptr);
        parameter->setValueNotifyingHost (normalisedValue);
    }

    bool anyFlagSet (VaristaneAudioProcessor& processor)
    {
        for (auto& entry : processor.paramChangedFlags)
            if (entry.second.load())
                return true;

        return false;
    }
}

TEST (KVPluginEditorBase, FirstPollWalksTheFlagsAndFindsNothing)
{
    VaristaneAudioProcessor processor;
    RecordingEditor editor (processor);

    // A new processor starts with the summary flag set, so the first poll walks every flag.
    ASSERT_TRUE (processor.anyParamChanged.load());
    editor.timerCallback();

    EXPECT_TRUE (editor.calls.empty());
    EXPECT_FALSE (processor.anyParamChanged.load());
    // Calling timerCallback directly does not leave the timer running.
    EXPECT_FALSE (editor.isTimerRunning());
}

TEST (KVPluginEditorBase, ReportsEachChangedParameterOnceInIndexOrder)
{
    VaristaneAudioProcessor processor;
    RecordingEditor editor (processor);
    editor.timerCallback();

    // Three changes to parameter 2 and one to parameter 0 collapse into one call each, reported as
    // 0 then 2.
    changeParameter (processor, 2, 0.5f);
    changeParameter (processor, 0, 0.0f);
    changeParameter (processor, 2, 0.25f);
    changeParameter (processor, 2, 0.75f);

    editor.timerCallback();
    EXPECT_EQ (editor.calls, (std::vector<long long> { 0, 2 }));
    EXPECT_FALSE (processor.anyParamChanged.load());
    EXPECT_FALSE (anyFlagSet (processor));

    // A second poll with nothing changed adds no calls.
    editor.timerCallback();
    EXPECT_EQ (editor.calls.size(), 2u);
}

TEST (KVPluginEditorBase, APollWithoutAnyChangeLeavesTheFlagsAlone)
{
    VaristaneAudioProcessor processor;
    RecordingEditor editor (processor);
    editor.timerCallback();

    // A flag set without anyParamChanged is not looked at.
    processor.paramChangedFlags[1] = true;
    editor.timerCallback();

    EXPECT_TRUE (editor.calls.empty());
    EXPECT_TRUE (processor.paramChangedFlags[1].load());

    processor.anyParamChanged = true;
    editor.timerCallback();
    EXPECT_EQ (editor.calls, (std::vector<long long> { 1 }));
}

TEST (KVPluginEditorBase, LoadsTheImagesBeforeTheDerivedConstructorAndCountsInstances)
{
    VaristaneAudioProcessor processor;
    // Counts are checked relative to the start, since other editors may exist.
    const auto before = KVPluginEditorBase::numEditorInstances.load();

    auto first = std::make_unique<RecordingEditor> (processor);
    auto second = std::make_unique<RecordingEditor> (processor);
    EXPECT_EQ (KVPluginEditorBase::numEditorInstances.load(), before + 2);

    EXPECT_TRUE (first->backgroundAvailableInConstructor);
    EXPECT_EQ (first->pluginProcessor, &processor);
    // The base leaves the bounds empty, the scale at 1 and the background component unsized and
    // unparented.
    EXPECT_EQ (first->baseBounds, juce::Rectangle<int>());
    EXPECT_EQ (first->scaleFactor, 1.0f);
    EXPECT_EQ (first->backgroundComponent.getBounds(), juce::Rectangle<int>());
    EXPECT_EQ (first->backgroundComponent.getParentComponent(), nullptr);

    second.reset();
    EXPECT_EQ (KVPluginEditorBase::numEditorInstances.load(), before + 1);

    first.reset();
    EXPECT_EQ (KVPluginEditorBase::numEditorInstances.load(), before);
}
