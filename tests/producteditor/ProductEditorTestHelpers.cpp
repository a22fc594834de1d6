/*
 * Implements the shared test helpers: pumping the message loop through testloop, reading and
 * writing host parameters by ID through the processor's valueTreeState, turning step-button states
 * into comparable text, counting recorded host events, and rendering or saving component
 * snapshots.
 */
#include "ProductEditorTestHelpers.h"
#include "MessageLoop.h"

namespace ProductEditorTest
{
    bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
    {
        return testloop::pumpUntil (condition, timeoutMs);
    }

    void pumpFor (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        // The timeout is padded by a second, so reaching the deadline, not the timeout, ends the
        // wait.
        pumpUntil ([end] { return juce::Time::getMillisecondCounter() >= end; }, milliseconds + 1000);
    }

    float parameterValue (VaristaneAudioProcessor& processor, const juce::String& id)
    {
        // Reads the atomic plain value the parameter holds, not its 0 to 1 form.
        return processor.valueTreeState.getRawParameterValue (id)->load();
    }

    void setParameter (VaristaneAudioProcessor& processor, const juce::String& id, float plainValue)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        // setValueNotifyingHost takes a 0 to 1 value, so the plain value is converted first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    std::vector<std::string> stepButtonStates (VaristaneAudioProcessorEditor& editor)
    {
        std::vector<std::string> states;

        for (auto& button : editor.stepButtons)
            states.push_back (std::string (button.getToggleState() ? "on" : "off")
                              + (button.isEnabled() ? "/enabled" : "/disabled"));

        return states;
    }

    std::vector<std::string> expectedStates (int matchingButton)
    {
        std::vector<std::string> states (9, "off/enabled");

        // A negative index leaves all nine buttons "off/enabled".
        if (matchingButton >= 0)
            states[(size_t) matchingButton] = "on/disabled";

        return states;
    }

    int HostListener::count (Event::Kind kind, int index) const
    {
        int n = 0;

        // An event counts only when both its kind and its parameter index match.
        for (const auto& e : events)
            if (e.kind == kind && e.index == index)
                ++n;

        return n;
    }

    int hostIndexOf (VaristaneAudioProcessor& processor, const juce::String& id)
    {
        return processor.valueTreeState.getParameter (id)->getParameterIndex();
    }

    juce::Image snapshot (juce::Component& component, float scale)
    {
        // Passing true includes the children in the snapshot.
        return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
    }

    juce::File writeForInspection (const juce::Image& image, const juce::String& fileName)
    {
        auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("rendered");
        folder.createDirectory();

        auto file = folder.getChildFile (fileName);
        // Deleted first because FileOutputStream appends to an existing file.
        file.deleteFile();

        juce::FileOutputStream stream (file);
        juce::PNGImageFormat().writeImageToStream (image, stream);
        return file;
    }
}
