/*
 * Tests PatternView's polar plot two ways: the static drawPattern2Path is walked element by
 * element to check its shape and distances, and whole views are rendered so their pixels can be
 * probed. Plot sets up a view with VaristaneLookAndFeel. The parameterised PolarPlot tests read
 * ring radii and label boxes from geometries at scales 1 and 2. Probes multiply view coordinates
 * by the scale, and inkAround looks only at near-grey pixels, so the coloured curve and fill never
 * pass for grid ink.
 */
#include <gtest/gtest.h>

#include "PatternView.h"
#include "RenderHelpers.h"
#include "VaristaneLookAndFeel.h"

using namespace EditorTestHelpers;

namespace
{
    const juce::Colour grey (0xff606060);

    // Keeps the end point of each move and straight segment in path order; close and curve
    // elements add nothing, so a polygon of n corners gives n points.
    std::vector<juce::Point<float>> pointsOf (const juce::Path& path)
    {
        std::vector<juce::Point<float>> points;

        for (juce::Path::Iterator it (path); it.next();)
            if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
                points.emplace_back (it.x1, it.y1);

        return points;
    }

    // Direction of an angle measured clockwise from the top of the plot.
    juce::Point<float> towards (float degrees)
    {
        const auto radians = juce::degreesToRadians (degrees);
        // Screen y grows downwards, hence the negated cosine: 0 degrees gives (0, -1), up, and 90
        // gives (1, 0), right.
        return { std::sin (radians), -std::cos (radians) };
    }

    // Brightest grey within one image pixel of a point: the rings, spokes and
    // labels are grey, the curve and its fill are not.
    int inkAround (const juce::Image& image, juce::Point<float> point, int scale)
    {
        // At scale 2 the point (10.3, 4.8) maps to pixel (20, 9); its 3 x 3 neighbourhood is
        // searched so a thin line passing close by still counts.
        const auto px = (int) std::floor (point.x * (float) scale);
        const auto py = (int) std::floor (point.y * (float) scale);
        int brightest = 0;

        for (int y = py - 1; y <= py + 1; ++y)
            for (int x = px - 1; x <= px + 1; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                const auto spread = juce::jmax (c.getRed(), c.getGreen(), c.getBlue())
                                      - juce::jmin (c.getRed(), c.getGreen(), c.getBlue());

                // Black also passes the spread test, with a green of 0, so a result of 0 means no
                // grey nearby; coloured pixels are ignored however bright.
                if (spread <= 12)
                    brightest = juce::jmax (brightest, (int) c.getGreen());
            }

        return brightest;
    }

    struct PlotGeometry
    {
        int width, height;
        juce::Point<float> centre;
        float outerRadius;
        // Listed from the top down, towards the centre; consecutive boxes sit a fifth of
        // outerRadius apart, 22 for radius 110 and 14 for radius 70.
        juce::Rectangle<float> ringLabels[4];
        juce::Rectangle<float> degreeLabels[4];   // 0, 90, 180 and 270 degrees
    };

    const PlotGeometry geometries[] = {
        { 280, 280, { 140, 140 }, 110,
          { { 142, 40, 40, 12 }, { 142, 62, 40, 12 }, { 142, 84, 40, 12 }, { 142, 106, 40, 12 } },
          { { 125, 14, 30, 12 }, { 250, 134, 30, 12 }, { 125, 254, 30, 12 }, { 0, 134, 30, 12 } } },
        { 300, 200, { 150, 100 }, 70,
          { { 152, 32, 40, 12 }, { 152, 46, 40, 12 }, { 152, 60, 40, 12 }, { 152, 74, 40, 12 } },
          { { 135, 14, 30, 12 }, { 220, 94, 30, 12 }, { 135, 174, 30, 12 }, { 50, 94, 30, 12 } } },
    };

    struct Plot
    {
        Plot (int width, int height, float value)
        {
            view.setLookAndFeel (&lookAndFeel);
            view.setSize (width, height);
            view.setValue (value);
        }

        // The destructor body runs before either member is destroyed, so the view drops its
        // pointer while the look-and-feel still exists.
        ~Plot()     { view.setLookAndFeel (nullptr); }

