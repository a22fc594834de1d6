// Opening and closing editors and creating and destroying processors the way
// hosts do: many times over, side by side, and from several threads. Under
// the address sanitizer these also catch any use of a destroyed object.

#include "MessageLoop.h"
#include "RenderHelpers.h"
#include "VaristanePluginEditor.h"
#include "VaristanePluginProcessor.h"
#include "X11Display.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>


namespace
{
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        return testloop::pumpUntil (condition, timeoutMs);
    }

    void setPattern (VaristaneAudioProcessor& processor, float value)
    {
        auto* parameter = processor.valueTreeState.getParameter ("PolarPattern");
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::Image snapshot (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    bool defaultIsAnEditorsLookAndFeel()
    {
        return dynamic_cast<VaristaneLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr;
    }

    /** Counts its paints; each one asks its look-and-feel for a colour, as
        the editor's own children do.
    */
    struct PaintProbe : public juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.setColour (getLookAndFeel().findColour (juce::Slider::thumbColourId));
            g.fillRect (getLocalBounds());
            ++paints;
        }

        std::atomic<int> paints { 0 };
    };

    /** One plug-in instance: a processor with, while open, its editor. */
    struct Instance
    {
        Instance()  { processor.prepareToPlay (48000.0, 512); }

        VaristaneAudioProcessorEditor& open()
        {
            editor.reset (dynamic_cast<VaristaneAudioProcessorEditor*> (processor.createEditor()));
            return *editor;
        }

        void close()  { editor.reset(); }

        VaristaneAudioProcessor processor;
        std::unique_ptr<VaristaneAudioProcessorEditor> editor;
    };

    struct Counts
    {
        int processors, editors;
    };

    Counts liveCounts()
    {
        return { KVPluginProcessorBase::numProcessorInstances.load(), KVPluginEditorBase::numEditorInstances.load() };
    }

    bool hasDisplay()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    }
}

//==============================================================================
TEST (EditorLifecycle, OpensAndClosesAHundredTimesAndEveryTimeItsTimerRuns)
{
    const auto before = liveCounts();

    {
        Instance instance;

        for (int cycle = 0; cycle < 100; ++cycle)
        {
            // A new pattern each time: the new editor shows it at once, and a
            // raised flag shows that its timer takes it.
            const auto step = (cycle + 1) % 9;
            setPattern (instance.processor, (float) step * 0.125f);

            auto& editor = instance.open();
            ASSERT_EQ (KVPluginEditorBase::numEditorInstances.load(), before.editors + 1);
            ASSERT_TRUE (editor.stepButtons[(size_t) step].getToggleState()) << "cycle " << cycle;

            ASSERT_TRUE (pumpUntil ([&] { return ! instance.processor.patternChanged.load(); }))
                << "the timer of editor " << cycle << " never ran";

            const auto image = snapshot (editor);
            ASSERT_EQ (image.getWidth(), 550);

            instance.close();
            ASSERT_EQ (KVPluginEditorBase::numEditorInstances.load(), before.editors) << "cycle " << cycle;
            ASSERT_FALSE (defaultIsAnEditorsLookAndFeel()) << "cycle " << cycle;
        }
    }

    EXPECT_EQ (liveCounts().processors, 0);
    EXPECT_EQ (liveCounts().editors, 0);
}

