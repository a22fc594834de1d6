/*
 * Tests the meter components: the height of a MetersIndicator bar against its level, its
 * background, scale lines and colour gradient, and when setLevel asks for a repaint; the edge
 * marks and labels of MetersGrid; and the frame, wells and title of MetersAreaBox. Images come
 * from render at scales 1 and 2 and are probed with the RenderHelpers functions, while
 * RepaintCounter counts repaint requests without painting. Bar pixels are told apart from the
 * background by their saturation, because the background and the scale lines are grey.
 */
#include <gtest/gtest.h>

#include "MetersIndicator.h"
#include "RenderHelpers.h"
#include "VaristaneLookAndFeel.h"

using namespace EditorTestHelpers;

namespace
{
    const juce::Colour grey (0xff606060);

    // Bar pixels are saturated colours; the background, the scale lines
    // over it and the black around are grey.
    bool isBarColour (juce::Colour c)
    {
        // This is the spread between the strongest and the weakest channel: 0 for any grey such as
        // 0x606060, and 166 for 0x9dc41e.
        return juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) - juce::jmin (c.getRed(), c.getGreen(), c.getBlue()) > 40;
    }

    int firstBarRow (const juce::Image& image, int scale)
    {
        // Column 9 is the middle of the 18-pixel-wide meter, in device pixels.
        const auto x = 9 * scale;

        for (int y = 0; y < image.getHeight(); ++y)
            if (isBarColour (image.getPixelAt (x, y)))
                return y;

        // Returning the height makes an empty bar equal to (199 - 0) * scale, which is the
        // expected top for a zero bar.
        return image.getHeight();
    }

    bool barIsSolidFrom (const juce::Image& image, int top, int scale)
    {
        for (int y = top; y < image.getHeight(); ++y)
            for (const auto x : { 0, 9 * scale, image.getWidth() - 1 })
                if (! isBarColour (image.getPixelAt (x, y)))
                    return false;

        return true;
    }

    // Rows of the scale lines in meter coordinates; the grid test places its labelled marks 5 rows
    // lower.
    const int gridsPos[] = { 20, 40, 60, 80, 100, 120, 140, 160, 184, 198 };
}

//==============================================================================
class MeterBar : public ::testing::TestWithParam<int> {};

TEST_P (MeterBar, HeightInvertsTheVolumeLaw)
{
    const auto scale = GetParam();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // bar is the height in pixels out of 199: 0.5 gives 175, so the top row is 24 at scale 1 and
    // 48 at scale 2. Levels above 1, infinity included, fill the meter; zero, negatives, NaN, the
    // smallest denormal and levels below 0.001 show nothing.
    const struct { float level; int bar; } cases[] = {
        { 1.0f, 199 }, { 4.0f, 199 }, { 0.5f, 175 },
        { std::pow (10.0f, -5.0f / 20.0f), 179 }, { std::pow (10.0f, -10.0f / 20.0f), 159 },
        { 0.1f, 119 }, { 0.01f, 39 }, { std::pow (10.0f, -50.0f / 20.0f), 13 }, { 0.001f, 1 },
        { 0.00001f, 0 }, { 0.0f, 0 }, { -0.5f, 0 }, { -1.0f, 0 }, { nan, 0 },
        { std::numeric_limits<float>::denorm_min(), 0 }, { std::numeric_limits<float>::infinity(), 199 },
    };

    MetersIndicator meter (false);
    meter.setSize (18, 199);

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("level " + juce::String (c.level));
        meter.setLevel (c.level);
        const auto image = render (meter, scale);

        const auto top = firstBarRow (image, scale);
        EXPECT_EQ (top, (199 - c.bar) * scale);
        // For a zero bar the top equals the image height and the loop checks no rows, so the empty
        // cases pass this check trivially.
        EXPECT_TRUE (barIsSolidFrom (image, top, scale));
    }
}

