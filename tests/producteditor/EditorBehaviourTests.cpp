/*
 * Tests the product editor against a real processor. It covers which step button lights for a
 * pattern value, when the plot, meters and window repaint, and how clicks and fader drags reach
 * the parameters and the host listener. It also covers opening the info page and how the default
 * look-and-feel is handled when editors close. The editor's timer callback connects the two sides:
 * it consumes processor.patternChanged, reads patternValue, and redraws only the meters whose
 * levels moved. Repaints are counted with RepaintCounter attached to parts of the editor, and host
 * notifications are recorded by HostListener.
 */
#include "ProductEditorTestHelpers.h"

#include "MouseEvents.h"
#include "RenderHelpers.h"

#include <cmath>
#include <limits>

using namespace ProductEditorTest;
using EditorTestHelpers::RepaintCounter;

TEST (EditorSteps, AValueLightsOnlyTheButtonWithinItsWindow)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor);

    // Each case holds a pattern value and the index of the one button expected to light, or -1 for
    // none.
    struct Case
    {
        float value;
        int button;   // -1: none
    };

    // The cases pin a narrow window around each step k × 0.125. For example, 0.0049 still lights
    // button 0 but 0.005 lights nothing, and 0.4949 and 0.5051 fall outside step 4. NaN and 17
    // light nothing, while -0.004 still lights button 0.
    const Case cases[] = {
        { 0.0f, 0 }, { 0.0049f, 0 }, { 0.005f, -1 },
        { 0.125f, 1 }, { 0.1328125f, -1 },   // 17/128, one quantisation step past 0.125
        { 0.25f, 2 }, { 0.3f, -1 },
        { 0.495f, 4 }, { 0.5f, 4 }, { 0.505f, 4 }, { 0.4949f, -1 }, { 0.5051f, -1 },
        { 0.75f, 6 }, { 0.995f, 8 }, { 1.0f, 8 },
        { std::numeric_limits<float>::quiet_NaN(), -1 },
        { -0.004f, 0 }, { 17.0f, -1 },
    };

    for (const auto& c : cases)
    {
        // Start from another lit button, so every one must be rewritten.
        e.updatePatterByValue (c.button == 3 ? 0.0f : 0.375f);
        e.updatePatterByValue (c.value);
        EXPECT_EQ (stepButtonStates (e), expectedStates (c.button)) << c.value;
    }
}

TEST (EditorSteps, TheEditorStartsFromTheProcessorsPattern)
{
    struct Case
    {
        float pattern;
        int button;
    };

    // A fresh processor per case gets its pattern before any editor exists, so the constructor
    // itself must show it.
    for (const auto& c : { Case { 0.0f, 0 }, Case { 0.3f, -1 }, Case { 0.875f, 7 } })
    {
        VaristaneAudioProcessor processor;
        setParameter (processor, "PolarPattern", c.pattern);
        ASSERT_TRUE (processor.patternChanged.load());

        VaristaneAudioProcessorEditor e (processor);
        EXPECT_EQ (stepButtonStates (e), expectedStates (c.button)) << c.pattern;

        // The constructor leaves the flag for the first tick.
        EXPECT_TRUE (processor.patternChanged.load()) << c.pattern;
    }
}

TEST (EditorSteps, APatternSetWhileNoEditorWasOpenShowsAtOnceAndTheFirstTickChangesNothing)
{
    VaristaneAudioProcessor processor;
    setParameter (processor, "PolarPattern", 0.5f);
    ASSERT_TRUE (processor.patternChanged.load());

    VaristaneAudioProcessorEditor e (processor);
    EXPECT_EQ (stepButtonStates (e), expectedStates (4));

    // The counters are attached after construction, so only repaints from the tick onwards are
    // counted.
    auto& plot = RepaintCounter::attachTo (e.patternView);
    std::vector<RepaintCounter*> buttons;

    for (auto& b : e.stepButtons)
        buttons.push_back (&RepaintCounter::attachTo (b));

    // The tick clears patternChanged. Since the value is already shown, it repaints neither the
    // plot nor any step button.
    e.timerCallback();
    EXPECT_FALSE (processor.patternChanged.load());
    EXPECT_EQ (plot.getCount(), 0);

    for (auto* b : buttons)
        EXPECT_EQ (b->getCount(), 0);

    // The plot already shows 0.5: setting it again repaints nothing.
    e.patternView.setValue (0.5f);
    EXPECT_EQ (plot.getCount(), 0);
}