        VaristaneLookAndFeel lookAndFeel;
        PatternView view;
    };

    // Draws one label alone, in grey at font size 13, on a transparent image of the view's size
    // and scale; this is the reference ink passed to coversReferenceInk.
    juce::Image referenceText (const PlotGeometry& geometry, juce::LookAndFeel& lookAndFeel, int scale,
                               const juce::String& text, juce::Rectangle<float> box, juce::Justification justification)
    {
        juce::Image image (juce::Image::ARGB, geometry.width * scale, geometry.height * scale, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        g.setFont (VaristaneFonts::fromLookAndFeel (lookAndFeel, VaristaneFonts::defaultFont(), 13.0f, true));
        g.setColour (grey);
        g.drawText (text, box, justification, true);
        return image;
    }
}

//==============================================================================
TEST (DrawPattern2Path, IsOneClosedSubPathOf360Points)
{
    int starts = 0, lines = 0, closes = 0, curves = 0;
    const auto path = PatternView::drawPattern2Path (10.0f, 20.0f, 30.0f, 0.3f);

    for (juce::Path::Iterator it (path); it.next();)
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:  ++starts; break;
            case juce::Path::Iterator::lineTo:           ++lines; break;
            case juce::Path::Iterator::closePath:        ++closes; break;
            case juce::Path::Iterator::quadraticTo:
            case juce::Path::Iterator::cubicTo:          ++curves; break;
            default: break;
        }
    }

    EXPECT_EQ (starts, 1);
    // One start plus 359 lines gives 360 corners, closed back to the start, with no curve
    // segments.
    EXPECT_EQ (lines, 359);
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (curves, 0);
}

TEST (DrawPattern2Path, DistanceFromTheCentreFollowsThePattern)
{
    // Distance in radii at 0 (up), 90 (right) and 180 (down) degrees.
    const struct { float pattern; float up, right, down; } cases[] = {
        { 0.0f,   1.0f, 1.0f,  1.0f },     // omni
        { 0.25f,  1.0f, 0.5f,  0.0f },     // cardioid pointing up
        { 0.375f, 1.0f, 0.25f, 0.5f },     // hypercardioid: its rear lobe points down
        { 0.5f,   1.0f, 0.0f,  1.0f },     // figure-of-eight
        { 0.625f, 0.5f, 0.25f, 1.0f },     // rear hypercardioid: its rear lobe points up
        { 0.75f,  0.0f, 0.5f,  1.0f },     // cardioid pointing down
        { 1.0f,   1.0f, 1.0f,  1.0f },     // omni
    };

    const juce::Point<float> centre (100.0f, 50.0f);
    const auto radius = 40.0f;

    for (const auto& c : cases)
    {
        const auto points = pointsOf (PatternView::drawPattern2Path (centre.x, centre.y, radius, c.pattern));
        ASSERT_EQ (points.size(), 360u);

        for (const auto& [degrees, distance] : { std::pair { 0.0f, c.up }, std::pair { 90.0f, c.right },
                                                 std::pair { 180.0f, c.down } })
        {
            // For pattern 0.25, radius 40 and centre (100, 50), the right-hand point is (100, 50)
            // + (1, 0) * 20 = (120, 50), and the downward one, at distance 0, is the centre
            // itself.
            const auto expected = centre + towards (degrees) * (distance * radius);
            // Any corner within 1e-3 of a pixel will do; the order of points along the path is not
            // checked.
            const auto found = std::any_of (points.begin(), points.end(),
                                            [expected] (auto p) { return p.getDistanceFrom (expected) < 1.0e-3f; });
            EXPECT_TRUE (found) << "pattern " << c.pattern << " at " << degrees << " degrees";
        }

        // Nothing lies further out than the radius.
        for (const auto& p : points)
            EXPECT_LE (p.getDistanceFrom (centre), radius + 1.0e-3f);
    }
}

//==============================================================================
class PolarPlot : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P (PolarPlot, DrawsRingsCentreCircleAndSpokes)
{
    // Each parameter is an index into geometries plus an image scale.
    const auto& geometry = geometries[std::get<0> (GetParam())];
    const auto scale = std::get<1> (GetParam());
    const auto r = geometry.outerRadius;

