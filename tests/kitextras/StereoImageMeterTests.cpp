/*
 * Tests for KVStereoImageMeter, which draws a left and a right meter from MRImage pictures held at
 * scales 1 and 2: a frame with an indicator inside it, an unlit track, a lit bar revealed by the
 * level, and peak lines in stepped colours. The fixture builds the pictures, positions the left
 * side and hands the meter pointers to them. Each test then sets levels, peaks or indicators,
 * renders on a transparent ground and reads single pixels. The right side is placed as the mirror
 * of the left across the component's width.
 */
#include <gtest/gtest.h>

#include "KVStereoImageMeter.h"
#include "KitTestHelpers.h"
#include "MRImage.h"

namespace
{
    // The solid colours can be told apart by pixel, and none has the blue value 200 that marks
    // peak lines.
    const juce::Colour frameColour (0xffff0000);
    const juce::Colour indicatorColour (0xffffff00);
    const juce::Colour trackColour (0xff808080);

    // Picture filled with one colour throughout, used for the frame, indicator and track.
    juce::Image solid (int width, int height, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        image.clear (image.getBounds(), colour);
        return image;
    }

    // Each row of the lit bar carries its own row number in green, so a pixel
    // tells which source row was drawn there. The red channel tells the scale.
    juce::Image litBar (int width, int height, int scale)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);

        for (int y = 0; y < height; ++y)
            image.clear ({ 0, y, width, 1 }, juce::Colour ((juce::uint8) (scale == 1 ? 0 : 255),
                                                           (juce::uint8) (y / scale), (juce::uint8) 255));

        return image;
    }

    void add (MRImage& picture, float scale, juce::Image image)
    {
        picture.addImageForScale (scale, image);
    }

    // Each entry gets its own red value, rising by 20 per step, while blue is always 200, so a
    // pixel with blue 200 can only come from a peak line.
    juce::Colour peakColour (int step)
    {
        return juce::Colour ((juce::uint8) (20 + step * 20), (juce::uint8) 0, (juce::uint8) 200);
    }

    class StereoImageMeterTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            add (frame, 1.0f, solid (40, 30, frameColour));
            add (frame, 2.0f, solid (80, 60, frameColour));
            add (indicator, 1.0f, solid (20, 10, indicatorColour));
            add (indicator, 2.0f, solid (40, 20, indicatorColour));
            add (track, 1.0f, solid (20, 200, trackColour));
            add (track, 2.0f, solid (40, 400, trackColour));
            add (level, 1.0f, litBar (10, 200, 1));
            add (level, 2.0f, litBar (20, 400, 2));

            // Entry i gets peakColour (i), so a test can tell from a line's colour which step it
            // was drawn in.
            std::array<juce::Colour, KVStereoImageMeter::numPeakColours> colours;

            for (int i = 0; i < KVStereoImageMeter::numPeakColours; ++i)
                colours[(size_t) i] = peakColour (i);

            // Left frame at (10, 5), right at (150, 5); the lit bars start at
            // (20, 40) and (170, 40), 10 x 200, inside 20 x 200 unlit bars.
            meter.setBounds (0, 0, 200, 250);
            meter.setImages (&level, &track, &indicator, &frame);
            meter.setFramePosition (10, 5);
            meter.setTrackPosition (15, 40);
            meter.setSegmentHeight (20);
            meter.setPeakColours (colours);
        }

        // The meter holds only pointers to these pictures; declaring them before the meter means
        // they are destroyed after it.
        MRImage frame, indicator, track, level;
        KVStereoImageMeter meter;
    };

    constexpr int leftBarX = 25, rightBarX = 175;   // middle columns of the lit bars
    constexpr int barTop = 40;
}

TEST_F (StereoImageMeterTest, RightSideMirrorsTheLeft)
{
    const auto image = kittest::render (meter);

    EXPECT_EQ (image.getPixelAt (10, 6), frameColour);
    EXPECT_EQ (image.getPixelAt (49, 6), frameColour);
    // The frame is 40 wide, so the left frame ends at column 49 and the gap up to the right frame
    // is empty.
    EXPECT_EQ (image.getPixelAt (50, 6).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (149, 6).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (150, 6), frameColour);
    EXPECT_EQ (image.getPixelAt (189, 6), frameColour);

    EXPECT_EQ (image.getPixelAt (15, 100), trackColour);
    EXPECT_EQ (image.getPixelAt (165, 100), trackColour);
    EXPECT_EQ (image.getPixelAt (184, 100), trackColour);
    // The right track spans columns 165 to 184.
    EXPECT_EQ (image.getPixelAt (185, 100).getAlpha(), 0);
}

