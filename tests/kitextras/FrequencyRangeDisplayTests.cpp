/*
 * Tests KVFrequencyRangeDisplay, a log-frequency axis whose two handle lines follow a low and a
 * high juce::Slider, with optional shading of the regions around them, corner labels and value
 * boxes under the handles. The fixture gives both sliders the range 20 Hz to 20480 Hz, exactly ten
 * octaves, so on the 320-pixel display x = 32 * log2 (f / 20): 640 Hz at 160 and 2560 Hz at 224.
 * Mouse handlers are called directly with synthetic events; the handle hovered by the last move
 * decides which slider a later drag changes. Value boxes are placed only by paint, so tests that
 * use them render first.
 */
#include <gtest/gtest.h>

#include "KVFrequencyRangeDisplay.h"
#include "KitTestHelpers.h"
#include "MouseEvents.h"

#include <cmath>

namespace
{
    // 320 pixels wide: 32 pixels per octave, 640 Hz in the middle.
    constexpr int displayWidth = 320;
    constexpr int displayHeight = 100;
    constexpr int lineRow = 40;     // above the value boxes, below the labels
    constexpr int shadeRow = 50;    // where the shading gradient is at its strongest

    const juce::Colour black (0xff000000);
    const juce::Colour lowLine (0xff000099);     // blue at alpha 153 over black
    const juce::Colour highLine (0xff004d00);    // green at alpha 153 over black
    const juce::Colour shaded (0xff6d6d6d);      // 0x6dffffff over black

    class FrequencyRangeDisplayTest : public ::testing::Test
    {
    protected:
        // The range must be set before the values, since a juce::Slider constrains setValue to its
        // range and the default range would clip 640 and 2560.
        void SetUp() override
        {
            for (auto* slider : { &low, &high })
                slider->setRange (20.0, 20480.0);

            display.setBounds (0, 0, displayWidth, displayHeight);
            // A pointer hovers a handle when it is less than 4 pixels from its line; exactly 4 is
            // too far.
            display.setGrabTolerance (4);
            display.setSliders (&low, &high);
            setFrequencies (640.0, 2560.0);
        }

        void setFrequencies (double lowHz, double highHz)
        {
            // dontSendNotification keeps setup from firing onValueChange, which one drag test
            // counts.
            low.setValue (lowHz, juce::dontSendNotification);
            high.setValue (highHz, juce::dontSendNotification);
        }

        void move (float x, float y)  { display.mouseMove (TestMouse::at (display, x, y, false)); }
        void drag (float x, float y)  { display.mouseDrag (TestMouse::at (display, x, y, true)); }

        // Declared before the display, so the sliders it points to are constructed first and
        // destroyed after it.
        juce::Slider low, high;
        KVFrequencyRangeDisplay display;
    };
}

TEST_F (FrequencyRangeDisplayTest, AxisSpansTenOctavesFromTwentyHertz)
{
    EXPECT_FLOAT_EQ (display.frequencyToX (20.0f), 0.0f);
    EXPECT_NEAR (display.frequencyToX (640.0f), 160.0f, 1.0e-3f);
    EXPECT_NEAR (display.frequencyToX (20480.0f), 320.0f, 1.0e-3f);

    // Nothing clamps a frequency outside the axis.
    EXPECT_NEAR (display.frequencyToX (10.0f), -32.0f, 1.0e-3f);
}

TEST_F (FrequencyRangeDisplayTest, HandleLinesSitOnTheAxis)
{
    // With the high handle at 20 Hz the lines cross, the high one drawn at x 0; the black
    // neighbours of x 160 show that a line is one pixel wide.
    setFrequencies (640.0, 20.0);
    const auto image = kittest::render (display);

    EXPECT_TRUE (kittest::near (image, 160, lineRow, lowLine)) << image.getPixelAt (160, lineRow).toString();
    EXPECT_TRUE (kittest::near (image, 0, lineRow, highLine)) << image.getPixelAt (0, lineRow).toString();
    EXPECT_EQ (image.getPixelAt (159, lineRow), black);
    EXPECT_EQ (image.getPixelAt (161, lineRow), black);
}

TEST_F (FrequencyRangeDisplayTest, ValueBoxTexts)
{
    // The low box truncates to whole hertz, so 1234.9 reads "1234 Hz".
    EXPECT_EQ (KVFrequencyRangeDisplay::lowValueText (1234.9f), "1234 Hz");
    EXPECT_EQ (KVFrequencyRangeDisplay::lowValueText (20.0f), "20 Hz");

    struct Case { float hertz; const char* text; };

    // The high box shows kHz with two decimals, except 10 kHz, which these cases show with none;
    // 9999 Hz rounds into "10.00 kHz" and keeps its decimals.
    for (const auto& c : { Case { 2500.0f, "2.50 kHz" }, Case { 10000.0f, "10 kHz" },
                           Case { 12000.0f, "12.00 kHz" }, Case { 9999.0f, "10.00 kHz" } })
        EXPECT_EQ (KVFrequencyRangeDisplay::highValueText (c.hertz), c.text) << c.hertz;
}

