/*
 * Checks that KVControlsListener's JUCE listener callbacks turn events from controls that also
 * derive from KVControlBase into one controlChanged call each, carrying a fixed ControlAction
 * value, while plain JUCE widgets and null pointers produce no call. RecordingListener stores
 * every controlChanged it receives, and the Kit structs pair each JUCE widget with KVControlBase
 * so they pass the check. Tests call the callbacks directly, then drive a kick button and a slider
 * through their mouse handlers to see the calls JUCE itself makes and their order.
 */
#include <gtest/gtest.h>

#include "KVButtons.h"
#include "KVControlsListener.h"
#include "MouseEvents.h"

#include <vector>

namespace
{
    using Action = KVControlsListener::ControlAction;

    // Stores each forwarded call in arrival order so tests can check count, control and action.
    struct RecordingListener : public KVControlsListener
    {
        void controlChanged (KVControlBase* control, ControlAction action) override
        {
            calls.push_back ({ control, action });
        }

        struct Call
        {
            KVControlBase* control;
            ControlAction action;
        };

        std::vector<Call> calls;
    };

    // Each pairs a JUCE widget with KVControlBase, the base the listener requires before it
    // forwards.
    struct KitSlider : public juce::Slider, public KVControlBase {};
    struct KitComboBox : public juce::ComboBox, public KVControlBase {};
    struct KitLabel : public juce::Label, public KVControlBase {};
    struct KitTextEditor : public juce::TextEditor, public KVControlBase {};

    struct KitScrollBar : public juce::ScrollBar, public KVControlBase
    {
        // juce::ScrollBar takes its orientation in the constructor; true makes it vertical.
        KitScrollBar() : juce::ScrollBar (true) {}
    };

    // Actions as ints, so whole sequences compare and print readably.
    std::vector<int> actionsOf (const RecordingListener& listener)
    {
        std::vector<int> result;

        for (const auto& call : listener.calls)
            result.push_back ((int) call.action);

        return result;
    }
}

//==============================================================================
TEST (KVControlsListener, ActionValuesAreFixed)
{
    // The numeric values are pinned; 3 belongs to none of these actions.
    const std::pair<Action, int> values[] = {
        { Action::ButtonClicked, 0 }, { Action::ButtonStateChanged, 1 }, { Action::ComboBoxChanged, 2 },
        { Action::LabelTextChanged, 4 }, { Action::ScrollBarMoved, 5 }, { Action::SliderValueChanged, 6 },
        { Action::SliderDragStarted, 7 }, { Action::SliderDragEnded, 8 }, { Action::TextEditorTextChanged, 9 },
        { Action::TextEditorReturnKeyPressed, 10 }, { Action::TextEditorEscapeKeyPressed, 11 },
        { Action::TextEditorFocusLost, 12 },
    };

    for (const auto& [action, value] : values)
        EXPECT_EQ ((int) action, value);
}