TEST_F (StereoImageMeterTest, IndicatorsLightInsideTheirFrames)
{
    meter.setIndicators (true, false);
    auto image = kittest::render (meter);
    // The 20 x 10 indicator is centred in the 40 x 30 frame: (10 + 10, 5 + 10) = (20, 15), ending
    // at (39, 24).
    EXPECT_EQ (image.getPixelAt (20, 15), indicatorColour);
    EXPECT_EQ (image.getPixelAt (39, 24), indicatorColour);
    EXPECT_EQ (image.getPixelAt (19, 15), frameColour);
    // With only the left indicator lit, the right frame shows its own colour where its indicator
    // would sit, at 150 + 10.
    EXPECT_EQ (image.getPixelAt (160, 15), frameColour);

    meter.setIndicators (false, true);
    image = kittest::render (meter);
    EXPECT_EQ (image.getPixelAt (20, 15), frameColour);
    EXPECT_EQ (image.getPixelAt (160, 15), indicatorColour);
}

TEST_F (StereoImageMeterTest, LevelRevealsTheLitBarFromTheBottom)
{
    struct Case { float level; int firstLitRow; };

    // The first lit row is 40 + 200 * (1 - level); for 0.25 that gives 40 + 150 = 190. A level of
    // 0 gives 240, below the bar, so nothing is lit.
    for (const auto& c : { Case { 0.0f, 240 }, Case { 0.25f, 190 }, Case { 1.0f, 40 }, Case { 0.5f, 140 } })
    {
        meter.setLevels (c.level, 0.0f);
        const auto image = kittest::render (meter);

        if (c.firstLitRow > barTop)
        {
            // The row just above the lit part still shows the unlit track.
            EXPECT_EQ (image.getPixelAt (leftBarX, c.firstLitRow - 1), trackColour) << c.level;
        }

        if (c.firstLitRow < barTop + 200)
        {
            // The revealed part is the bottom of the picture, not the whole picture squeezed.
            const auto pixel = image.getPixelAt (leftBarX, c.firstLitRow);
            // At level 0.25 row 190 reads green 150, the picture's own row 150, so the picture is
            // cropped rather than scaled.
            EXPECT_EQ ((int) pixel.getGreen(), c.firstLitRow - barTop) << c.level;
            EXPECT_EQ ((int) image.getPixelAt (leftBarX, barTop + 199).getGreen(), 199) << c.level;
        }

        // The right level stays 0 throughout, so the right bar's bottom row is never lit.
        EXPECT_EQ (image.getPixelAt (rightBarX, barTop + 199), trackColour) << c.level;
    }
}

TEST_F (StereoImageMeterTest, LevelsStayWithinTheBar)
{
    meter.setLevels (1.5f, -0.5f);
    auto image = kittest::render (meter);
    // A level above 1 lights the bar only up to its top, so row 39 above it stays empty.
    EXPECT_EQ ((int) image.getPixelAt (leftBarX, barTop).getGreen(), 0);
    EXPECT_EQ (image.getPixelAt (leftBarX, barTop - 1).getAlpha(), 0);
    // A negative level lights nothing.
    EXPECT_EQ (image.getPixelAt (rightBarX, barTop + 199), trackColour);

    meter.setLevels (std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity());
    image = kittest::render (meter);
    // A non-finite level lights nothing on either side.
    EXPECT_EQ (image.getPixelAt (leftBarX, barTop + 199), trackColour);
    EXPECT_EQ (image.getPixelAt (rightBarX, barTop + 199), trackColour);
}

TEST_F (StereoImageMeterTest, DenserDisplayUsesTheDenserPictures)
{
    meter.setLevels (0.25f, 0.25f);
    const auto image = kittest::render (meter, 2);

    // Component row 190 is image row 380: the 2x picture's row 300 (its own cut), which says 150.
    const auto pixel = image.getPixelAt (leftBarX * 2, 380);
    // Red 255 appears only in the 2x lit bar, so this shows that the denser picture was drawn.
    EXPECT_EQ ((int) pixel.getRed(), 255);
    EXPECT_EQ ((int) pixel.getGreen(), 150);
    // The row above the cut shows the unlit track, so the 2x cut falls on the same component row
    // as at scale 1.
    EXPECT_EQ (image.getPixelAt (leftBarX * 2, 379), trackColour);
}

TEST_F (StereoImageMeterTest, PicturesShareTheScaleTheyPick)
{
    // With a frame held only at scale 1 the scale drops to 1 for every later picture.
    MRImage plainFrame;
    add (plainFrame, 1.0f, solid (40, 30, frameColour));
    meter.setImages (&level, &track, &indicator, &plainFrame);
    meter.setLevels (1.0f, 1.0f);

    const auto image = kittest::render (meter, 2);
    // Image column 50, row 300 is component point (25, 150); red 0 there means the 1x lit bar was
    // drawn even though a 2x one exists.
    EXPECT_EQ ((int) image.getPixelAt (leftBarX * 2, 300).getRed(), 0);
}

//==============================================================================
namespace
{
    struct PeakCase
    {
        float peak;
        int row;        // component row of the line, or -1 for none
        int colour;     // entry of the peak colours
    };
}

