/*
 * Tests the plug-in look-and-feel: that every font request resolves to one typeface built from the
 * embedded bold face, that the text-button font is fixed, which default colours it changes, and
 * how drawToggleButton paints the step triangle across states, scales and undersized buttons. The
 * drawing tests paint straight into images over black and probe pixels with the RenderHelpers
 * functions. The last test changes the label colour after a first paint and renders the plot and
 * meter components again, so any component that kept the old grey fails.
 */
#include <gtest/gtest.h>

#include "MetersIndicator.h"
#include "PatternView.h"
#include "RenderHelpers.h"
#include "VaristaneLookAndFeel.h"

#include <BinaryData.h>

using namespace EditorTestHelpers;

namespace
{
    const juce::Colour green (0xff9dc41c);
    const juce::Colour grey (0xff606060);

    // JUCE 8 builds fonts from FontOptions, while older versions take family, height and style
    // flags directly, so the tests compile against either.
    juce::Font makeFont (const juce::String& family, float height, int styleFlags)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::Font (juce::FontOptions (family, height, styleFlags));
       #else
        return juce::Font (family, height, styleFlags);
       #endif
    }
}

TEST (VaristaneLookAndFeel, HandsOutOneTypefaceForEveryFont)
{
    VaristaneLookAndFeel lookAndFeel;

    const auto first = lookAndFeel.getTypefaceForFont (VaristaneFonts::defaultFont());
    ASSERT_NE (first, nullptr);

    // Existing families, the default sans-serif and a family that does not exist, at sizes from 5
    // to 100 and in every style combination, must all return the same typeface object, compared by
    // pointer.
    for (const auto& font : { makeFont ("Arial", 12.0f, juce::Font::plain),
                              makeFont ("Times New Roman", 40.0f, juce::Font::bold),
                              makeFont (juce::Font::getDefaultSansSerifFontName(), 5.0f, juce::Font::italic),
                              makeFont ("No Such Family", 100.0f, juce::Font::bold | juce::Font::italic) })
    {
        EXPECT_EQ (lookAndFeel.getTypefaceForFont (font).get(), first.get()) << font.getTypefaceName();
    }

    // It is the embedded bold face, glyph for glyph, not a system font.
    const auto embedded = juce::Typeface::createSystemTypefaceFor (BinaryData::HelveticaNowTextBold_ttf,
                                                                   (size_t) BinaryData::HelveticaNowTextBold_ttfSize);
    // The platform's own choice for the same font request serves as the contrast: its name plus
    // style must differ.
    const auto system = juce::Font::getDefaultTypefaceForFont (VaristaneFonts::defaultFont());
    ASSERT_NE (embedded, nullptr);
    EXPECT_EQ (first->getName(), embedded->getName());
    EXPECT_EQ (first->getStyle(), embedded->getStyle());
    EXPECT_NE (first->getName() + " " + first->getStyle(), system->getName() + " " + system->getStyle());

    // Lays each glyph's outline at its advance offset and serialises the whole path, so equal
    // strings mean the same glyph shapes at the same positions.
    const auto outline = [] (juce::Typeface& typeface, const juce::String& text)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface.getGlyphPositions (text, glyphs, offsets);
        juce::Path path;

        for (int i = 0; i < glyphs.size(); ++i)
        {
            juce::Path glyph;
            typeface.getOutlineForGlyph (glyphs[i], glyph);
            path.addPath (glyph, juce::AffineTransform::translation (offsets[i], 0.0f));
        }

        return path.toString();
    };

    EXPECT_EQ (outline (*first, "IN OUT -60 45dB"), outline (*embedded, "IN OUT -60 45dB"));
    EXPECT_NE (outline (*first, "IN OUT -60 45dB"), outline (*system, "IN OUT -60 45dB"));

    // Each look-and-feel makes its own typeface from the embedded font.
    VaristaneLookAndFeel other;
    // Pointer inequality shows that the typeface belongs to the look-and-feel instance and is not
    // shared between instances.
    EXPECT_NE (other.getTypefaceForFont (VaristaneFonts::defaultFont()).get(), first.get());
}

TEST (VaristaneLookAndFeel, TextButtonFontIsFifteenPixelsPlainWhateverTheButton)
{
    VaristaneLookAndFeel lookAndFeel;
    juce::TextButton button;

    // Heights 10 and 100 lie on either side of 15, so a font scaled from the button height would
    // fail one of them.
    for (const auto height : { 10, 100 })
    {
        button.setSize (50, height);
        const auto font = lookAndFeel.getTextButtonFont (button, height);
        EXPECT_FLOAT_EQ (font.getHeight(), 15.0f);
        EXPECT_EQ (font.getStyleFlags(), (int) juce::Font::plain);
    }
}