    // 0.75 keeps the curve out of the upper half, where the probes lie.
    Plot plot (geometry.width, geometry.height, 0.75f);
    const auto image = render (plot.view, scale);

    const auto inkAt = [&] (float degrees, float distance)
    {
        return inkAround (image, geometry.centre + towards (degrees) * distance, scale);
    };

    // Five rings, every tenth of the ring area's side, between the spokes.
    for (int i = 0; i < 5; ++i)
    {
        // Rings at r, 0.8r, 0.6r, 0.4r and 0.2r, from 110 down to 22 for the square view; 352.5
        // degrees lies halfway between the spokes at 345 and 360, so only ring ink answers there.
        const auto ring = r * (float) (5 - i) / 5.0f;
        EXPECT_GE (inkAt (352.5f, ring), 0x30) << "ring " << ring;
        // Half a ring spacing inside each ring, 99 for the ring at 110, must be almost black.
        EXPECT_LE (inkAt (352.5f, ring - r * 0.1f), 8) << "between rings at " << ring - r * 0.1f;
    }

    EXPECT_LE (inkAt (352.5f, r + 4.0f), 8) << "outside the outer ring";

    // Spokes from 0.08 of the ring area's side to the outer ring.
    for (const auto degrees : { 15.0f, 345.0f })
    {
        // 0.08 of the side 2r is 0.16r, 17.6 for r = 110: points 1.5 past the spoke's start and 3
        // short of the outer ring are grey, while points 3 before the start and 4 beyond the ring
        // are not.
        EXPECT_GE (inkAt (degrees, r * 0.16f + 1.5f), 0x30) << degrees;
        EXPECT_GE (inkAt (degrees, r - 3.0f), 0x30) << degrees;
        EXPECT_LE (inkAt (degrees, r * 0.16f - 3.0f), 8) << degrees;
        EXPECT_LE (inkAt (degrees, r + 4.0f), 8) << degrees;
    }
}

TEST_P (PolarPlot, LabelsRingsAndDegreesInTheirBoxes)
{
    const auto& geometry = geometries[std::get<0> (GetParam())];
    const auto scale = std::get<1> (GetParam());

    Plot plot (geometry.width, geometry.height, 0.75f);
    const auto image = render (plot.view, scale);

    const char* ringTexts[] = { "-5dB", "-10dB", "-15dB", "-20dB" };

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (coversReferenceInk (image, referenceText (geometry, plot.lookAndFeel, scale, ringTexts[i],
                                                               geometry.ringLabels[i],
                                                               juce::Justification::centredLeft), grey))
            << ringTexts[i];

    const juce::String degreeTexts[] = { juce::CharPointer_UTF8 ("0\xc2\xb0"), juce::CharPointer_UTF8 ("90\xc2\xb0"),
                                         juce::CharPointer_UTF8 ("180\xc2\xb0"), juce::CharPointer_UTF8 ("270\xc2\xb0") };

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (coversReferenceInk (image, referenceText (geometry, plot.lookAndFeel, scale, degreeTexts[i],
                                                               geometry.degreeLabels[i],
                                                               juce::Justification::centred), grey))
            << degreeTexts[i];
}

INSTANTIATE_TEST_SUITE_P (SizesAndScales, PolarPlot,
                          ::testing::Combine (::testing::Values (0, 1), ::testing::Values (1, 2)));

