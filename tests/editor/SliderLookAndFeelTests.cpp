/*
 * Renders juce::Slider with PatternSliderLookAndFeel and VolumeSliderLookAndFeel at scales 1 and
 * 2, then probes pixels in view coordinates through colourAt. PatternSlider pairs a 48-pixel-high
 * slider over 0 to 1 with its look-and-feel, and renderAt sets the value without notification
 * before each render. referencePatterns draws the nine pattern curves alone, so largestDifference
 * can compare the columns the thumb leaves uncovered. expectThumbAt checks the thumb's outline and
 * fill at one place.
 */
#include <gtest/gtest.h>

#include "PatternView.h"
#include "RenderHelpers.h"
#include "VaristaneLookAndFeel.h"

using namespace EditorTestHelpers;

namespace
{
    const juce::Colour green (0xff9dc41c);

    struct PatternSlider
    {
        explicit PatternSlider (int width)
        {
            slider.setRange (0.0, 1.0);
            slider.setLookAndFeel (&lookAndFeel);
            slider.setSize (width, 48);
        }

        ~PatternSlider()    { slider.setLookAndFeel (nullptr); }

        juce::Image renderAt (double value, int scale)
        {
            slider.setValue (value, juce::dontSendNotification);
            return render (slider, scale);
        }

        PatternSliderLookAndFeel lookAndFeel;
        juce::Slider slider { juce::Slider::LinearHorizontal, juce::Slider::NoTextBox };
    };

    // The nine patterns where the editor's 522 x 48 slider shows them.
    juce::Image referencePatterns (int width, int scale)
    {
        // Centres lie 58 apart in x, from 29 to 29 + 8 * 58 = 493, so nine steps fill 522 pixels;
        // each pattern sits at its own height.
        const juce::Point<float> centres[] = { { 29, 24 }, { 87, 27 }, { 145, 32 }, { 203, 29 }, { 261, 24 },
                                               { 319, 19 }, { 377, 16 }, { 435, 21 }, { 493, 24 } };

        juce::Image image (juce::Image::ARGB, width * scale, 48 * scale, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::black);
        g.addTransform (juce::AffineTransform::scale ((float) scale));

        juce::Path patterns;

        // Pattern values run 0, 0.125, ... 1 with radius 18, stroked 2 pixels wide in green on
        // black.
        for (int i = 0; i < 9; ++i)
            patterns.addPath (PatternView::drawPattern2Path (centres[i].x, centres[i].y, 18.0f, (float) i * 0.125f));

        g.setColour (green);
        g.strokePath (patterns, juce::PathStrokeType (2.0f));
        return image;
    }

    // Largest pixel difference inside a column range, frame rows excluded.
    int largestDifference (const juce::Image& a, const juce::Image& b, int fromX, int toX, int scale)
    {
        int largest = 0;

        // Starting at row and column 1 and stopping before row 47 skips the frame; toX is
        // exclusive, so 521 also leaves out the right-hand frame column of a 522-pixel slider.
        for (int y = scale; y < 47 * scale; ++y)
            for (int x = juce::jmax (scale, fromX * scale); x < toX * scale; ++x)
                largest = juce::jmax (largest, distance (a, x, y, b.getPixelAt (x, y)));

        return largest;
    }

    void expectThumbAt (const juce::Image& image, int left, int width, int sliderWidth, int scale)
    {
        SCOPED_TRACE ("thumb at " + juce::String (left));

        // Row 3 lies below the outline's top edge and above the patterns.
        const auto y = 3.5f;

        // Three green columns at each edge: the outline is 3 pixels wide.
        for (int x = left; x < left + 3; ++x)
            EXPECT_EQ (colourAt (image, (float) x + 0.5f, y, scale), green) << x;

        for (int x = left + width - 3; x < left + width; ++x)
            EXPECT_EQ (colourAt (image, (float) x + 0.5f, y, scale), green) << x;

        // Just outside the outline: the black background, or the white frame.
        if (left > 0)
        {
            EXPECT_NE (colourAt (image, (float) left - 0.5f, y, scale), green);
        }

        if (left + width < sliderWidth)
        {
            EXPECT_NE (colourAt (image, (float) (left + width) + 0.5f, y, scale), green);
        }

        // Inside: the linear gradient, half opaque in the middle, faint at the sides.
        const auto middle = colourAt (image, (float) left + (float) width * 0.5f, y, scale);
        // 0x809dc41c has green 0xc4 at alpha 0x80, so over black the middle reads about 0xc4 / 2 =
        // 98, within 4.
        EXPECT_LE (std::abs (middle.getGreen() - juce::Colour (0x809dc41c).getGreen() / 2), 4);

        const auto side = colourAt (image, (float) left + 3.5f, y, scale);
        // The first column inside the left outline reads less than half the middle's green.
        EXPECT_LT (side.getGreen(), middle.getGreen() / 2);
    }
}