TEST (KVControlsListener, ForwardsKitControlsAndDropsPlainWidgets)
{
    KitSlider kitSlider;
    KitComboBox kitCombo;
    KitLabel kitLabel;
    KitScrollBar kitScrollBar;
    KitTextEditor kitEditor;
    KVTextButtonWithTag kitButton;

    juce::Slider slider;
    juce::ComboBox combo;
    juce::Label label;
    juce::ScrollBar scrollBar (false);
    juce::TextEditor editor;
    juce::ToggleButton toggle;

    struct Case
    {
        const char* callback;
        // callNull is empty for the text editor callbacks, which take a reference and so have no
        // null form.
        std::function<void (KVControlsListener&)> callKit, callPlain, callNull;
        KVControlBase* kitControl;
        Action action;
    };

    const Case cases[] = {
        { "buttonClicked", [&] (auto& l) { l.buttonClicked (&kitButton); }, [&] (auto& l) { l.buttonClicked (&toggle); },
          [] (auto& l) { l.buttonClicked (nullptr); }, &kitButton, Action::ButtonClicked },
        { "buttonStateChanged", [&] (auto& l) { l.buttonStateChanged (&kitButton); }, [&] (auto& l) { l.buttonStateChanged (&toggle); },
          [] (auto& l) { l.buttonStateChanged (nullptr); }, &kitButton, Action::ButtonStateChanged },
        { "comboBoxChanged", [&] (auto& l) { l.comboBoxChanged (&kitCombo); }, [&] (auto& l) { l.comboBoxChanged (&combo); },
          [] (auto& l) { l.comboBoxChanged (nullptr); }, &kitCombo, Action::ComboBoxChanged },
        { "labelTextChanged", [&] (auto& l) { l.labelTextChanged (&kitLabel); }, [&] (auto& l) { l.labelTextChanged (&label); },
          [] (auto& l) { l.labelTextChanged (nullptr); }, &kitLabel, Action::LabelTextChanged },
        { "scrollBarMoved", [&] (auto& l) { l.scrollBarMoved (&kitScrollBar, 3.0); }, [&] (auto& l) { l.scrollBarMoved (&scrollBar, 3.0); },
          [] (auto& l) { l.scrollBarMoved (nullptr, 3.0); }, &kitScrollBar, Action::ScrollBarMoved },
        { "sliderValueChanged", [&] (auto& l) { l.sliderValueChanged (&kitSlider); }, [&] (auto& l) { l.sliderValueChanged (&slider); },
          [] (auto& l) { l.sliderValueChanged (nullptr); }, &kitSlider, Action::SliderValueChanged },
        { "sliderDragStarted", [&] (auto& l) { l.sliderDragStarted (&kitSlider); }, [&] (auto& l) { l.sliderDragStarted (&slider); },
          [] (auto& l) { l.sliderDragStarted (nullptr); }, &kitSlider, Action::SliderDragStarted },
        { "sliderDragEnded", [&] (auto& l) { l.sliderDragEnded (&kitSlider); }, [&] (auto& l) { l.sliderDragEnded (&slider); },
          [] (auto& l) { l.sliderDragEnded (nullptr); }, &kitSlider, Action::SliderDragEnded },
        { "textEditorTextChanged", [&] (auto& l) { l.textEditorTextChanged (kitEditor); }, [&] (auto& l) { l.textEditorTextChanged (editor); },
          nullptr, &kitEditor, Action::TextEditorTextChanged },
        { "textEditorReturnKeyPressed", [&] (auto& l) { l.textEditorReturnKeyPressed (kitEditor); }, [&] (auto& l) { l.textEditorReturnKeyPressed (editor); },
          nullptr, &kitEditor, Action::TextEditorReturnKeyPressed },
        { "textEditorEscapeKeyPressed", [&] (auto& l) { l.textEditorEscapeKeyPressed (kitEditor); }, [&] (auto& l) { l.textEditorEscapeKeyPressed (editor); },
          nullptr, &kitEditor, Action::TextEditorEscapeKeyPressed },
        { "textEditorFocusLost", [&] (auto& l) { l.textEditorFocusLost (kitEditor); }, [&] (auto& l) { l.textEditorFocusLost (editor); },
          nullptr, &kitEditor, Action::TextEditorFocusLost },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.callback);
        RecordingListener listener;

        // A plain widget, and a null pointer where the callback takes one, must both be dropped
        // before the kit control is tried.
        c.callPlain (listener);

        if (c.callNull != nullptr)
            c.callNull (listener);

        EXPECT_TRUE (listener.calls.empty());

        c.callKit (listener);
        // Exactly one call per callback, carrying the control as a KVControlBase pointer, which is
        // how kitControl was stored in the case.
        ASSERT_EQ (listener.calls.size(), 1u);
        EXPECT_EQ (listener.calls[0].control, c.kitControl);
        EXPECT_EQ (listener.calls[0].action, c.action);
    }
}

