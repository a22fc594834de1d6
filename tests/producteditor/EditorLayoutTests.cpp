/*
 * Checks the editor's fixed layout through the public members of a freshly built
 * VaristaneAudioProcessorEditor: window size, each child's bounds and parent, stacking order,
 * look-and-feel assignments, slider binding, hit-testing over the output box, and what
 * createEditorIfNeeded returns. Each test builds its own processor and editor, so the only state
 * shared between tests is the global default look-and-feel, which one test swaps and then
 * restores. Bounds are relative to the listed parent, so the left input meter at (16, 30) inside
 * inputBox at (17, 56) sits at (33, 86) in the window.
 */
#include "ProductEditorTestHelpers.h"

#include "RenderHelpers.h"

using namespace ProductEditorTest;

namespace
{
    // Copies the children in getChildren order, back to front, so a vector comparison also checks
    // stacking order.
    std::vector<juce::Component*> childrenOf (juce::Component& c)
    {
        std::vector<juce::Component*> result;

        for (auto* child : c.getChildren())
            result.push_back (child);

        return result;
    }
}

TEST (EditorLayout, WindowAndEveryChildSitWhereTheLayoutPutsThem)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor);

    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 550, 370));
    EXPECT_EQ (e.baseBounds, juce::Rectangle<int> (0, 0, 550, 370));
    // Not resizable, so the 550 by 370 bounds cannot change under the other checks.
    EXPECT_FALSE (e.isResizable());

    struct Placement
    {
        const char* name;
        juce::Component* component;
        juce::Component* parent;
        juce::Rectangle<int> bounds;
    };

    // Each entry's bounds are in its parent's coordinates; for example, outputGrid at (40, 25)
    // inside outputBox at (425, 56) lands at (465, 81) in the window.
    const Placement table[] = {
        { "background",       &e.background,       &e,            { 0, 0, 550, 370 } },
        { "patternSlider",    &e.patternSlider,    &e.background, { 17, 305, 522, 48 } },
        { "patternView",      &e.patternView,      &e.background, { 135, 7, 280, 280 } },
        { "inputBox",         &e.inputBox,         &e.background, { 17, 56, 108, 244 } },
        { "outputBox",        &e.outputBox,        &e.background, { 425, 56, 108, 244 } },
        { "inputMeterLeft",   &e.inputMeterLeft,   &e.inputBox,   { 16, 30, 18, 199 } },
        { "inputMeterRight",  &e.inputMeterRight,  &e.inputBox,   { 74, 30, 18, 199 } },
        { "inputGrid",        &e.inputGrid,        &e.inputBox,   { 40, 25, 28, 209 } },
        { "outputMeterLeft",  &e.outputMeterLeft,  &e.outputBox,  { 16, 30, 18, 199 } },
        { "outputMeterRight", &e.outputMeterRight, &e.outputBox,  { 74, 30, 18, 199 } },
        { "outputGrid",       &e.outputGrid,       &e.outputBox,  { 40, 25, 28, 209 } },
        { "volumeSlider",     &e.volumeSlider,     &e.outputBox,  { 0, 23, 108, 213 } },
        { "logo",             &e.logo,             &e.background, { 17, 17, 90, 27 } },
        { "infoButton",       &e.infoButton,       &e.background, { 511, 18, 22, 19 } },
    };

    // Streaming the name into each expectation labels a failure with the component it belongs to.
    for (const auto& p : table)
    {
        EXPECT_EQ (p.component->getBounds(), p.bounds) << p.name;
        EXPECT_EQ (p.component->getParentComponent(), p.parent) << p.name;
        EXPECT_TRUE (p.component->isVisible()) << p.name;
    }

    // Nine step buttons sit 58 px apart from x 40, so button 8 is at x 504. Each button stores its
    // own position in an integer "index" property, which is checked both for its type and for its
    // value.
    for (int k = 0; k < 9; ++k)
    {
        auto& button = e.stepButtons[(size_t) k];
        EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (40 + 58 * k, 356, 13, 8)) << k;
        EXPECT_EQ (button.getParentComponent(), &e.background) << k;
        EXPECT_TRUE (button.getClickingTogglesState()) << k;
        EXPECT_TRUE (button.getButtonText().isEmpty()) << k;
        EXPECT_TRUE (button.getProperties()["index"].isInt()) << k;
        EXPECT_EQ ((int) button.getProperties()["index"], k);
    }

    EXPECT_EQ (e.infoButton.frameMode, 1);
    // The pointers must be the very ones imagesContainer returns for these names.
    EXPECT_EQ (e.infoButton.image->mrImage, e.imagesContainer.getMRImage ("info_button_png"));
    EXPECT_EQ (e.logo.mrImage, e.imagesContainer.getMRImage ("logo_png"));
    EXPECT_EQ (e.background.mrImage, e.imagesContainer.getMRImage ("background_png"));
}