TEST (VaristaneLookAndFeel, SetsOnlyTheLabelTextColour)
{
    VaristaneLookAndFeel lookAndFeel;
    // A stock LookAndFeel_V4 supplies the defaults that every listed id must still match.
    juce::LookAndFeel_V4 reference;

    EXPECT_EQ (lookAndFeel.findColour (juce::Label::textColourId), grey);

    for (const auto id : { (int) juce::Label::backgroundColourId, (int) juce::Label::outlineColourId,
                           (int) juce::TextButton::buttonColourId, (int) juce::TextButton::textColourOffId,
                           (int) juce::Slider::thumbColourId, (int) juce::Slider::trackColourId,
                           (int) juce::ToggleButton::textColourId, (int) juce::ToggleButton::tickColourId,
                           (int) juce::ResizableWindow::backgroundColourId })
    {
        // The hex id in the failure message tells which colour id differed.
        EXPECT_EQ (lookAndFeel.findColour (id), reference.findColour (id)) << juce::String::toHexString (id);
    }
}

//==============================================================================
// The step buttons: a 13 x 8 triangle (2, 6), (11, 6), (6.5, 2).
struct ToggleCase
{
    const char* name;
    // lit is the expected result: filled green when true, outlined in grey otherwise.
    bool toggledOn, enabled, highlighted, down, lit;
};

class ToggleTriangle : public ::testing::TestWithParam<int> {};

TEST_P (ToggleTriangle, IsLitWhenHoveredPressedOrOnAndOutlinedOtherwise)
{
    const auto scale = GetParam();

    // Being on wins over being disabled, and hovering or pressing lights an off button; an off
    // button lights in no other case.
    const ToggleCase cases[] = {
        { "off",          false, true,  false, false, false },
        { "off disabled", false, false, false, false, false },
        { "on",           true,  true,  false, false, true },
        { "on disabled",  true,  false, false, false, true },
        { "hovered",      false, true,  true,  false, true },
        { "pressed",      false, true,  false, true,  true },
    };

    VaristaneLookAndFeel lookAndFeel;
    juce::ToggleButton button ("never shown");
    button.setSize (13, 8);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        button.setToggleState (c.toggledOn, juce::dontSendNotification);
        button.setEnabled (c.enabled);

        // The triangle is drawn straight through the look-and-feel, so hover and press reach it
        // only through the arguments passed below.
        juce::Image image (juce::Image::ARGB, 13 * scale, 8 * scale, true);
        {
            juce::Graphics g (image);
            g.fillAll (juce::Colours::black);
            g.addTransform (juce::AffineTransform::scale ((float) scale));
            lookAndFeel.drawToggleButton (g, button, c.highlighted, c.down);
        }

        const auto ink = c.lit ? green : grey;

        // Inside the triangle: filled only when lit.
        EXPECT_EQ (colourAt (image, 6.5f, 4.5f, scale), c.lit ? green : juce::Colours::black);

        // The bottom edge at y = 6 under a 1.5-pixel stroke: three quarters of
        // pixel row 6 at scale 1, rows 11 and 12 in full at scale 2.
        const auto edge = scale == 2 ? ink : juce::Colours::black.interpolatedWith (ink, 0.75f);
        // The probe falls on pixel (6, 6) at scale 1 and (13, 12) at scale 2, each inside the
        // stroke's band below y = 6.
        EXPECT_LE (distance (image, (int) (6.5f * (float) scale), (int) (6.25f * (float) scale), edge), 8);

        // The apex at (6.5, 2) and the slanted edges stay inside 2..11.
        EXPECT_GT (colourAt (image, 6.5f, 2.1f, scale).getBrightness(), 0.1f);

        // Points below the base, above the apex, left of x = 2, right of x = 11, and two points
        // beside the slanted edges near the top must all stay unpainted.
        for (const auto& outside : { juce::Point<float> (6.5f, 7.5f), juce::Point<float> (6.5f, 0.5f),
                                     juce::Point<float> (1.0f, 4.0f), juce::Point<float> (12.5f, 4.0f),
                                     juce::Point<float> (3.0f, 2.5f), juce::Point<float> (10.0f, 2.5f) })
            EXPECT_EQ (colourAt (image, outside.x, outside.y, scale), juce::Colours::black)
                << outside.toString();
    }
}

INSTANTIATE_TEST_SUITE_P (Scales, ToggleTriangle, ::testing::Values (1, 2));