TEST (KVControlsListener, AKickButtonReportsEveryStateChangeAndItsClick)
{
    RecordingListener listener;
    KVKickButton kick ({});
    juce::ToggleButton toggle;

    // The same listener is attached to both buttons; the plain toggle must produce nothing.
    for (juce::Button* b : { (juce::Button*) &kick, (juce::Button*) &toggle })
    {
        b->setBounds (0, 0, 22, 19);
        b->setVisible (true);
        b->addListener (&listener);
    }

    std::vector<juce::Button::ButtonState> statesSeen;
    // Counts JUCE's state changes independently, to check that each one reached the listener.
    kick.onStateChange = [&] { statesSeen.push_back (kick.getState()); };

    // Button's mouse handlers are protected; Component's are the public face.
    for (juce::Component* b : { (juce::Component*) &toggle, (juce::Component*) &kick })
    {
        b->mouseEnter (TestMouse::at (*b, 5, 5, false));
        b->mouseDown (TestMouse::at (*b, 5, 5, true));
        b->mouseUp (TestMouse::at (*b, 5, 5, false));
        // (30, 30) lies outside the 22 x 19 bounds, so this is a real exit.
        b->mouseExit (TestMouse::at (*b, 30, 30, false));
    }

    // Nothing from the toggle button came through; every call is the kick button's.
    int clicks = 0, stateChanges = 0;

    for (const auto& call : listener.calls)
    {
        EXPECT_EQ (call.control, static_cast<KVControlBase*> (&kick));

        if (call.action == Action::ButtonClicked)
            ++clicks;
        else if (call.action == Action::ButtonStateChanged)
            ++stateChanges;
        else
            ADD_FAILURE() << "unexpected action " << (int) call.action;
    }

    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (stateChanges, (int) statesSeen.size());
    // A single enter, press, release and exit gives at least over, down and back to normal.
    EXPECT_GE (stateChanges, 3);   // over, down, and back

    for (juce::Button* b : { (juce::Button*) &kick, (juce::Button*) &toggle })
        b->removeListener (&listener);
}

TEST (KVControlsListener, ADerivedOverrideReplacesTheForwarding)
{
    // Overriding buttonClicked replaces its forwarding entirely, while buttonStateChanged still
    // forwards through the base.
    struct ClickCatcher : public RecordingListener
    {
        void buttonClicked (juce::Button*) override    { ++clicks; }
        int clicks = 0;
    };

    ClickCatcher listener;
    KVTextButtonWithTag button;

    listener.buttonClicked (&button);
    listener.buttonStateChanged (&button);

    EXPECT_EQ (listener.clicks, 1);
    ASSERT_EQ (listener.calls.size(), 1u);
    EXPECT_EQ (listener.calls[0].action, Action::ButtonStateChanged);
}

TEST (KVControlsListener, ASliderDragStartsChangesAndEndsInOrder)
{
    RecordingListener listener;
    KitSlider slider;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // Over 200 pixels with range 0 to 1, the positions 40, 100 and 150 map to three different
    // values.
    slider.setRange (0.0, 1.0);
    slider.setBounds (0, 0, 200, 20);
    slider.addListener (&listener);

    // The press itself moves the value, so it gives the first value change after the drag start.
    slider.mouseDown (TestMouse::at (slider, 40, 10, true));
    slider.mouseDrag (TestMouse::at (slider, 100, 10, true));
    slider.mouseDrag (TestMouse::at (slider, 150, 10, true));
    slider.mouseUp (TestMouse::at (slider, 150, 10, false));

    const auto actions = actionsOf (listener);
    ASSERT_GE (actions.size(), 4u);
    EXPECT_EQ (actions.front(), (int) Action::SliderDragStarted);
    EXPECT_EQ (actions.back(), (int) Action::SliderDragEnded);

    // Everything between the drag start and the drag end must be a value change.
    for (size_t i = 1; i + 1 < actions.size(); ++i)
        EXPECT_EQ (actions[i], (int) Action::SliderValueChanged);

    EXPECT_EQ (actions.size(), 5u);   // one value change per position: 40, 100, 150

    for (const auto& call : listener.calls)
        EXPECT_EQ (call.control, static_cast<KVControlBase*> (&slider));

    slider.removeListener (&listener);
}