// The editor's only child is background. Inside background, the slider is at the back, then the
// step buttons, then the plot, the boxes, the logo and the info button on top. In outputBox the
// fader comes last, so it lies over the meters.
TEST (EditorLayout, ChildrenAreStackedInTheirOrder)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor);

    EXPECT_EQ (childrenOf (e), std::vector<juce::Component*> { &e.background });

    std::vector<juce::Component*> inBackground { &e.patternSlider };

    for (auto& button : e.stepButtons)
        inBackground.push_back (&button);

    // Appends in this order after the step buttons.
    inBackground.insert (inBackground.end(), { &e.patternView, &e.inputBox, &e.outputBox, &e.logo, &e.infoButton });
    EXPECT_EQ (childrenOf (e.background), inBackground);

    EXPECT_EQ (childrenOf (e.inputBox), (std::vector<juce::Component*> { &e.inputMeterLeft, &e.inputMeterRight, &e.inputGrid }));
    EXPECT_EQ (childrenOf (e.outputBox),
               (std::vector<juce::Component*> { &e.outputMeterLeft, &e.outputMeterRight, &e.outputGrid, &e.volumeSlider }));
}

TEST (EditorLayout, EachComponentDrawsWithItsLookAndFeel)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor);

    auto* main = static_cast<juce::LookAndFeel*> (&e.mainLookAndFeel);

    // The editor must have installed mainLookAndFeel as the global default.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), main);

    // With another default, what is set explicitly shows apart from what
    // only the default supplies.
    juce::LookAndFeel_V4 otherDefault;
    // A component that merely inherits the default now reports otherDefault, so any component
    // still reporting main got it from itself or from an ancestor below the editor.
    juce::LookAndFeel::setDefaultLookAndFeel (&otherDefault);

    struct Expected
    {
        const char* name;
        juce::Component* component;
        juce::LookAndFeel* lookAndFeel;
    };

    std::vector<Expected> table {
        { "background",    &e.background,    main },
        { "patternView",   &e.patternView,   main },
        { "patternSlider", &e.patternSlider, &e.patternSliderLookAndFeel },
        { "volumeSlider",  &e.volumeSlider,  &e.volumeSliderLookAndFeel },
        { "inputBox",      &e.inputBox,      main },
        { "outputMeterRight", &e.outputMeterRight, main },
        { "outputGrid",    &e.outputGrid,    main },
        { "logo",          &e.logo,          main },
        { "infoButton",    &e.infoButton,    main },
    };

    for (auto& button : e.stepButtons)
        table.push_back ({ "step button", &button, main });

    for (const auto& x : table)
        EXPECT_EQ (&x.component->getLookAndFeel(), x.lookAndFeel) << x.name;

    // The editor sets no look-and-feel of its own, so it follows the new default.
    EXPECT_EQ (&e.getLookAndFeel(), &otherDefault);

    // Only EXPECTs precede this line, so it always runs and puts main back as the default before
    // otherDefault goes out of scope.
    juce::LookAndFeel::setDefaultLookAndFeel (main);
}

