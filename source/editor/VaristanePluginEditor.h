#pragma once

#include "KVButtons.h"
#include "KVComponents.h"
#include "KVPluginEditorBase.h"
#include "MetersIndicator.h"
#include "PatternView.h"
#include "VaristaneLookAndFeel.h"
#include "VaristanePluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace ZoomMenu
{
    // Window zoom choices, largest first, for a product whose window zooms;
    // this window has a fixed size and nothing reads them.
    extern const std::vector<std::string> QXRZoomMenuEntries;
}

//==============================================================================
/** The plug-in's fixed-size window: polar plot, pattern slider with its nine
    step buttons, input and output meters with the volume fader over the
    output meters, logo and info button, all laid over one background picture.

    A 20 ms timer brings the plot, the step buttons and the meters up to date
    from the processor and repaints only what changed. It replaces the base's
    poll: the pattern flag and the four levels are all this window shows, so
    the per-parameter change flags are never read here.
*/
class VaristaneAudioProcessorEditor : public KVPluginEditorBase
{
public:
    explicit VaristaneAudioProcessorEditor (VaristaneAudioProcessor& p,
                                            const ResourceFilter& keepResource = {});
    ~VaristaneAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;
    void processorParameterChanged (long long parameterIndex) override;
    void controlChanged (KVControlBase* control, KVControlsListener::ControlAction action) override;
    void buttonClicked (juce::Button* b) override;

    /** Shows a pattern value on the plot and on the step buttons: the button
        of the step it matches is on and disabled, all others off and enabled.
    */
    void updatePatterByValue (float x);

    /** The maker's page for this product, opened by the info button. */
    static juce::URL getProductPageURL();

    //==============================================================================
    VaristaneAudioProcessor& audioProcessor;
    ParameterSpecs& paramSpecs;

    VaristaneLookAndFeel mainLookAndFeel;
    PatternSliderLookAndFeel patternSliderLookAndFeel;
    VolumeSliderLookAndFeel volumeSliderLookAndFeel;

    KVComponentWithBackgroundImg background;

    MetersAreaBox inputBox;
    MetersIndicator inputMeterLeft { false };
    MetersIndicator inputMeterRight { true };
    MetersGrid inputGrid;

    MetersAreaBox outputBox;
    MetersIndicator outputMeterLeft { false };
    MetersIndicator outputMeterRight { true };
    MetersGrid outputGrid;

    KVComponentWithBackgroundImg logo;
    KVKickButton infoButton { std::shared_ptr<KVImage>() };

    juce::Slider volumeSlider { juce::Slider::LinearVertical, juce::Slider::NoTextBox };
    juce::AudioProcessorValueTreeState::SliderAttachment volumeAttachment;
    juce::Slider patternSlider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    juce::AudioProcessorValueTreeState::SliderAttachment patternAttachment;

    PatternView patternView;

    static constexpr int numStepButtons = 9;
    std::array<juce::ToggleButton, numStepButtons> stepButtons;

    /** Opens a web page; the default hands it to the system's browser.
        Replaceable, so that nothing outside the process is started in tests.
    */
    std::function<bool (const juce::URL&)> openURL;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VaristaneAudioProcessorEditor)
};
