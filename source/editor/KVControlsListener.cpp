/*
 * Each JUCE listener callback passes its widget and action code to forward, which drops null
 * widgets and widgets that are not kit controls and calls controlChanged for the rest, which the
 * owner implements to react.
 */
#include "KVControlsListener.h"

void KVControlsListener::buttonClicked (juce::Button* button)
{
    forward (button, ControlAction::ButtonClicked);
}

void KVControlsListener::buttonStateChanged (juce::Button* button)
{
    forward (button, ControlAction::ButtonStateChanged);
}

void KVControlsListener::comboBoxChanged (juce::ComboBox* comboBox)
{
    forward (comboBox, ControlAction::ComboBoxChanged);
}

void KVControlsListener::labelTextChanged (juce::Label* label)
{
    forward (label, ControlAction::LabelTextChanged);
}

void KVControlsListener::scrollBarMoved (juce::ScrollBar* scrollBar, double)
{
    // The new range start is dropped; only the widget and the action reach controlChanged.
    forward (scrollBar, ControlAction::ScrollBarMoved);
}

void KVControlsListener::sliderValueChanged (juce::Slider* slider)
{
    forward (slider, ControlAction::SliderValueChanged);
}

void KVControlsListener::sliderDragStarted (juce::Slider* slider)
{
    forward (slider, ControlAction::SliderDragStarted);
}

void KVControlsListener::sliderDragEnded (juce::Slider* slider)
{
    forward (slider, ControlAction::SliderDragEnded);
}

void KVControlsListener::textEditorTextChanged (juce::TextEditor& editor)
{
    // Text editor callbacks come by reference, so the address is forwarded and is never null.
    forward (&editor, ControlAction::TextEditorTextChanged);
}

void KVControlsListener::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    forward (&editor, ControlAction::TextEditorReturnKeyPressed);
}

void KVControlsListener::textEditorEscapeKeyPressed (juce::TextEditor& editor)
{
    forward (&editor, ControlAction::TextEditorEscapeKeyPressed);
}

void KVControlsListener::textEditorFocusLost (juce::TextEditor& editor)
{
    forward (&editor, ControlAction::TextEditorFocusLost);
}