TEST_F (FrequencyRangeDisplayTest, PaintPlacesTheValueBoxesUnderTheHandles)
{
    EXPECT_TRUE (display.getValueBox (0).isEmpty());

    kittest::render (display);

    // Boxes are 46 x 14, centred on their line and flush with the bottom: 160 - 23 = 137, and y 86
    // = 100 - 14.
    EXPECT_EQ (display.getValueBox (0), juce::Rectangle<int> (137, 86, 46, 14));
    EXPECT_EQ (display.getValueBox (1), juce::Rectangle<int> (201, 86, 46, 14));   // 2560 Hz at x 224
    EXPECT_TRUE (display.getValueBox (2).isEmpty());
}

TEST_F (FrequencyRangeDisplayTest, HoverFollowsTheLinesWithinTheTolerance)
{
    // 3 pixels from the line at 160, inside the tolerance; taking a handle by its line sets no
    // grab offset.
    move (163.0f, lineRow);
    EXPECT_EQ (display.getHoveredHandle(), 0);
    EXPECT_TRUE (display.getMouseCursor() == juce::MouseCursor::LeftRightResizeCursor);
    EXPECT_EQ (display.getGrabOffset(), 0);

    // 2 pixels from the high line at 224; 228 below is 4 away.
    move (222.0f, lineRow);
    EXPECT_EQ (display.getHoveredHandle(), 1);

    // Exactly at the tolerance is too far.
    move (228.0f, lineRow);
    EXPECT_EQ (display.getHoveredHandle(), -1);
    EXPECT_TRUE (display.getMouseCursor() == juce::MouseCursor::NormalCursor);
}

TEST_F (FrequencyRangeDisplayTest, HoverRepaintsAwayFromHandlesAndOnEachChange)
{
    // Moves away from any handle repaint every time; moving onto a handle repaints once, and
    // further moves on the same handle do not.
    auto& repaints = EditorTestHelpers::RepaintCounter::attachTo (display);

    move (100.0f, lineRow);
    move (101.0f, lineRow);
    EXPECT_EQ (repaints.getCount(), 2);

    move (161.0f, lineRow);
    EXPECT_EQ (repaints.getCount(), 3);

    move (162.0f, lineRow);
    EXPECT_EQ (repaints.getCount(), 3);

    // A drag moves the slider; the display shows it at its next paint.
    drag (170.0f, lineRow);
    EXPECT_EQ (repaints.getCount(), 3);
}

TEST_F (FrequencyRangeDisplayTest, LowHandleWinsWhenTheLinesMeet)
{
    setFrequencies (640.0, 640.0);
    // At equal frequencies both lines sit at 160, and the low handle is the one hovered.
    move (160.0f, lineRow);
    EXPECT_EQ (display.getHoveredHandle(), 0);
}

TEST_F (FrequencyRangeDisplayTest, PointerOnTheRightEdgeIsOutsideThePlot)
{
    setFrequencies (640.0, 20480.0);
    // The display covers columns 0 to 319, so x 320 lies outside even though a 20480 Hz line sits
    // there, while 319 is within tolerance of it.
    move ((float) displayWidth, lineRow);
    EXPECT_EQ (display.getHoveredHandle(), -1);

    move ((float) displayWidth - 1.0f, lineRow);
    EXPECT_EQ (display.getHoveredHandle(), 1);
}

TEST_F (FrequencyRangeDisplayTest, GrabbingTheValueBoxKeepsTheOffsetDuringTheDrag)
{
    kittest::render (display);

    // Inside the low value box, 10 pixels right of the line and far beyond the tolerance.
    move (170.0f, 93.0f);
    ASSERT_EQ (display.getHoveredHandle(), 0);
    EXPECT_EQ (display.getGrabOffset(), -10);

    // Near the line but outside the box, the offset stays.
    move (161.0f, lineRow);
    EXPECT_EQ (display.getHoveredHandle(), 0);
    EXPECT_EQ (display.getGrabOffset(), -10);

    int notifications = 0;
    low.onValueChange = [&notifications] { ++notifications; };

    // The offset is kept, so x 200 puts the line at 190 and sets the slider with one notification,
    // to the frequency that maps back to 190.
    drag (200.0f, 93.0f);
    EXPECT_TRUE (display.isDragging());
    EXPECT_EQ (display.getDraggedHandle(), 0);
    EXPECT_EQ (notifications, 1);
    EXPECT_NEAR (low.getValue(), 20.0 * std::pow (2.0, 10.0 * 190.0 / 320.0), 0.01);
    EXPECT_NEAR (display.frequencyToX ((float) low.getValue()), 190.0f, 1.0e-3f);
    EXPECT_DOUBLE_EQ (high.getValue(), 2560.0);

    // The slider keeps the value within its own range.
    drag (400.0f, 93.0f);
    EXPECT_DOUBLE_EQ (low.getValue(), 20480.0);

    // Release ends the drag, but the last dragged handle stays reported.
    display.mouseUp (TestMouse::at (display, 400.0f, 93.0f, false));
    EXPECT_FALSE (display.isDragging());
    EXPECT_EQ (display.getDraggedHandle(), 0);
}