TEST (VaristaneLookAndFeel, OffTriangleFollowsALaterLabelColour)
{
    VaristaneLookAndFeel lookAndFeel;
    // The colour is set after construction, so the off triangle has to look it up while drawing.
    lookAndFeel.setColour (juce::Label::textColourId, juce::Colours::red);
    juce::ToggleButton button;
    button.setSize (13, 8);

    // There is no fill, so the image stays transparent except where the triangle draws.
    juce::Image image (juce::Image::ARGB, 26, 16, true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        lookAndFeel.drawToggleButton (g, button, false, false);
    }

    // At scale 2, (6.5, 6) is pixel (13, 12), a row that the stroke covers fully, so the colour is
    // exact red.
    EXPECT_EQ (colourAt (image, 6.5f, 6.0f, 2), juce::Colours::red);
}

TEST (VaristaneLookAndFeel, TriangleOfATinyButtonCollapsesOntoTheInset)
{
    // Sizes under 4 must not turn the inset negative: a 3-pixel side would
    // otherwise put a corner at 1 and ink into the first column or row.
    const struct { int width, height; bool narrow; } cases[] = { { 3, 8, true }, { 4, 8, true },
                                                                 { 13, 3, false }, { 13, 4, false } };

    VaristaneLookAndFeel lookAndFeel;
    juce::ToggleButton button;

    for (const auto& c : cases)
    {
        for (const auto lit : { false, true })
        {
            SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + (lit ? " lit" : " off"));
            button.setSize (c.width, c.height);

            juce::Image image (juce::Image::ARGB, c.width, c.height, true);
            {
                juce::Graphics g (image);
                g.fillAll (juce::Colours::black);
                lookAndFeel.drawToggleButton (g, button, lit, false);
            }

            const auto ink = lit ? green : grey;

            // The 1.5-pixel stroke around x = 2 (or y = 2) covers 1.25 to 2.75.
            for (int i = 0; i < (c.narrow ? c.height : c.width); ++i)
            {
                // Column 0, or row 0 for the flat cases, must stay black along the whole side.
                const auto first = c.narrow ? image.getPixelAt (0, i) : image.getPixelAt (i, 0);
                EXPECT_EQ (first, juce::Colours::black) << i;
            }

            // Columns or rows 1 and 2 hold only part of the stroke, hence the loose tolerance of
            // 120.
            const auto inset = c.narrow ? juce::Rectangle<int> (1, 0, 2, c.height) : juce::Rectangle<int> (0, 1, c.width, 2);
            EXPECT_GT (countInk (image, inset, ink, 120), 0);
        }
    }
}

TEST (VaristaneLookAndFeel, PlotAndMetersReadTheLabelColourWhenTheyPaint)
{
    VaristaneLookAndFeel lookAndFeel;
    PatternView plot;
    MetersGrid grid;
    MetersAreaBox box;
    box.setTitle ("IN");

    plot.setSize (280, 280);
    grid.setSize (28, 209);
    box.setSize (108, 244);

    // The first paint uses the default grey, so a component that stored its colours then would
    // still show grey after the change below.
    for (auto* component : std::initializer_list<juce::Component*> { &plot, &grid, &box })
    {
        component->setLookAndFeel (&lookAndFeel);
        render (*component, 1);   // a first paint with the grey
    }

    lookAndFeel.setColour (juce::Label::textColourId, juce::Colours::red);

    const auto plotImage = render (plot, 1);
    EXPECT_GT (countInk (plotImage, { 125, 14, 30, 12 }, juce::Colours::red), 0) << "0 degree label";
    // The tighter tolerance of 24 checks that no grey is left in the label area.
    EXPECT_EQ (countInk (plotImage, { 125, 14, 30, 12 }, grey, 24), 0);

    const auto gridImage = render (grid, 1);
    EXPECT_EQ (gridImage.getPixelAt (0, 5), juce::Colours::red) << "top mark";

    const auto boxImage = render (box, 1);
    EXPECT_EQ (boxImage.getPixelAt (0, 100), juce::Colours::red) << "frame";
    EXPECT_EQ (boxImage.getPixelAt (12, 100), juce::Colours::red) << "well rim";
    EXPECT_GT (countInk (boxImage, { 1, 1, 106, 24 }, juce::Colours::red), 0) << "title";

    // Detaches the look-and-feel from each component before the test ends.
    for (auto* component : std::initializer_list<juce::Component*> { &plot, &grid, &box })
        component->setLookAndFeel (nullptr);
}
