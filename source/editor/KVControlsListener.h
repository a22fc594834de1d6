#pragma once

#include "KVControls.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Listens to buttons, combo boxes, labels, scroll bars, sliders and text
// editors through one callback. Callbacks from kit controls (widgets that
// also derive from KVControlBase) become controlChanged calls; those from
// plain JUCE widgets are dropped. The owner registers the listener with
// each widget it wants to hear.
class KVControlsListener : public juce::Button::Listener,
                           public juce::ComboBox::Listener,
                           public juce::Label::Listener,
                           public juce::ScrollBar::Listener,
                           public juce::Slider::Listener,
                           public juce::TextEditor::Listener
{
public:
    // The values are fixed: 3 is unused.
    enum class ControlAction
    {
        ButtonClicked = 0,
        ButtonStateChanged = 1,
        ComboBoxChanged = 2,
        LabelTextChanged = 4,
        ScrollBarMoved = 5,
        SliderValueChanged = 6,
        SliderDragStarted = 7,
        SliderDragEnded = 8,
        TextEditorTextChanged = 9,
        TextEditorReturnKeyPressed = 10,
        TextEditorEscapeKeyPressed = 11,
        TextEditorFocusLost = 12
    };

    ~KVControlsListener() override = default;

    void buttonClicked (juce::Button* button) override;
    void buttonStateChanged (juce::Button* button) override;

    virtual void controlChanged (KVControlBase* control, ControlAction action) = 0;

    void comboBoxChanged (juce::ComboBox* comboBox) override;
    void labelTextChanged (juce::Label* label) override;
    void scrollBarMoved (juce::ScrollBar* scrollBar, double newRangeStart) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void sliderDragStarted (juce::Slider* slider) override;
    void sliderDragEnded (juce::Slider* slider) override;
    void textEditorTextChanged (juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed (juce::TextEditor& editor) override;
    void textEditorFocusLost (juce::TextEditor& editor) override;

private:
    template <typename Widget>
    void forward (Widget* widget, ControlAction action)
    {
        if (widget == nullptr)
            return;

        if (auto* control = dynamic_cast<KVControlBase*> (widget))
            controlChanged (control, action);
    }
};