TEST_P (MeterBar, BackgroundGradientAndScaleLines)
{
    const auto scale = GetParam();

    MetersIndicator left (false), right (true);

    for (auto* meter : { &left, &right })
        meter->setSize (18, 199);

    // The blue background shows through wherever the meter leaves a pixel unpainted.
    const auto emptyLeft = render (left, scale, juce::Colours::blue);
    const auto emptyRight = render (right, scale, juce::Colours::blue);

    // Opaque: the background covers the whole meter.
    EXPECT_TRUE (left.isOpaque());
    EXPECT_EQ (colourAt (emptyLeft, 0.5f, 10.5f, scale), juce::Colour (0xff333333));
    EXPECT_EQ (colourAt (emptyLeft, 17.5f, 197.5f, scale), juce::Colour (0xff333333));
    EXPECT_EQ (colourAt (emptyRight, 9.5f, 10.5f, scale), juce::Colour (0xff2b2b2b));

    // Scale lines on an empty meter: 0x96ffffff, the last one 0x33ffffff.
    for (const auto y : gridsPos)
    {
        const auto alpha = y == 198 ? 0x33 : 0x96;
        // A line with alpha a over 0x333333 moves a / 255 of the way towards white.
        const auto expected = juce::Colour (0xff333333).interpolatedWith (juce::Colours::white, (float) alpha / 255.0f);
        EXPECT_LE (distance (emptyLeft, 0, y * scale, expected), 2) << y;
        // The line is checked on its first device row at the left edge and on its last device row
        // at the right edge, so it must span the full width and the full scaled height of its row.
        EXPECT_LE (distance (emptyLeft, 18 * scale - 1, y * scale + scale - 1, expected), 2) << y;
        // The row just above each line keeps the plain background.
        EXPECT_EQ (colourAt (emptyLeft, 9.5f, (float) y - 0.5f, scale), juce::Colour (0xff333333)) << y;
    }

    // A full bar runs from red at the top through yellow to green at the bottom.
    left.setLevel (1.0f);
    const auto full = render (left, scale);
    EXPECT_LE (distance (full, 9 * scale, 0, juce::Colour (0xffe62a2c)), 4);
    EXPECT_LE (distance (full, 9 * scale, (int) (99.5f * (float) scale), juce::Colour (0xffcdcd21)), 4);
    // The gradient has three stops: red at the top, yellow around row 99.5 and green near the
    // bottom.
    EXPECT_LE (distance (full, 9 * scale, 197 * scale - 1, juce::Colour (0xff9dc41e)), 6);

    // The gradient spans the meter, not the bar: a low bar shows green only.
    left.setLevel (0.01f);
    const auto low = render (left, scale);
    // Level 0.01 gives a 39-pixel bar starting at row 160. Row 170 must still carry the colour
    // that the full-meter gradient has there, 70/99.5 of the way from yellow to green, and not the
    // red that a gradient fitted to the bar would put near its top.
    EXPECT_LE (distance (low, 9 * scale, 170 * scale,
                         juce::Colour (0xffcdcd21).interpolatedWith (juce::Colour (0xff9dc41e), 70.0f / 99.5f)), 6);
}

INSTANTIATE_TEST_SUITE_P (Scales, MeterBar, ::testing::Values (1, 2));

TEST (MeterBar, RepaintsOnlyWhenTheLevelChanges)
{
    MetersIndicator meter (true);
    meter.setSize (18, 199);
    // The counter is attached after setSize and zeroes itself, so only the setLevel calls below
    // are counted.
    auto& repaints = RepaintCounter::attachTo (meter);

    meter.setLevel (-1.0f);
    EXPECT_EQ (repaints.getCount(), 0);

    meter.setLevel (0.5f);
    // Setting the same level a second time asks for nothing.
    meter.setLevel (0.5f);
    EXPECT_EQ (repaints.getCount(), 1);

    meter.setLevel (0.25f);
    EXPECT_EQ (repaints.getCount(), 2);

    meter.setLevel (std::numeric_limits<float>::quiet_NaN());
    meter.setLevel (std::numeric_limits<float>::quiet_NaN());
    // Both NaN calls repaint, the second one even though the level was already NaN; NaN never
    // compares equal to itself.
    EXPECT_EQ (repaints.getCount(), 4);
}