TEST_F (FrequencyRangeDisplayTest, LeavingTheHandlesResetsHoverAndOffset)
{
    kittest::render (display);
    move (170.0f, 93.0f);
    ASSERT_EQ (display.getGrabOffset(), -10);

    move (100.0f, lineRow);
    EXPECT_EQ (display.getHoveredHandle(), -1);
    EXPECT_EQ (display.getGrabOffset(), 0);
    EXPECT_TRUE (display.getMouseCursor() == juce::MouseCursor::NormalCursor);
}

TEST_F (FrequencyRangeDisplayTest, DragWithoutAHoveredHandleChangesNothing)
{
    // With no handle hovered, a drag neither moves a slider nor starts dragging.
    move (100.0f, lineRow);
    drag (250.0f, lineRow);

    EXPECT_DOUBLE_EQ (low.getValue(), 640.0);
    EXPECT_DOUBLE_EQ (high.getValue(), 2560.0);
    EXPECT_FALSE (display.isDragging());
}

TEST_F (FrequencyRangeDisplayTest, HighHandleDragsWithoutOffsetWhenTakenByItsLine)
{
    move (225.0f, lineRow);
    ASSERT_EQ (display.getHoveredHandle(), 1);

    // 1 pixel from the line, so no offset: the line follows the pointer to 256, eight octaves up,
    // 20 * 2^8 = 5120 Hz.
    drag (256.0f, lineRow);
    EXPECT_NEAR (high.getValue(), 5120.0, 0.01);
    EXPECT_EQ (display.getDraggedHandle(), 1);
}

TEST_F (FrequencyRangeDisplayTest, OneSliderAloneShowsAndTakesNoHandle)
{
    // With only the low slider set no lines, shading, value box or hover appear, even with every
    // shading switch on.
    display.setShading (true, true, true);
    display.setSliders (&low, nullptr);

    const auto image = kittest::render (display);

    for (auto x : { 30, 160, 224, 300 })
        EXPECT_EQ (image.getPixelAt (x, shadeRow), black) << x;

    EXPECT_EQ (image.getPixelAt (160, 93), black);
    EXPECT_TRUE (display.getValueBox (0).isEmpty());

    move (160.0f, lineRow);
    EXPECT_EQ (display.getHoveredHandle(), -1);
}

TEST_F (FrequencyRangeDisplayTest, HandleDrawableReplacesTheLine)
{
    juce::DrawableRectangle marker;
    marker.setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 5.0f, 20.0f)));
    marker.setFill (juce::FillType (juce::Colour (0xffff0000)));
    display.setHandleDrawable (&marker);

    const auto image = kittest::render (display);

    // Centred on the line at x 160, from 9 pixels above the plot's top; not hovered: opacity 0.8.
    EXPECT_TRUE (kittest::near (image, 158, 5, juce::Colour (0xffcc0000))) << image.getPixelAt (158, 5).toString();
    EXPECT_TRUE (kittest::near (image, 162, 5, juce::Colour (0xffcc0000)));
    EXPECT_EQ (image.getPixelAt (157, 5), black);
    EXPECT_EQ (image.getPixelAt (160, lineRow), black);
}

//==============================================================================
namespace
{
    struct ShadingCase
    {
        bool belowLow, between, aboveHigh;
    };

    // Reuses the fixture's sliders, bounds and frequencies, taking one shading combination as its
    // parameter.
    class FrequencyRangeShadingTest : public FrequencyRangeDisplayTest,
                                      public ::testing::WithParamInterface<ShadingCase>
    {
    };
}

TEST_P (FrequencyRangeShadingTest, ShadesTheChosenRegions)
{
    const auto shading = GetParam();

    // Low handle at x 64 (80 Hz), high handle at x 224 (2560 Hz).
    setFrequencies (80.0, 2560.0);
    display.setShading (shading.belowLow, shading.between, shading.aboveHigh);

    const auto image = kittest::render (display);

    // The sample columns avoid the handle lines at 64 and 224 and test each side of both.
    for (auto x : { 0, 30, 63, 65, 150, 223, 225, 280, 319 })
    {
        const auto expectShade = x < 64 ? shading.belowLow : (x < 224 ? shading.between : shading.aboveHigh);
        const auto pixel = image.getPixelAt (x, shadeRow);

        EXPECT_TRUE (kittest::near (image, x, shadeRow, expectShade ? shaded : black))
            << "x " << x << ": " << pixel.toString();
    }
}

