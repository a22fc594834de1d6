#pragma once

#include "VaristanePluginEditor.h"
#include "VaristanePluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace ProductEditorTest
{
    // Runs the message loop until the condition holds or the time is up;
    // returns whether it holds.
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 2000);

    // Runs the message loop for the given time.
    void pumpFor (int milliseconds);

    // The plain value of a host parameter.
    float parameterValue (VaristaneAudioProcessor& processor, const juce::String& id);

    // Sets a host parameter from its plain value, as the host would.
    void setParameter (VaristaneAudioProcessor& processor, const juce::String& id, float plainValue);

    // The nine step buttons' toggle and enablement states in one text, e.g.
    // "on/disabled" for the matching one and "off/enabled" for the others.
    std::vector<std::string> stepButtonStates (VaristaneAudioProcessorEditor& editor);

    // The states updatePatterByValue leaves when only button k matches (none for -1).
    std::vector<std::string> expectedStates (int matchingButton);

    // What a host hears from the processor: gesture begins and ends and
    // parameter changes, by parameter index.
    struct HostListener : public juce::AudioProcessorListener
    {
        struct Event
        {
            enum Kind { begin, change, end } kind;
            int index;
        };

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            events.push_back ({ Event::change, index });
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            events.push_back ({ Event::begin, index });
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            events.push_back ({ Event::end, index });
        }

        int count (Event::Kind kind, int index) const;

        std::vector<Event> events;
    };

    // The processor's host-parameter index of an ID.
    int hostIndexOf (VaristaneAudioProcessor& processor, const juce::String& id);

    // Renders the whole editor at a scale, as JUCE snapshots a component.
    juce::Image snapshot (juce::Component& component, float scale);

    // Writes an image as PNG into the tests' output folder (for a look by eye)
    // and returns the file.
    juce::File writeForInspection (const juce::Image& image, const juce::String& fileName);
}