TEST (PolarPlot, FillsTheCurveWithARadialGradientAndOutlinesItInGreen)
{
    // Pattern 0 is the omni case, a full circle, so the probe line at 352.5 degrees stays in the
    // fill all the way to the curve.
    Plot plot (280, 280, 0.0f);
    const auto image = render (plot.view, 1);
    const juce::Point<float> centre (140.0f, 140.0f);
    const auto at = [&] (float distance) { return centre + towards (352.5f) * distance; };

    EXPECT_LE (distance (image, (int) at (5.0f).x, (int) at (5.0f).y, juce::Colour (0xfffefefc)), 8);

    // The centre circle, 4 pixels across, shows grey over the light centre.
    for (const auto& onCircle : { juce::Point<int> (139, 137), juce::Point<int> (140, 137),
                                  juce::Point<int> (142, 139), juce::Point<int> (142, 140) })
        EXPECT_LT (image.getPixelAt (onCircle.x, onCircle.y).getGreen(), 0xe0) << onCircle.toString();

    // (140, 140) is inside the centre circle and (140, 135) is just outside it; both show the
    // light fill.
    EXPECT_GT (image.getPixelAt (140, 140).getGreen(), 0xf0);
    EXPECT_GT (image.getPixelAt (140, 135).getGreen(), 0xf0);
    // The fill at 100 pixels is 100 / 108.25 of the way from the centre colour to the outer one,
    // so the gradient runs linearly from the centre out to the curve at 108.25.
    EXPECT_LE (distance (image, (int) at (100.0f).x, (int) at (100.0f).y,
                         juce::Colour (0xfffefefc).interpolatedWith (juce::Colour (0xffcee08d), 100.0f / 108.25f)), 8);
    // On the curve itself the outline colour shows, with the looser tolerance of 24.
    EXPECT_LE (distance (image, (int) at (108.25f).x, (int) at (108.25f).y, juce::Colour (0xff9dc41c)), 24);

    // The 3-pixel outline of the circle of radius 108.25 ends 33.26 pixels from
    // the top of the view, next to the vertical spoke: seen at scale 2.
    const auto fine = render (plot.view, 2);
    // Pixel (283, 62) at scale 2 is view point (141.5, 31), just right of the vertical spoke at x
    // = 140; row 65 is y 32.5, still inside the outline.
    EXPECT_EQ (fine.getPixelAt (283, 62), juce::Colour (0xff9dc41c));
    EXPECT_EQ (fine.getPixelAt (283, 65), juce::Colour (0xff9dc41c));
    // Row 67 is y 33.5, past the outline; the outline's blue is 0x1c and the gradient's outer
    // colour has 0x8d, so blue above 0x70 tells the fill from the outline.
    EXPECT_GT (fine.getPixelAt (283, 67).getBlue(), 0x70) << "fill below the outline";
}

TEST (PolarPlot, PaintsTinyViewsAndValuesThatAreNotNumbers)
{
    // Even at 1 x 1 the view must paint; at scale 2 the image comes back twice the view's width.
    for (const auto& size : { juce::Point<int> (60, 60), juce::Point<int> (50, 20), juce::Point<int> (1, 1) })
    {
        Plot plot (size.x, size.y, 0.25f);
        const auto image = render (plot.view, 2);
        EXPECT_EQ (image.getWidth(), size.x * 2);
    }

    // 1e38 is finite, but its curve's radius overflows to infinity.
    for (const auto value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1.0e38f })
    {
        Plot plot (280, 280, value);
        const auto image = render (plot.view, 1);

        // The grid and its labels are drawn whatever the curve does.
        EXPECT_EQ (image.getPixelAt (5, 5), juce::Colours::black) << value;
        // This box is the square geometry's 0-degree label, so grey ink in it shows the labels
        // survived the bad value.
        EXPECT_GT (countInk (image, { 125, 14, 30, 12 }, grey), 0) << value;
    }
}

TEST (PolarPlot, RepaintsOnlyWhenTheValueChanges)
{
    PatternView view;
    view.setSize (280, 280);
    auto& repaints = RepaintCounter::attachTo (view);

    // No repaint for 0, so a new view already counts as showing 0.
    view.setValue (0.0f);
    EXPECT_EQ (repaints.getCount(), 0);

    view.setValue (0.25f);
    view.setValue (0.25f);
    EXPECT_EQ (repaints.getCount(), 1);

    // Not a number never equals the value shown.
    view.setValue (std::numeric_limits<float>::quiet_NaN());
    view.setValue (std::numeric_limits<float>::quiet_NaN());
    // NaN compares unequal even to NaN, so each of the two calls repaints: 1 + 2 = 3.
    EXPECT_EQ (repaints.getCount(), 3);
}