INSTANTIATE_TEST_SUITE_P (AllSwitches, FrequencyRangeShadingTest,
                          ::testing::Values (ShadingCase { false, false, false },
                                             ShadingCase { true,  false, false },
                                             ShadingCase { false, false, true  },
                                             ShadingCase { true,  false, true  },
                                             ShadingCase { false, true,  false },
                                             ShadingCase { true,  true,  false },
                                             ShadingCase { false, true,  true  },
                                             ShadingCase { true,  true,  true  }),
                          [] (const ::testing::TestParamInfo<ShadingCase>& param)
                          {
                              const auto& c = param.param;
                              // gtest needs a non-empty test name, so the all-off combination is
                              // named "None".
                              return std::string (c.belowLow ? "Below" : "")
                                   + (c.between ? "Between" : "")
                                   + (c.aboveHigh ? "Above" : "")
                                   + (c.belowLow || c.between || c.aboveHigh ? "" : "None");
                          });

TEST_F (FrequencyRangeDisplayTest, CrossedHandlesLeaveNothingBetween)
{
    // With the low handle above the high one the between region is empty, and only that region is
    // switched on, so nothing is shaded.
    setFrequencies (2560.0, 80.0);
    display.setShading (false, true, false);

    const auto image = kittest::render (display);

    for (auto x : { 30, 150, 280 })
        EXPECT_EQ (image.getPixelAt (x, shadeRow), black) << x;
}

TEST_F (FrequencyRangeDisplayTest, ShadingFollowsTheGradientVertically)
{
    display.setShading (true, true, true);
    const auto image = kittest::render (display);

    // Transparent at the top and bottom ends, full strength from 0.3 to 0.7 of the height.
    EXPECT_TRUE (kittest::near (image, 30, 0, black, 3));
    EXPECT_TRUE (kittest::near (image, 30, 35, shaded));
    EXPECT_TRUE (kittest::near (image, 30, 65, shaded));
    // Row 15 lies in the fading top part of the gradient, darker than the full-strength middle.
    EXPECT_LT (image.getPixelAt (30, 15).getRed(), shaded.getRed());
}

TEST_F (FrequencyRangeDisplayTest, ADragOverAPlotWithoutWidthLeavesTheSliderAlone)
{
    move (161.0f, lineRow);
    ASSERT_EQ (display.getHoveredHandle(), 0);

    // Shrunk to nothing while hovered: there is no axis to map the pointer onto.
    display.setBounds (0, 0, 0, displayHeight);

    for (const auto x : { 0.0f, 50.0f })
    {
        drag (x, lineRow);
        EXPECT_DOUBLE_EQ (low.getValue(), 640.0) << x;
    }
}

TEST_F (FrequencyRangeDisplayTest, LabelsSitInTheTopCorners)
{
    // Without sliders only the labels are drawn, so any label-coloured ink comes from them.
    display.setSliders (nullptr, nullptr);
    display.setLabels ("Lo", "Hi");

    const auto image = kittest::render (display);
    const juce::Colour label (0xffd9d9d9);

    // The low label starts at x 7, the high one ends 7 pixels from the right edge.
    EXPECT_GT (EditorTestHelpers::countInk (image, { 7, 0, 25, 11 }, label), 0);
    EXPECT_GT (EditorTestHelpers::countInk (image, { displayWidth - 32, 0, 25, 11 }, label), 0);
    EXPECT_EQ (EditorTestHelpers::countInk (image, { 0, 0, 7, 14 }, label, 200), 0);
    EXPECT_EQ (EditorTestHelpers::countInk (image, { 40, 0, displayWidth - 80, 14 }, label, 200), 0);
    EXPECT_EQ (EditorTestHelpers::countInk (image, { displayWidth - 7, 0, 7, 14 }, label, 200), 0);
}

TEST_F (FrequencyRangeDisplayTest, TheHoveredValueBoxHasTheBrighterFrame)
{
    kittest::render (display);
    move (161.0f, lineRow);
    ASSERT_EQ (display.getHoveredHandle(), 0);

    const auto image = kittest::render (display);

    // The top edge of each box frame, away from its rounded corners.
    EXPECT_EQ (image.getPixelAt (137 + 10, 86), juce::Colour (0xff636363));
    EXPECT_EQ (image.getPixelAt (201 + 35, 86), juce::Colour (0xff595959));
}