TEST (MeterBar, RepaintsWhenEitherTheOldOrTheNewLevelShowsABar)
{
    // Levels below the scale draw no bar; skipping their repaint is only
    // right when the bar on screen was empty too.
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // from and to are two consecutive levels, and repaints tells whether the second call must ask
    // for a repaint.
    const struct { float from, to; bool repaints; } cases[] = {
        { 0.5f, 0.00001f, true },       // a full-ish bar drops below the scale in one tick
        { 0.5f, 0.0f, true },
        { 0.5f, -1.0f, true },
        { 0.001f, 0.0001f, true },      // the last visible pixel row goes
        { 0.00001f, 0.5f, true },
        { 0.0f, 0.001f, true },
        { nan, 0.0f, true },
        { 0.00001f, 0.0f, false },      // empty stays empty
        { 0.0f, 0.00001f, false },
        { -1.0f, 0.000001f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("from " + juce::String (c.from) + " to " + juce::String (c.to));

        MetersIndicator meter (false);
        meter.setSize (18, 199);
        meter.setLevel (c.from);
        // Each case uses a new meter and attaches the counter after the first level, so only the
        // change to the second level is counted.
        auto& repaints = RepaintCounter::attachTo (meter);

        meter.setLevel (c.to);
        EXPECT_EQ (repaints.getCount(), c.repaints ? 1 : 0);
    }
}

TEST (MeterBar, DecayTailBelowTheScaleRepaintsNothing)
{
    MetersIndicator meter (false);
    meter.setSize (18, 199);
    meter.setLevel (0.5f);
    auto& repaints = RepaintCounter::attachTo (meter);

    // A peak decaying at 20 dB per second, one value per 20 ms timer tick:
    // the bar empties near -60 dB, but the level keeps changing for minutes.
    auto level = 0.5;
    int ticksWithBar = 0;

    for (int tick = 0; tick < 50 * 60; ++tick)
    {
        // Each tick multiplies the level by 10^-0.02, which is -0.4 dB, and 3000 ticks make one
        // minute.
        level *= std::pow (10.0, -0.02);
        meter.setLevel ((float) level);
        // 0.0009 lies just under 0.001, the smallest level that shows a row. Falling from about -6
        // dB to about -61 dB at this rate takes roughly 137 ticks.
        ticksWithBar += level > 0.0009 ? 1 : 0;
    }

    // Repaints while the bar still moves, none once it is empty.
    EXPECT_GE (repaints.getCount(), ticksWithBar - 2);
    // Two ticks of slack are allowed around the point where the bar empties.
    EXPECT_LE (repaints.getCount(), ticksWithBar + 2);

    const auto before = repaints.getCount();
    // Going from empty to empty asks for no repaint.
    meter.setLevel (0.0f);
    EXPECT_EQ (repaints.getCount(), before);

    meter.setLevel (0.5f);
    EXPECT_EQ (repaints.getCount(), before + 1);
}

//==============================================================================
class MeterScale : public ::testing::TestWithParam<int> {};

TEST_P (MeterScale, MarksBothEdgesAndCentresTheLabels)
{
    const auto scale = GetParam();

    VaristaneLookAndFeel lookAndFeel;
    MetersGrid grid;
    grid.setLookAndFeel (&lookAndFeel);
    grid.setSize (28, 209);
    const auto image = render (grid, scale);

    // Mark length per row: 4 for the labelled marks, 2 for the minor ones.
    int markLength[209] = {};
    // Row 5 carries the "0" mark, and each labelled value sits 5 rows below its scale-line row.
    markLength[5] = 4;

    for (const auto p : gridsPos)
        markLength[p + 5] = 4;

    // Minor marks fall every 4 rows from row 9 to row 161; every fifth step is skipped because it
    // lands on a labelled mark, up to row 165.
    for (int i = 1; i < 40; ++i)
        if (i % 5 != 0)
            markLength[5 + 4 * i] = 2;

    // Below row 165 the minor marks no longer follow the 4-row step, so they are listed one by
    // one.
    for (const auto y : { 168, 171, 174, 177, 180, 183, 186, 191, 193, 195, 197, 199, 201 })
        markLength[y] = 2;

    // Only the four outer columns on each side are checked; columns 4 to 23 are left to the label
    // check below.
    for (int y = 0; y < 209; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            const auto expected = x < markLength[y] ? grey : juce::Colours::black;
            EXPECT_EQ (colourAt (image, (float) x + 0.5f, (float) y + 0.5f, scale), expected)
                << "left, x " << x << " y " << y;
            EXPECT_EQ (colourAt (image, 27.5f - (float) x, (float) y + 0.5f, scale), expected)
                << "right, x " << 27 - x << " y " << y;
        }
    }

    // Labels: "0" and each table value, centred across the grid on its mark.
    juce::Image reference (juce::Image::ARGB, 28 * scale, 209 * scale, true);
    {
        juce::Graphics g (reference);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        g.setFont (VaristaneFonts::fromLookAndFeel (lookAndFeel, VaristaneFonts::defaultFont(), 11.0f, false));
        g.setColour (grey);
        // Each label box starts one row above its scale-line row and is 12 rows tall, so its
        // centre falls on the mark: "-5" for row 20 spans rows 19 to 31, centred on row 25.
        g.drawText ("0", juce::Rectangle<float> (0.0f, -1.0f, 28.0f, 12.0f), juce::Justification::centred, true);

        const int values[] = { -5, -10, -15, -20, -25, -30, -35, -40, -50, -60 };

        for (int k = 0; k < 10; ++k)
            g.drawText (juce::String (values[k]), juce::Rectangle<float> (0.0f, (float) gridsPos[k] - 1.0f, 28.0f, 12.0f),
                        juce::Justification::centred, true);
    }

    // Only fully covered reference pixels are checked, so differences in anti-aliasing at glyph
    // edges do not fail the test.
    EXPECT_TRUE (coversReferenceInk (image, reference, grey));

    grid.setLookAndFeel (nullptr);
}