TEST (EditorSteps, ShowingTheSameValueTwiceRepaintsThePlotOnce)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor);
    auto& plot = RepaintCounter::attachTo (e.patternView);

    // The second call with an equal value is skipped, so the count stays at 1.
    e.updatePatterByValue (0.625f);
    e.updatePatterByValue (0.625f);
    EXPECT_EQ (plot.getCount(), 1);

    // A value that is not a number never equals the one shown.
    e.updatePatterByValue (std::numeric_limits<float>::quiet_NaN());
    e.updatePatterByValue (std::numeric_limits<float>::quiet_NaN());
    // Each NaN call repaints, so the count is 1 + 2 = 3.
    EXPECT_EQ (plot.getCount(), 3);
}

TEST (EditorSteps, AClickOnAStepButtonReachesTheParameterAndTheTimerShowsIt)
{
    // For k = 0 the pattern starts at 0.5 (button 4), so the click is a real change. The other
    // cases start at 0.0 (button 0).
    for (const int k : { 2, 7, 0 })
    {
        VaristaneAudioProcessor processor;
        setParameter (processor, "PolarPattern", k == 0 ? 0.5f : 0.0f);
        const int previous = k == 0 ? 4 : 0;

        VaristaneAudioProcessorEditor e (processor);
        HostListener host;
        processor.addListener (&host);

        // The first tick takes the flag that setting the pattern left raised;
        // landing after the click, it would show the old pattern again.
        ASSERT_TRUE (pumpUntil ([&] { return ! processor.patternChanged.load(); })) << k;

        // Step k stands for k × 0.125: 2 gives 0.25, 7 gives 0.875 and 0 gives 0.
        const auto expected = (float) k * 0.125f;
        e.stepButtons[(size_t) k].triggerClick();

        // The click must change both the parameter and the editor's pattern slider.
        ASSERT_TRUE (pumpUntil ([&] { return parameterValue (processor, "PolarPattern") == expected; })) << k;
        EXPECT_EQ (e.patternSlider.getValue(), (double) expected);

        // The click itself toggled the button on; until the timer's tick the
        // previous step's button stays on too.
        EXPECT_TRUE (e.stepButtons[(size_t) k].getToggleState()) << k;

        // Once the tick has run, only step k's button is on and the flag is consumed.
        ASSERT_TRUE (pumpUntil ([&] { return stepButtonStates (e) == expectedStates (k); })) << k;
        EXPECT_FALSE (processor.patternChanged.load());
        EXPECT_FALSE (e.stepButtons[(size_t) previous].getToggleState());

        // A value set from a click comes without a gesture around it.
        const auto index = hostIndexOf (processor, "PolarPattern");
        // The host sees at least one change and no begin or end of a gesture.
        EXPECT_GE (host.count (HostListener::Event::change, index), 1) << k;
        EXPECT_EQ (host.count (HostListener::Event::begin, index), 0) << k;
        EXPECT_EQ (host.count (HostListener::Event::end, index), 0) << k;

        processor.removeListener (&host);
    }
}

TEST (EditorSteps, ClicksFromOtherButtonsAreIgnored)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor);
    // The slider is set synchronously to 0.375 first, so any effect of the clicks below would show
    // as a different value.
    e.patternSlider.setValue (0.375, juce::sendNotificationSync);

    juce::ToggleButton noIndex;
    juce::TextButton notAToggle;
    notAToggle.getProperties().set ("index", 5);

    // A null button, a toggle with no "index" property, and a non-toggle that does have one: none
    // of these may move the slider.
    e.buttonClicked (nullptr);
    e.buttonClicked (&noIndex);
    e.buttonClicked (&notAToggle);

    EXPECT_EQ (e.patternSlider.getValue(), 0.375);
}