class PatternSliderLook : public ::testing::TestWithParam<int> {};

TEST_P (PatternSliderLook, DrawsTheNinePatternsAtTheirStepCentres)
{
    const auto scale = GetParam();
    PatternSlider pattern (522);
    const auto reference = referencePatterns (522, scale);

    // With the thumb at either end, the other eight patterns are uncovered.
    EXPECT_LE (largestDifference (pattern.renderAt (1.0, scale), reference, 0, 464, scale), 2);
    // At 1 the thumb covers columns 464 to 521, leaving 0 to 463 to compare; at 0 it covers 0 to
    // 57, leaving 58 up to the frame.
    EXPECT_LE (largestDifference (pattern.renderAt (0.0, scale), reference, 58, 521, scale), 2);

    // The white frame.
    const auto image = pattern.renderAt (0.5, scale);
    // The value 0.5 puts the thumb at 232 to 289, away from column 100. Rows 0 and 47 and columns
    // 0 and 521 are white, and row 1 is black, so the frame is one pixel thick.
    EXPECT_EQ (colourAt (image, 100.5f, 0.5f, scale), juce::Colours::white);
    EXPECT_EQ (colourAt (image, 100.5f, 47.5f, scale), juce::Colours::white);
    EXPECT_EQ (colourAt (image, 0.5f, 40.5f, scale), juce::Colours::white);
    EXPECT_EQ (colourAt (image, 521.5f, 40.5f, scale), juce::Colours::white);
    EXPECT_EQ (colourAt (image, 100.5f, 1.5f, scale), juce::Colours::black);
}

TEST_P (PatternSliderLook, PlacesTheThumbOneStepWideAtTheValue)
{
    const auto scale = GetParam();

    // Each left edge is value * (width - 58): 0.25 * 464 = 116, 0.5 * 464 = 232, and 1.0 * (530 -
    // 58) = 472, so at value 1 the one-step thumb ends at the slider's right edge.
    const struct { int width; double value; int left; } cases[] = {
        { 522, 0.0,  0 },   { 522, 0.25, 116 }, { 522, 0.5, 232 }, { 522, 1.0, 464 },
        { 530, 0.0,  0 },   { 530, 1.0,  472 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " px at " + juce::String (c.value));
        PatternSlider pattern (c.width);
        expectThumbAt (pattern.renderAt (c.value, scale), c.left, 58, c.width, scale);
    }
}

TEST_P (PatternSliderLook, KeepsThePatternsOfTheFirstPaintAfterAResize)
{
    const auto scale = GetParam();

    // 530 pixels: the step stays 58, so the patterns stay where 522 puts them.
    PatternSlider wide (530);
    // referencePatterns places its centres the same way at any width, so a match at 530 shows the
    // patterns kept their 522 positions.
    EXPECT_LE (largestDifference (wide.renderAt (0.0, scale), referencePatterns (530, scale), 58, 521, scale), 2);

    PatternSlider pattern (522);
    // This first paint at 522 fixes where the patterns go; after the resize to 600, only the frame
    // and thumb move.
    pattern.renderAt (0.0, scale);
    pattern.slider.setSize (600, 48);

    // Only the frame and the thumb follow: step 66, thumb from 534 at the value 1.
    const auto image = pattern.renderAt (1.0, scale);
    EXPECT_LE (largestDifference (image, referencePatterns (600, scale), 0, 522, scale), 2);
    // The thumb is now 66 wide and, at value 1, starts at 600 - 66 = 534.
    expectThumbAt (image, 534, 66, 600, scale);
    // Column 599 is the moved right-hand frame edge.
    EXPECT_EQ (colourAt (pattern.renderAt (0.0, scale), 599.5f, 40.5f, scale), juce::Colours::white);
}

INSTANTIATE_TEST_SUITE_P (Scales, PatternSliderLook, ::testing::Values (1, 2));

