#include "VaristanePluginEditor.h"

#include <cmath>
#include <memory>

namespace ZoomMenu
{
    const std::vector<std::string> QXRZoomMenuEntries { "200%", "150%", "125%", "100%", "75%", "50%" };
}

namespace
{
    // The fixed layout, in pixels of the background picture.
    constexpr int sideMargin = 17;
    const juce::Rectangle<int> patternSliderBounds { sideMargin, 305, 522, 48 };
    constexpr int stepButtonY = 356;
    constexpr int stepButtonWidth = 13;
    constexpr int stepButtonHeight = 8;
    constexpr int plotSize = 280;
    const juce::Rectangle<int> inputBoxBounds { sideMargin, 56, 108, 244 };
    const juce::Rectangle<int> outputBoxBounds { 425, 56, 108, 244 };
    const juce::Rectangle<int> leftMeterBounds { 16, 30, 18, 199 };
    const juce::Rectangle<int> rightMeterBounds { 74, 30, 18, 199 };
    const juce::Rectangle<int> gridBounds { 40, 25, 28, 209 };
    constexpr int volumeSliderY = 23;
    constexpr int volumeSliderHeight = 213;
    const juce::Point<int> logoPosition { sideMargin, sideMargin };
    const juce::Point<int> infoButtonPosition { 511, 18 };
    constexpr int infoButtonFrames = 2;

    // Size of the window when there is no background picture to take it from.
    constexpr int fallbackWidth = 550;
    constexpr int fallbackHeight = 370;

    constexpr float stepValue = 0.125f;
    constexpr float stepMatchWindow = 0.005f;

    const juce::Identifier stepIndexProperty ("index");

    void placeMeters (MetersAreaBox& box, MetersIndicator& left, MetersIndicator& right, MetersGrid& grid)
    {
        left.setBounds (leftMeterBounds);
        right.setBounds (rightMeterBounds);
        box.addAndMakeVisible (left);
        box.addAndMakeVisible (right);
        grid.setBounds (gridBounds);
        box.addAndMakeVisible (grid);
    }
}

//==============================================================================
VaristaneAudioProcessorEditor::VaristaneAudioProcessorEditor (VaristaneAudioProcessor& p,
                                                              const ResourceFilter& keepResource)
    : KVPluginEditorBase (p, keepResource),
      audioProcessor (p),
      paramSpecs (p.paramSpecs),
      volumeAttachment (p.valueTreeState, paramSpecs.getParamID (2), volumeSlider),
      patternAttachment (p.valueTreeState, paramSpecs.getParamID (1), patternSlider),
      openURL ([] (const juce::URL& url) { return url.launchInDefaultBrowser(); })
{
    juce::LookAndFeel::setDefaultLookAndFeel (&mainLookAndFeel);
    background.setLookAndFeel (&mainLookAndFeel);
    patternView.setLookAndFeel (&mainLookAndFeel);

    if (auto* backgroundImage = imagesContainer.getMRImage ("background_png"))
    {
        const auto size = backgroundImage->getBaseSize();
        baseBounds = { 0, 0, size.x, size.y };
        setSize (size.x, size.y);

        background.setMRImage (backgroundImage);
        background.setBounds (baseBounds);

        patternSlider.setBounds (patternSliderBounds);
        patternSlider.setLookAndFeel (&patternSliderLookAndFeel);
        background.addAndMakeVisible (patternSlider);

        // Each button sits under the middle of its ninth of the slider, where
        // the thumb stands for its value.
        const auto step = patternSlider.getWidth() / numStepButtons;
        auto x = (int) ((double) step * 0.5 + (double) patternSliderBounds.getX()) - 6;

        for (int k = 0; k < numStepButtons; ++k)
        {
            auto& button = stepButtons[(size_t) k];
            button.setBounds (x, stepButtonY, stepButtonWidth, stepButtonHeight);
            button.setClickingTogglesState (true);
            button.addListener (this);
            button.getProperties().set (stepIndexProperty, k);
            background.addAndMakeVisible (button);
            x += step;
        }

        patternView.setBounds (background.getWidth() / 2 - plotSize / 2, background.getHeight() / 2 - 178, plotSize, plotSize);
        background.addAndMakeVisible (patternView);

        inputBox.setBounds (inputBoxBounds);
        inputBox.setTitle ("IN");
        placeMeters (inputBox, inputMeterLeft, inputMeterRight, inputGrid);
        background.addAndMakeVisible (inputBox);

        outputBox.setBounds (outputBoxBounds);
        outputBox.setTitle ("OUT");
        placeMeters (outputBox, outputMeterLeft, outputMeterRight, outputGrid);

        // Over the output meters: the fader takes the mouse anywhere over
        // them but draws only its handle.
        volumeSlider.setBounds (0, volumeSliderY, outputBox.getWidth(), volumeSliderHeight);
        volumeSlider.setLookAndFeel (&volumeSliderLookAndFeel);
        outputBox.addAndMakeVisible (volumeSlider);
        background.addAndMakeVisible (outputBox);

        logo.setMRImage (imagesContainer.getMRImage ("logo_png"));
        logo.setTopLeftPosition (logoPosition);
        background.addAndMakeVisible (logo);

        auto infoImage = std::make_shared<KVImage>();
        infoImage->mrImage = imagesContainer.getMRImage ("info_button_png");
        infoButton.initWithKVImage (infoButtonPosition, infoImage, infoButtonFrames);
        infoButton.addListener (this);
        background.addAndMakeVisible (infoButton);
    }
    else
    {
        setSize (fallbackWidth, fallbackHeight);
    }

    addAndMakeVisible (background);

    updatePatterByValue (audioProcessor.patternValue.load());
    startTimer (20);
}