TEST (EditorFader, ADragIsOneGestureOnTheVolume)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor);
    HostListener host;
    processor.addListener (&host);

    auto& fader = e.volumeSlider;
    // Press, two drags downward (y from 100 to 140 to 180), then release at the last point.
    fader.mouseDown (TestMouse::at (fader, 54, 100, true));
    fader.mouseDrag (TestMouse::at (fader, 54, 140, true));
    fader.mouseDrag (TestMouse::at (fader, 54, 180, true));
    fader.mouseUp (TestMouse::at (fader, 54, 180, false));

    const auto volume = hostIndexOf (processor, "OutputGain");
    ASSERT_FALSE (host.events.empty());
    EXPECT_EQ (host.events.front().kind, HostListener::Event::begin);
    EXPECT_EQ (host.events.front().index, volume);
    EXPECT_EQ (host.events.back().kind, HostListener::Event::end);
    EXPECT_EQ (host.events.back().index, volume);
    EXPECT_EQ (host.count (HostListener::Event::begin, volume), 1);
    EXPECT_EQ (host.count (HostListener::Event::end, volume), 1);
    EXPECT_GE (host.count (HostListener::Event::change, volume), 1);
    // The total is two gesture events plus the changes, so no other kind of event and no other
    // parameter appeared.
    EXPECT_EQ (host.events.size(), (size_t) (2 + host.count (HostListener::Event::change, volume)));

    // Dragged down: the volume went down, in step with the fader.
    EXPECT_LT (parameterValue (processor, "OutputGain"), 0.0f);
    EXPECT_FLOAT_EQ (parameterValue (processor, "OutputGain"), (float) fader.getValue());

    processor.removeListener (&host);
}

TEST (EditorTimer, AnIdleTickRepaintsNothing)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor);
    e.timerCallback();   // the meters leave their initial empty state

    // The editor's cache hears every repaint of any visible part of it.
    auto& window = RepaintCounter::attachTo (e);

    for (int i = 0; i < 5; ++i)
        e.timerCallback();

    EXPECT_EQ (window.getCount(), 0);

    // Steady non-zero levels are as quiet as silence.
    processor.inputLevelLeft = 0.25;
    processor.outputLevelRight = 0.5;
    e.timerCallback();
    const auto afterChange = window.getCount();
    EXPECT_GT (afterChange, 0);

    e.timerCallback();
    e.timerCallback();
    EXPECT_EQ (window.getCount(), afterChange);
}

TEST (EditorTimer, ALevelChangeRepaintsOnlyItsBar)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor);
    e.timerCallback();

    // The two arrays are in matching order, so levels[i] feeds meters[i].
    std::atomic<double>* levels[] = { &processor.inputLevelLeft, &processor.inputLevelRight,
                                      &processor.outputLevelLeft, &processor.outputLevelRight };
    MetersIndicator* meters[] = { &e.inputMeterLeft, &e.inputMeterRight, &e.outputMeterLeft, &e.outputMeterRight };

    RepaintCounter* counters[4];

    for (int i = 0; i < 4; ++i)
        counters[i] = &RepaintCounter::attachTo (*meters[i]);

    auto& plot = RepaintCounter::attachTo (e.patternView);
    auto& fader = RepaintCounter::attachTo (e.volumeSlider);

    for (int changed = 0; changed < 4; ++changed)
    {
        int before[4];

        for (int i = 0; i < 4; ++i)
            before[i] = counters[i]->getCount();

        *levels[changed] = 0.1 * (changed + 1);
        e.timerCallback();

        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (counters[i]->getCount() - before[i], i == changed ? 1 : 0) << "changed " << changed << ", meter " << i;
    }

    // Level changes must not repaint the plot or the fader.
    EXPECT_EQ (plot.getCount(), 0);
    EXPECT_EQ (fader.getCount(), 0);
}

TEST (EditorTimer, ATickTakesThePatternFlagAndShowsTheValue)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor);

    // Setting the parameter only raises the flag; the editor shows the new value on its next tick.
    setParameter (processor, "PolarPattern", 0.75f);
    ASSERT_TRUE (processor.patternChanged.load());

    // Nothing shows until the tick.
    EXPECT_EQ (stepButtonStates (e), expectedStates (0));

    e.timerCallback();
    EXPECT_FALSE (processor.patternChanged.load());
    EXPECT_EQ (stepButtonStates (e), expectedStates (6));

    // With the flag clear the value is not read again.
    processor.patternValue = 0.0f;
    e.timerCallback();
    EXPECT_EQ (stepButtonStates (e), expectedStates (6));
}

//==============================================================================
TEST (EditorInfoButton, TheProductPageAddressSurvivesEncoding)
{
    // The query value contains '?' and '='. It must stay a single parameter, and be
    // percent-encoded when the URL is written out with its parameters.
    const auto url = VaristaneAudioProcessorEditor::getProductPageURL();
    const juce::String base (VARISTANE_PRODUCT_PAGE_BASE);

    EXPECT_EQ (url.toString (false), base + "/plp");
    EXPECT_EQ (url.getParameterNames(), juce::StringArray ("p"));
    EXPECT_EQ (url.getParameterValues(), juce::StringArray ("Varistane?v=1"));
    EXPECT_EQ (url.toString (true), base + "/plp?p=Varistane%3Fv%3D1");
    EXPECT_TRUE (base.startsWith ("http://"));
}