TEST (SliderLookAndFeels, ThumbRadiusIsHalfAStepOrHalfTheFaderThumb)
{
    PatternSliderLookAndFeel pattern;
    VolumeSliderLookAndFeel volume;
    juce::Slider slider;

    slider.setSize (522, 48);
    // Half a step: 522 / 9 = 58 gives 29, and 108 / 9 = 12 gives 6. The steps of 58 at 530 and 66
    // at 600 also fit a ninth of the width rounded down. The volume radius stays 8 at both sizes.
    EXPECT_EQ (pattern.getSliderThumbRadius (slider), 29);
    EXPECT_EQ (volume.getSliderThumbRadius (slider), 8);

    slider.setSize (108, 213);
    EXPECT_EQ (pattern.getSliderThumbRadius (slider), 6);
    EXPECT_EQ (volume.getSliderThumbRadius (slider), 8);
}

//==============================================================================
class VolumeSliderLook : public ::testing::TestWithParam<int> {};

TEST_P (VolumeSliderLook, DrawsBarsAndTrianglesAtTheLevel)
{
    const auto scale = GetParam();
    const juce::Colour triangleGrey (0xff646464);

    VolumeSliderLookAndFeel lookAndFeel;
    juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    slider.setRange (-60.0, 0.0);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setSize (108, 213);

    // The cases fit y = 8 + (-value / 60) * 197 rounded down: -12 gives 8 + 39.4 = 47, -30 gives 8
    // + 98.5 = 106, and -60 gives 205.
    const struct { double value; int y; } cases[] = { { 0.0, 8 }, { -12.0, 47 }, { -30.0, 106 }, { -60.0, 205 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("value " + juce::String (c.value));
        slider.setValue (c.value, juce::dontSendNotification);
        const auto image = render (slider, scale);
        const auto y = (float) c.y;

        // Bars (13, y - 1, 24, 2) and (71, y - 1, 24, 2).
        for (const auto left : { 13, 71 })
        {
            // Each bar is two rows tall, y - 1 and y, and white at both end columns.
            for (const auto row : { c.y - 1, c.y })
            {
                EXPECT_EQ (colourAt (image, (float) left + 0.5f, (float) row + 0.5f, scale), juce::Colours::white);
                EXPECT_EQ (colourAt (image, (float) left + 23.5f, (float) row + 0.5f, scale), juce::Colours::white);
            }

            // Black just above and below the bar's middle and just past each end: the bar is 24 x
            // 2.
            EXPECT_EQ (colourAt (image, (float) left + 12.5f, y - 1.5f, scale), juce::Colours::black);
            EXPECT_EQ (colourAt (image, (float) left + 12.5f, y + 1.5f, scale), juce::Colours::black);
            EXPECT_EQ (colourAt (image, (float) left - 0.5f, y - 0.5f, scale), juce::Colours::black);
            EXPECT_EQ (colourAt (image, (float) left + 24.5f, y - 0.5f, scale), juce::Colours::black);
        }

        // Triangles with tips at (11, y) and (97, y) and bases on x = 4 and 104.
        for (const auto& inside : { juce::Point<float> (6.5f, y + 0.5f), juce::Point<float> (5.5f, y - 4.0f),
                                    juce::Point<float> (5.5f, y + 4.0f), juce::Point<float> (101.5f, y + 0.5f),
                                    juce::Point<float> (102.5f, y - 4.0f), juce::Point<float> (102.5f, y + 4.0f) })
            EXPECT_LE (distance (image, (int) (inside.x * (float) scale), (int) (inside.y * (float) scale),
                                 triangleGrey), 2) << inside.toString();

        // The last point, x = 50.5, lies between the two bars and must stay black too.
        for (const auto& outside : { juce::Point<float> (2.5f, y), juce::Point<float> (8.5f, y - 6.5f),
                                     juce::Point<float> (8.5f, y + 6.5f), juce::Point<float> (105.5f, y),
                                     juce::Point<float> (99.5f, y - 6.5f), juce::Point<float> (99.5f, y + 6.5f),
                                     juce::Point<float> (50.5f, y) })
            EXPECT_EQ (colourAt (image, outside.x, outside.y, scale), juce::Colours::black) << outside.toString();
    }

    // Detaches the look-and-feel before the locals are destroyed.
    slider.setLookAndFeel (nullptr);
}

INSTANTIATE_TEST_SUITE_P (Scales, VolumeSliderLook, ::testing::Values (1, 2));