TEST_F (StereoImageMeterTest, PeakLinesSitAtTheirHeightInTheirStepColour)
{
    // A peak's row is 40 + 200 * (1 - peak), and its entry is that row's offset from the top of
    // the bar divided by the segment height of 20, rounded down. For example, 0.3 gives row 180,
    // and an offset of 140 gives entry 7. The peak 1.2 is not clamped: it lands on row 0, and its
    // negative offset still uses entry 0. Peaks of 0 or below draw no line.
    for (const auto& c : { PeakCase { 1.0f, 40, 0 }, PeakCase { 0.5f, 140, 5 }, PeakCase { 0.01f, 238, 9 },
                           PeakCase { 0.3f, 180, 7 }, PeakCase { 1.2f, 0, 0 }, PeakCase { 0.0f, -1, 0 },
                           PeakCase { -0.5f, -1, 0 } })
    {
        meter.setPeaks (c.peak, c.peak * 0.5f);
        const auto image = kittest::render (meter);

        if (c.row < 0)
        {
            // Blue 200 anywhere in the column would mean a peak line was drawn.
            for (int y = 0; y < 250; ++y)
                ASSERT_NE (image.getPixelAt (leftBarX, y).getBlue(), 200) << c.peak << " row " << y;

            continue;
        }

        EXPECT_EQ (image.getPixelAt (leftBarX, c.row), peakColour (c.colour)) << c.peak;
        // The line spans the lit bar's width, columns 20 to 29, and is one row tall.
        EXPECT_EQ (image.getPixelAt (20, c.row), peakColour (c.colour)) << c.peak;
        EXPECT_EQ (image.getPixelAt (29, c.row), peakColour (c.colour)) << c.peak;
        EXPECT_NE (image.getPixelAt (30, c.row), peakColour (c.colour)) << c.peak;
        EXPECT_NE (image.getPixelAt (leftBarX, c.row + 1), peakColour (c.colour)) << c.peak;
    }

    // The right side has its own peak: 0.5 -> row 140 in entry 5.
    meter.setPeaks (0.0f, 0.5f);
    const auto image = kittest::render (meter);
    EXPECT_EQ (image.getPixelAt (rightBarX, 140), peakColour (5));
}

TEST_F (StereoImageMeterTest, SegmentHeightIsAtLeastOne)
{
    // A segment height of 0 is treated as 1.
    meter.setSegmentHeight (0);
    meter.setPeaks (63.0f / 64.0f, 0.0f);   // 3.125 rows below the top: step 3 with one-pixel segments
    const auto image = kittest::render (meter);
    EXPECT_EQ (image.getPixelAt (leftBarX, 43), peakColour (3));
}

TEST_F (StereoImageMeterTest, UnsetPicturesDrawNothing)
{
    KVStereoImageMeter bare;
    bare.setBounds (0, 0, 200, 250);
    bare.setLevels (1.0f, 1.0f);
    bare.setPeaks (0.5f, 0.5f);
    bare.setIndicators (true, true);

    const auto image = kittest::render (bare);

    // The grid of every fifth pixel covers row 140 and columns 20 and 25, where the 0.5 peak line
    // would fall, so no peak lines are drawn either when no pictures are set.
    for (int y = 0; y < 250; y += 5)
        for (int x = 0; x < 200; x += 5)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}

TEST_F (StereoImageMeterTest, OverlayIsCentredAtTheTop)
{
    // A 30 x 2 overlay, so it should cover columns 80 to 109 once centred and shifted.
    juce::DrawableRectangle overlay;
    overlay.setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 30.0f, 2.0f)));
    overlay.setFill (juce::FillType (juce::Colour (0xff00ffff)));
    meter.setOverlay (&overlay, 5, 1);

    // x = int (100 - 15) - 5 = 80.
    const auto image = kittest::render (meter);
    EXPECT_EQ (image.getPixelAt (80, 2), juce::Colour (0xff00ffff));
    EXPECT_EQ (image.getPixelAt (109, 2), juce::Colour (0xff00ffff));
    EXPECT_EQ (image.getPixelAt (79, 2).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (110, 2).getAlpha(), 0);
}

TEST_F (StereoImageMeterTest, FetchLevelsForwardsToTheSourceWhenSet)
{
    struct Source : KVStereoImageMeter::LevelSource
    {
        void resetLevels() override { ++resets; }

        void getLevels (float& left, float& right, float& leftPeak, float& rightPeak) override
        {
            left = 0.1f;
            right = 0.2f;
            leftPeak = 0.3f;
            rightPeak = 0.4f;
        }

        int resets = 0;
    };

    float values[] = { 9.0f, 9.0f, 9.0f, 9.0f };
    meter.fetchLevels (values[0], values[1], values[2], values[3]);
    // With no source set, fetchLevels leaves all four outputs untouched.
    EXPECT_EQ (std::vector<float> (values, values + 4), std::vector<float> (4, 9.0f));

    Source source;
    meter.setLevelSource (&source);
    meter.fetchLevels (values[0], values[1], values[2], values[3]);
    // With a source set, its four values come back in the order left, right, left peak, right
    // peak.
    EXPECT_EQ (std::vector<float> (values, values + 4), (std::vector<float> { 0.1f, 0.2f, 0.3f, 0.4f }));
    // Neither setting the source nor fetching from it resets the source's levels.
    EXPECT_EQ (source.resets, 0);
}