TEST (EditorInfoButton, AClickOpensThePageAndChangesNothingElse)
{
    VaristaneAudioProcessor processor;
    setParameter (processor, "PolarPattern", 0.25f);
    setParameter (processor, "OutputGain", -12.0f);

    VaristaneAudioProcessorEditor e (processor);
    e.timerCallback();

    std::vector<juce::String> opened;
    // The opener is replaced by a recorder, so no browser is started. Returning false stands for a
    // failed open, which must still leave everything unchanged.
    e.openURL = [&opened] (const juce::URL& url)
    {
        opened.push_back (url.toString (true));
        return false;   // as when no browser can be started
    };

    HostListener host;
    processor.addListener (&host);

    const auto statesBefore = stepButtonStates (e);
    // The whole tree is serialised to XML text, so any change to it made by the click would show
    // up in the comparison.
    const auto stateBefore = processor.valueTreeState.copyState().createXml()->toString();

    e.infoButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! opened.empty(); }));
    pumpFor (60);   // a few ticks

    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0], juce::String (VARISTANE_PRODUCT_PAGE_BASE) + "/plp?p=Varistane%3Fv%3D1");

    // Nothing reached the host; the tree, the pattern flag, the buttons, the info toggle and both
    // sliders are as before.
    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (processor.valueTreeState.copyState().createXml()->toString(), stateBefore);
    EXPECT_FALSE (processor.patternChanged.load());
    EXPECT_EQ (stepButtonStates (e), statesBefore);
    EXPECT_FALSE (e.infoButton.getToggleState());
    EXPECT_EQ (e.patternSlider.getValue(), 0.25);
    EXPECT_FLOAT_EQ ((float) e.volumeSlider.getValue(), -12.0f);

    processor.removeListener (&host);
}

//==============================================================================
TEST (EditorLookAndFeel, TwoEditorsCloseInEitherOrderWithoutADanglingDefault)
{
    // The loop runs twice: once closing the first-opened editor first, once closing the
    // last-opened one first.
    for (const bool closeFirstOpenedFirst : { true, false })
    {
        VaristaneAudioProcessor processorA, processorB;
        auto a = std::make_unique<VaristaneAudioProcessorEditor> (processorA);
        const auto aAlone = snapshot (*a, 1.0f);

        auto b = std::make_unique<VaristaneAudioProcessorEditor> (processorB);
        // The most recently built editor's mainLookAndFeel becomes the default.
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), static_cast<juce::LookAndFeel*> (&b->mainLookAndFeel));
        const auto bWithA = snapshot (*b, 1.0f);

        auto& closing = closeFirstOpenedFirst ? a : b;
        auto& staying = closeFirstOpenedFirst ? b : a;
        const auto& stayingBefore = closeFirstOpenedFirst ? bWithA : aAlone;

        // After one editor is destroyed, the default must not be any VaristaneLookAndFeel, and in
        // particular not the remaining editor's own.
        closing.reset();

        auto& fallback = juce::LookAndFeel::getDefaultLookAndFeel();
        EXPECT_EQ (dynamic_cast<VaristaneLookAndFeel*> (&fallback), nullptr);
        EXPECT_NE (&fallback, static_cast<juce::LookAndFeel*> (&staying->mainLookAndFeel));

        // The other window still draws with its own look-and-feels.
        EXPECT_EQ (&staying->stepButtons[3].getLookAndFeel(), static_cast<juce::LookAndFeel*> (&staying->mainLookAndFeel));
        EXPECT_EQ (&staying->outputGrid.getLookAndFeel(), static_cast<juce::LookAndFeel*> (&staying->mainLookAndFeel));
        // The remaining editor draws the same pixels as it did before the other one closed.
        EXPECT_TRUE (EditorTestHelpers::samePixels (snapshot (*staying, 1.0f), stayingBefore)) << closeFirstOpenedFirst;

        staying.reset();
        // With both editors closed, the default is still not a VaristaneLookAndFeel.
        EXPECT_EQ (dynamic_cast<VaristaneLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    }
}