//==============================================================================
// Each editor makes its look-and-feel the process-wide default and resets the
// default when it closes. The one left open must keep drawing with its own
// look-and-feels, never with the closed one's.
TEST (EditorLifecycle, TwoEditorsSideBySideCloseInEitherOrder)
{
    const auto before = liveCounts();

    for (const auto closeFirstOpened : { true, false })
    {
        SCOPED_TRACE (closeFirstOpened ? "first opened closes first" : "last opened closes first");

        {
            Instance first, second;
            setPattern (second.processor, 0.25f);

            auto& firstEditor = first.open();
            auto& secondEditor = second.open();
            EXPECT_EQ (KVPluginEditorBase::numEditorInstances.load(), before.editors + 2);

            auto& closing = closeFirstOpened ? first : second;
            auto& staying = closeFirstOpened ? second : first;
            auto& stayingEditor = closeFirstOpened ? secondEditor : firstEditor;

            PaintProbe probe;
            probe.setBounds (0, 0, 4, 4);
            stayingEditor.addAndMakeVisible (probe);

            const auto onScreen = hasDisplay();

            if (onScreen)
            {
                firstEditor.setTopLeftPosition (0, 0);
                secondEditor.setTopLeftPosition (600, 0);

                for (auto* editor : { &firstEditor, &secondEditor })
                {
                    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
                    editor->setVisible (true);
                }

                ASSERT_TRUE (pumpUntil ([&] { return probe.paints.load() > 0; })) << "the window never painted";
            }

            const auto drawnBefore = snapshot (stayingEditor);

            closing.close();
            EXPECT_EQ (KVPluginEditorBase::numEditorInstances.load(), before.editors + 1);
            EXPECT_FALSE (defaultIsAnEditorsLookAndFeel());

            if (onScreen)
            {
                const auto paintsSoFar = probe.paints.load();
                stayingEditor.repaint();
                ASSERT_TRUE (pumpUntil ([&] { return probe.paints.load() > paintsSoFar; }))
                    << "the window left open never painted again";
            }

            EXPECT_TRUE (EditorTestHelpers::samePixels (snapshot (stayingEditor), drawnBefore))
                << "the editor left open draws differently once the other has closed";

            // Its timer still runs and it still redraws what changes.
            setPattern (staying.processor, 0.75f);
            ASSERT_TRUE (pumpUntil ([&] { return stayingEditor.stepButtons[6].getToggleState(); }));
            EXPECT_FALSE (EditorTestHelpers::samePixels (snapshot (stayingEditor), drawnBefore));

            stayingEditor.removeChildComponent (&probe);
            staying.close();
            EXPECT_FALSE (defaultIsAnEditorsLookAndFeel());
        }

        EXPECT_EQ (liveCounts().processors, 0);
        EXPECT_EQ (liveCounts().editors, 0);
    }
}

//==============================================================================
// Format wrappers create short-lived extra instances on other threads while
// one runs, so processors come and go on several threads at once.
TEST (ProcessorLifecycle, InstancesComeAndGoOnTwoThreadsAtOnce)
{
    const auto before = liveCounts();
    constexpr int instancesPerThread = 40;

    {
        Instance running;
        auto& editor = running.open();

        std::atomic<int> threadsDone { 0 };
        std::atomic<long> nonFiniteSamples { 0 };

        const auto makeAndDrop = [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;

            for (int i = 0; i < instancesPerThread; ++i)
            {
                auto processor = std::make_unique<VaristaneAudioProcessor>();
                processor->prepareToPlay (44100.0, 256);

                juce::MemoryBlock state;
                processor->getStateInformation (state);
                processor->setStateInformation (state.getData(), (int) state.getSize());

                for (int channel = 0; channel < 2; ++channel)
                    for (int n = 0; n < buffer.getNumSamples(); ++n)
                        buffer.setSample (channel, n, (float) ((n + i) % 17) / 17.0f - 0.5f);

                processor->processBlock (buffer, midi);

                for (int channel = 0; channel < 2; ++channel)
                    for (int n = 0; n < buffer.getNumSamples(); ++n)
                        if (! std::isfinite (buffer.getSample (channel, n)))
                            ++nonFiniteSamples;
            }

            ++threadsDone;
        };

        std::thread a (makeAndDrop), b (makeAndDrop);

        // The open editor's timer and the value trees' timers keep running on
        // the message thread meanwhile.
        const auto finished = pumpUntil ([&] { return threadsDone.load() == 2; }, 120000);
        a.join();
        b.join();
        ASSERT_TRUE (finished);

        EXPECT_EQ (nonFiniteSamples.load(), 0);
        EXPECT_EQ (liveCounts().processors, before.processors + 1);

        setPattern (running.processor, 0.5f);
        EXPECT_TRUE (pumpUntil ([&] { return editor.stepButtons[4].getToggleState(); }));

        running.close();
    }

    EXPECT_EQ (liveCounts().processors, 0);
    EXPECT_EQ (liveCounts().editors, 0);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Before JUCE first connects to the display, and kept while windows exist.
    varistane::hosting::X11Display display;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    return RUN_ALL_TESTS();
}
