/*
 * Tests for KVPathTrail, which paints its stored paths with the newest opaque on top and the older
 * ones fading. Each test fills a 100 x 20 trail, renders it on a transparent ground and reads
 * alpha and colour at points inside particular paths.
 */
#include <gtest/gtest.h>

#include "KVPathTrail.h"
#include "KitTestHelpers.h"

namespace
{
    // Opaque colour of the newest path; the tests compare pixels with it exactly.
    const juce::Colour newest (0xffaada0f);

    // Square path with its top-left corner at (x, y); the default size of 10 fits five squares
    // side by side across the trail.
    juce::Path square (float x, float y, float size = 10.0f)
    {
        juce::Path path;
        path.addRectangle (x, y, size, size);
        return path;
    }

    class PathTrailTest : public ::testing::Test
    {
    protected:
        void SetUp() override  { trail.setBounds (0, 0, 100, 20); }

        KVPathTrail trail;
    };
}

TEST_F (PathTrailTest, EmptyTrailDrawsNothing)
{
    const auto image = kittest::render (trail);

    for (int x = 0; x < 100; x += 7)
        EXPECT_EQ (image.getPixelAt (x, 5).getAlpha(), 0) << x;
}

TEST_F (PathTrailTest, SinglePathIsTheNewestColour)
{
    trail.addPath (square (0.0f, 0.0f));
    EXPECT_EQ (kittest::render (trail).getPixelAt (5, 5), newest);
}

TEST_F (PathTrailTest, OlderPathsFadeBySteps)
{
    // Added oldest first, side by side; the newest goes to the front of the trail.
    for (int i = 0; i < 5; ++i)
        trail.addPath (square ((float) i * 10.0f, 0.0f));

    ASSERT_EQ (trail.getPaths().size(), 5u);

    const auto image = kittest::render (trail);

    for (int k = 0; k < 4; ++k)
    {
        const auto pixel = image.getPixelAt (k * 10 + 5, 5);
        // Alpha counts up from the oldest path: path 0, the oldest of five, gets 21, path 3 gets
        // 84, and the newest, path 4, is opaque.
        EXPECT_NEAR ((int) pixel.getAlpha(), 21 * (k + 1), 1) << "path " << k;
        // Colour channels of faint pixels come back coarsely from premultiplied storage.
        EXPECT_NEAR ((int) pixel.getRed(), 150, 6) << pixel.toString();
        EXPECT_NEAR ((int) pixel.getGreen(), 190, 6) << pixel.toString();
        EXPECT_NEAR ((int) pixel.getBlue(), 13, 6) << pixel.toString();
    }

    EXPECT_EQ (image.getPixelAt (45, 5), newest);
}

TEST_F (PathTrailTest, NewestPathLiesOnTop)
{
    trail.addPath (square (0.0f, 0.0f, 20.0f));
    trail.addPath (square (5.0f, 0.0f, 20.0f));

    const auto image = kittest::render (trail);
    EXPECT_EQ (image.getPixelAt (10, 5), newest);
    // Column 2 is covered only by the older square, which as the oldest of two is drawn at alpha
    // 21.
    EXPECT_NEAR ((int) image.getPixelAt (2, 5).getAlpha(), 21, 1);
}

TEST_F (PathTrailTest, PathsKeepTheirWindingRule)
{
    // Two nested squares in the same direction: non-zero fills the hole, even-odd leaves it.
    juce::Path nested;
    nested.addRectangle (0.0f, 0.0f, 20.0f, 20.0f);
    nested.addRectangle (5.0f, 5.0f, 10.0f, 10.0f);

    nested.setUsingNonZeroWinding (false);
    trail.addPath (nested);
    // Even-odd winding leaves the inner square unfilled, so its centre stays transparent.
    EXPECT_EQ (kittest::render (trail).getPixelAt (10, 10).getAlpha(), 0);

    nested.setUsingNonZeroWinding (true);
    // Emptying the trail first leaves only the non-zero copy, which is drawn as the newest, in
    // full colour.
    trail.clearPaths();
    trail.addPath (nested);
    EXPECT_EQ (kittest::render (trail).getPixelAt (10, 10), newest);
}

TEST_F (PathTrailTest, TrailHoldsAtMostThirteenPaths)
{
    for (int i = 0; i < 20; ++i)
        trail.addPath (square ((float) i * 5.0f, 0.0f, 5.0f));

    // Twenty 5-pixel squares run across the whole width, but only the last maxTrailLength of them
    // are kept.
    ASSERT_EQ (trail.getPaths().size(), KVPathTrail::maxTrailLength);

    // The oldest one kept is path 7; the twelfth older path reaches alpha 252.
    const auto image = kittest::render (trail);
    EXPECT_NEAR ((int) image.getPixelAt (7 * 5 + 2, 2).getAlpha(), 21, 1);
    EXPECT_NEAR ((int) image.getPixelAt (18 * 5 + 2, 2).getAlpha(), 252, 1);
    // Path 6 was dropped from the trail, so its square is not painted at all.
    EXPECT_EQ (image.getPixelAt (6 * 5 + 2, 2).getAlpha(), 0);

    trail.setTrailLength (3);
    // Shortening the trail discards stored paths down to the new length.
    EXPECT_EQ (trail.getPaths().size(), 3u);
    trail.setTrailLength (0);
    // The length is clamped to the range 1 to maxTrailLength.
    EXPECT_EQ (trail.getTrailLength(), 1u);
    trail.setTrailLength (100);
    EXPECT_EQ (trail.getTrailLength(), KVPathTrail::maxTrailLength);
}

TEST_F (PathTrailTest, RemembersThePaintScale)
{
    kittest::render (trail, 2);
    // The trail records the scale of its latest paint, so each render overwrites it.
    EXPECT_FLOAT_EQ (trail.getLastPaintScale(), 2.0f);

    kittest::render (trail);
    EXPECT_FLOAT_EQ (trail.getLastPaintScale(), 1.0f);
}