TEST (EditorLayout, SlidersAreBoundToTheirParameters)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor);

    EXPECT_EQ (e.patternSlider.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (e.volumeSlider.getSliderStyle(), juce::Slider::LinearVertical);
    EXPECT_EQ (e.patternSlider.getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (e.volumeSlider.getTextBoxPosition(), juce::Slider::NoTextBox);

    EXPECT_EQ (e.patternSlider.getRange(), juce::Range<double> (0.0, 1.0));
    EXPECT_EQ (e.volumeSlider.getRange(), juce::Range<double> (-60.0, 0.0));
    EXPECT_EQ (e.patternSlider.getDoubleClickReturnValue(), 0.0);
    EXPECT_EQ (e.volumeSlider.getDoubleClickReturnValue(), 0.0);

    // Host changes reach the sliders, slider moves reach the host.
    setParameter (processor, "PolarPattern", 0.625f);
    setParameter (processor, "OutputGain", -20.0f);
    EXPECT_FLOAT_EQ ((float) e.patternSlider.getValue(), 0.625f);
    EXPECT_FLOAT_EQ ((float) e.volumeSlider.getValue(), -20.0f);

    // A synchronous notification lets the attachment write the parameter before the next line
    // reads it.
    e.volumeSlider.setValue (-33.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (parameterValue (processor, "OutputGain"), -33.0f);
}

TEST (EditorLayout, ASliderWhoseIdIsMissingStaysUnbound)
{
    VaristaneAudioProcessor processor;
    // Keeps only the first two IDs, so the fader finds no ID. The pattern slider still takes its
    // parameter's range; the fader does not, and moving it leaves OutputGain at 0.
    processor.paramSpecs.paramIDs.resize (2);   // no ID for the fader

    VaristaneAudioProcessorEditor e (processor);

    EXPECT_EQ (e.patternSlider.getRange(), juce::Range<double> (0.0, 1.0));
    EXPECT_NE (e.volumeSlider.getRange(), juce::Range<double> (-60.0, 0.0));

    e.volumeSlider.setValue (e.volumeSlider.getMinimum(), juce::sendNotificationSync);
    EXPECT_EQ (parameterValue (processor, "OutputGain"), 0.0f);
}

TEST (EditorLayout, AnyPressOverTheOutputMetersGoesToTheFader)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor);
    // getComponentAt finds nothing in an invisible component, so the editor is shown first.
    e.setVisible (true);

    // The fader spans outputBox from x 0 to 108 and from y 23 to 236, which in the window is x 425
    // to 532 and y 79 to 291. The grid samples that area every 3 px across and 7 px down; ASSERT
    // stops at the first miss rather than flooding the output.
    for (int y = 79; y <= 291; y += 7)
        for (int x = 425; x <= 532; x += 3)
            ASSERT_EQ (e.getComponentAt (x, y), &e.volumeSlider) << x << ", " << y;

    for (const auto corner : { juce::Point<int> (425, 79), { 532, 79 }, { 425, 291 }, { 532, 291 } })
        EXPECT_EQ (e.getComponentAt (corner), &e.volumeSlider) << corner.toString();

    // Just outside: the box's title band and frame, the background beside it.
    EXPECT_EQ (e.getComponentAt (430, 78), &e.outputBox);
    // Row 78 is one above the fader's top and row 292 one below its bottom; x 424 is one left of
    // the box.
    EXPECT_EQ (e.getComponentAt (430, 292), &e.outputBox);
    EXPECT_EQ (e.getComponentAt (424, 150), &e.background);

    // The input meters are not covered by anything.
    EXPECT_EQ (e.getComponentAt (17 + 16 + 5, 56 + 30 + 50), &e.inputMeterLeft);
}

// The editor gets references to this processor and its paramSpecs, and starts a 20 ms timer.
TEST (EditorLayout, CreateEditorMakesTheProductEditor)
{
    VaristaneAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

    auto* productEditor = dynamic_cast<VaristaneAudioProcessorEditor*> (editor.get());
    ASSERT_NE (productEditor, nullptr);
    EXPECT_EQ (&productEditor->audioProcessor, &processor);
    EXPECT_EQ (&productEditor->paramSpecs, &processor.paramSpecs);
    EXPECT_TRUE (productEditor->isTimerRunning());
    EXPECT_EQ (productEditor->getTimerInterval(), 20);

    // Tells the processor the editor is going away before the unique_ptr deletes it, so the
    // processor does not keep a pointer to a deleted editor.
    processor.editorBeingDeleted (editor.get());
}
