/*
 * Tests KVEmbossedPanel by rendering a 100 x 40 panel and sampling pixels of its fill, rounded
 * corners and bevel rims. The fixture sets the bounds before each test; each test then sets the
 * corner size, bevel and fill before rendering. The cases show that nothing is painted until a
 * fill is given, that a corner size of 0 disables the bevel, and that a colour and a gradient
 * replace each other as the fill.
 */
#include <gtest/gtest.h>

#include "KVEmbossedPanel.h"
#include "KitTestHelpers.h"

namespace
{
    // The face is opaque; both rims are black or white at alpha 0x40, so they are compared with
    // kittest::near rather than exactly.
    const juce::Colour face (0xff3060a0);
    const juce::Colour darkRim (0x40000000);
    const juce::Colour lightRim (0x40ffffff);

    class EmbossedPanelTest : public ::testing::Test
    {
    protected:
        void SetUp() override  { panel.setBounds (0, 0, 100, 40); }

        KVEmbossedPanel panel;
    };
}

TEST_F (EmbossedPanelTest, NoFillPaintsNothing)
{
    panel.setCornerSize (4);
    panel.setBevel (3);
    const auto image = kittest::render (panel);

    for (auto p : { juce::Point<int> (1, 20), juce::Point<int> (50, 20), juce::Point<int> (98, 38) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0) << p.toString();
}

// With corner size 0 the whole rectangle, corners included, is face even though a bevel of 3 is
// set.
TEST_F (EmbossedPanelTest, NoCornerIgnoresTheBevelAndFillsEverything)
{
    panel.setFillColour (face);
    panel.setBevel (3);
    const auto image = kittest::render (panel);

    for (auto p : { juce::Point<int> (0, 0), juce::Point<int> (1, 20), juce::Point<int> (99, 39), juce::Point<int> (50, 20) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y), face) << p.toString();
}

TEST_F (EmbossedPanelTest, BevelSetsTheFaceBetweenADarkAndALightRim)
{
    panel.setFillColour (face);
    panel.setCornerSize (4);
    panel.setBevel (3);
    const auto image = kittest::render (panel);

    // Face (3, 3, 94, 34), dark rim (0, 0, 94, 34), light rim (6, 6, 94, 34).
    EXPECT_EQ (image.getPixelAt (50, 20), face);
    // The face starts at the bevel width, so x 4 is face while x 1 lies on the dark rim; each rim
    // is the 94 x 34 face shifted by 3 pixels up-left or down-right.
    EXPECT_EQ (image.getPixelAt (4, 20), face);
    EXPECT_EQ (image.getPixelAt (95, 20), face);
    EXPECT_TRUE (kittest::near (image, 1, 20, darkRim)) << image.getPixelAt (1, 20).toString();
    EXPECT_TRUE (kittest::near (image, 50, 1, darkRim));
    EXPECT_TRUE (kittest::near (image, 98, 20, lightRim)) << image.getPixelAt (98, 20).toString();
    EXPECT_TRUE (kittest::near (image, 50, 38, lightRim));

    // Bottom-left and top-right corners lie outside both rims.
    EXPECT_EQ (image.getPixelAt (1, 38).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (98, 1).getAlpha(), 0);
}

TEST_F (EmbossedPanelTest, RoundedFillWithoutBevelCoversTheWholePanel)
{
    panel.setFillColour (face);
    panel.setCornerSize (10);
    const auto image = kittest::render (panel);

    // A corner size of 10 clears the top-left pixel, while edge midpoints are filled within 3
    // levels of anti-aliasing.
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_TRUE (kittest::near (image, 0, 20, face, 3));
    EXPECT_TRUE (kittest::near (image, 99, 20, face, 3));
    EXPECT_TRUE (kittest::near (image, 50, 39, face, 3));
}

TEST_F (EmbossedPanelTest, FullyTransparentColourWithoutCornerDrawsNothing)
{
    panel.setFillColour (juce::Colours::transparentBlack);
    EXPECT_EQ (kittest::render (panel).getPixelAt (50, 20).getAlpha(), 0);
}

TEST_F (EmbossedPanelTest, GradientFillsInComponentCoordinates)
{
    const juce::Colour left (0xffff0000), right (0xff0000ff);
    // Gradient end points are in component pixels, running red at x 0 to blue at x 100, so x 5 and
    // x 94 lie close to the two ends for both corner sizes.
    panel.setFillGradient (juce::ColourGradient (left, 0.0f, 0.0f, right, 100.0f, 0.0f, false));

    for (auto corner : { 0, 4 })
    {
        panel.setCornerSize (corner);
        panel.setBevel (3);
        const auto image = kittest::render (panel);

        EXPECT_TRUE (kittest::near (image, 5, 20, left, 20)) << corner << " " << image.getPixelAt (5, 20).toString();
        EXPECT_TRUE (kittest::near (image, 94, 20, right, 20)) << corner;
    }

    // With the bevel, the gradient face leaves the dark rim showing on the left.
    EXPECT_TRUE (kittest::near (kittest::render (panel), 1, 20, darkRim));

    // A colour set later takes over from the gradient.
    panel.setFillColour (face);
    EXPECT_EQ (kittest::render (panel).getPixelAt (50, 20), face);
}