INSTANTIATE_TEST_SUITE_P (Scales, MeterScale, ::testing::Values (1, 2));

//==============================================================================
class MeterBox : public ::testing::TestWithParam<int> {};

TEST_P (MeterBox, DrawsFrameWellsAndTitle)
{
    const auto scale = GetParam();
    const auto behind = juce::Colours::blue;

    VaristaneLookAndFeel lookAndFeel;
    MetersAreaBox box;
    box.setLookAndFeel (&lookAndFeel);
    box.setSize (108, 244);

    const auto untitled = render (box, scale, behind);

    // Frame on the edges; the box is not opaque, so what lies behind shows.
    EXPECT_FALSE (box.isOpaque());

    // Each of the four edges is checked at its midpoint.
    for (const auto& p : { juce::Point<float> (0.5f, 100.5f), juce::Point<float> (107.5f, 100.5f),
                           juce::Point<float> (54.5f, 0.5f), juce::Point<float> (54.5f, 243.5f) })
        EXPECT_EQ (colourAt (untitled, p.x, p.y, scale), grey) << p.toString();

    // One pixel in from the edge, the centre, just above the bottom edge and just left of the
    // first well's rim must all show the blue behind.
    for (const auto& p : { juce::Point<float> (1.5f, 100.5f), juce::Point<float> (54.5f, 100.5f),
                           juce::Point<float> (54.5f, 242.5f), juce::Point<float> (11.5f, 100.5f) })
        EXPECT_EQ (colourAt (untitled, p.x, p.y, scale), behind) << p.toString();

    // Two black wells with a one-pixel grey rim: (12, 26, 26, 206) and (70, 26, 26, 206).
    for (const auto left : { 12, 70 })
    {
        const auto l = (float) left;
        EXPECT_EQ (colourAt (untitled, l + 0.5f, 100.5f, scale), grey);
        EXPECT_EQ (colourAt (untitled, l + 25.5f, 100.5f, scale), grey);
        EXPECT_EQ (colourAt (untitled, l + 10.5f, 26.5f, scale), grey);
        EXPECT_EQ (colourAt (untitled, l + 10.5f, 231.5f, scale), grey);

        for (const auto& p : { juce::Point<float> (l + 1.5f, 27.5f), juce::Point<float> (l + 24.5f, 230.5f),
                               juce::Point<float> (l + 12.5f, 128.5f) })
            EXPECT_EQ (colourAt (untitled, p.x, p.y, scale), juce::Colours::black) << p.toString();

        // One pixel beyond the rim on the top, bottom and right must show the background.
        EXPECT_EQ (colourAt (untitled, l + 10.5f, 25.5f, scale), behind);
        EXPECT_EQ (colourAt (untitled, l + 10.5f, 232.5f, scale), behind);
        EXPECT_EQ (colourAt (untitled, l + 26.5f, 100.5f, scale), behind);
    }

    // No title, no text.
    EXPECT_EQ (countInk (untitled, juce::Rectangle<int> (1, 1, 106, 24) * scale, grey, 80), 0);

    // A title is centred in the 27 pixels above the wells.
    box.setTitle ("IN");
    const auto titled = render (box, scale, behind);

    juce::Image reference (juce::Image::ARGB, 108 * scale, 244 * scale, true);
    {
        juce::Graphics g (reference);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        g.setFont (VaristaneFonts::fromLookAndFeel (lookAndFeel, VaristaneFonts::defaultFont(), 20.0f, true));
        g.setColour (grey);
        g.drawText ("IN", juce::Rectangle<float> (0.0f, 0.0f, 108.0f, 27.0f), juce::Justification::centred, true);
    }

    EXPECT_TRUE (coversReferenceInk (titled, reference, grey));
    EXPECT_GT (countInk (titled, juce::Rectangle<int> (1, 1, 106, 24) * scale, grey, 80), 0);

    box.setLookAndFeel (nullptr);
}

INSTANTIATE_TEST_SUITE_P (Scales, MeterBox, ::testing::Values (1, 2));

TEST (MeterBox, RepaintsOnEveryTitleEvenAnUnchangedOne)
{
    MetersAreaBox box;
    box.setSize (108, 244);
    auto& repaints = RepaintCounter::attachTo (box);

    box.setTitle ("OUT");
    box.setTitle ("OUT");
    box.setTitle ({});
    // Each call is counted, the repeated "OUT" and the empty title included.
    EXPECT_EQ (repaints.getCount(), 3);
}