VaristaneAudioProcessorEditor::~VaristaneAudioProcessorEditor()
{
    // Whichever editor set the default last, JUCE's own takes over again, so
    // no other window is left pointing at a look-and-feel that is going.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    patternView.setLookAndFeel (nullptr);
    background.setLookAndFeel (nullptr);
    patternSlider.setLookAndFeel (nullptr);
    volumeSlider.setLookAndFeel (nullptr);
}

//==============================================================================
void VaristaneAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void VaristaneAudioProcessorEditor::resized() {}

void VaristaneAudioProcessorEditor::timerCallback()
{
    // The processor stores the value before it raises the flag, so a change
    // landing after the exchange raises it again and shows on the next tick.
    if (audioProcessor.patternChanged.exchange (false))
        updatePatterByValue (audioProcessor.patternValue.load());

    inputMeterLeft.setLevel ((float) audioProcessor.inputLevelLeft.load());
    inputMeterRight.setLevel ((float) audioProcessor.inputLevelRight.load());
    outputMeterLeft.setLevel ((float) audioProcessor.outputLevelLeft.load());
    outputMeterRight.setLevel ((float) audioProcessor.outputLevelRight.load());
}

// Never called: this editor's timer does not run the base's poll.
void VaristaneAudioProcessorEditor::processorParameterChanged (long long) {}

void VaristaneAudioProcessorEditor::controlChanged (KVControlBase*, KVControlsListener::ControlAction) {}

void VaristaneAudioProcessorEditor::buttonClicked (juce::Button* b)
{
    if (b == &infoButton)
    {
        if (openURL)
            openURL (getProductPageURL());

        return;
    }

    auto* toggle = dynamic_cast<juce::ToggleButton*> (b);

    if (toggle == nullptr || ! toggle->getProperties().contains (stepIndexProperty))
        return;

    const auto k = (int) toggle->getProperties()[stepIndexProperty];

    // Asynchronous, so the attachment hands the value to the parameter from
    // the message loop rather than from inside this click.
    patternSlider.setValue ((double) ((float) k * stepValue), juce::sendNotificationAsync);
}

void VaristaneAudioProcessorEditor::updatePatterByValue (float x)
{
    patternView.setValue (x);

    // The steps lie far wider apart than the window, so at most one matches;
    // a value that is not a number matches none.
    int match = -1;

    for (int k = 0; k < numStepButtons; ++k)
    {
        if (std::abs (x - (float) k * stepValue) < stepMatchWindow)
        {
            match = k;
            break;
        }
    }

    for (int k = 0; k < numStepButtons; ++k)
    {
        const auto on = (k == match);
        auto& button = stepButtons[(size_t) k];
        button.setToggleState (on, juce::dontSendNotification);
        button.setEnabled (! on);
    }
}

juce::URL VaristaneAudioProcessorEditor::getProductPageURL()
{
    // The second "?" belongs to the query's value: the page reads one
    // parameter p = "Varistane?v=1".
    return juce::URL (juce::String (VARISTANE_PRODUCT_PAGE_BASE) + "/plp?p=Varistane?v=1");
}
