/*
 * Tests KVPaintHelper::paintMRImageWithScaleFactor and KVComponentWithBackgroundImg by painting
 * into off-screen images at chosen display densities and reading pixels back. The test pictures
 * carry their stored scale in the blue channel and their own pixel column and row in red and
 * green, so one canvas pixel shows which stored picture was drawn and which of its pixels landed
 * there. expectPictureLanded turns that into a check over a whole canvas, skipping the blended
 * border band. Destination and source rectangles are given in logical units, and the helper maps
 * the source onto the stored picture it picks.
 */
#include <gtest/gtest.h>

#include "KVComponents.h"
#include "KitTestHelpers.h"
#include "MRImagesContainer.h"
#include "RenderHelpers.h"

#include <cmath>

namespace
{
    // Distinct blue tags tell the scale-1 picture from the scale-2 one in painted output.
    constexpr juce::uint8 tagScale1 = 0x10;
    constexpr juce::uint8 tagScale2 = 0x20;

    // A 20 x 12 picture stored at scales 1 and 2 (or only at scale 1).
    struct TwoScalePicture
    {
        // The scale-2 picture is exactly twice the size, so the base size is 20 x 12 with or
        // without it.
        explicit TwoScalePicture (bool withScale2 = true)
        {
            auto one = kittest::makeTaggedPicture (20, 12, tagScale1);
            image.addImageForScale (1.0f, one);

            if (withScale2)
            {
                auto two = kittest::makeTaggedPicture (40, 24, tagScale2);
                image.addImageForScale (2.0f, two);
            }
        }

        MRImage image;
    };

    // Paints part source of the picture into dest on a canvas of the given
    // logical size at displayScale.
    juce::Image paintPart (MRImage* image, int canvasWidth, int canvasHeight, float displayScale,
                           juce::Rectangle<int> dest, juce::Rectangle<int> source)
    {
        // The canvas holds canvasWidth x canvasHeight times displayScale device pixels, and the
        // graphics context is scaled so paint coordinates stay logical.
        return kittest::renderAtScale (canvasWidth, canvasHeight, displayScale, [&] (juce::Graphics& g)
        {
            KVPaintHelper::paintMRImageWithScaleFactor (g, image, dest, source);
        });
    }

    // Checks that the picture with the given tag and density landed on the
    // logical rectangle dest of a canvas drawn at displayScale: every device
    // pixel well inside shows the picture pixel that lies under it, every one
    // well outside is untouched. Pixels on the border are left out, since the
    // resampler blends them.
    void expectPictureLanded (const juce::Image& canvas, float displayScale, juce::Rectangle<int> dest,
                              juce::uint8 tag, float pictureScale)
    {
        // Counts checked pixels so the final EXPECT fails if the margin swallowed the whole
        // destination and nothing was compared.
        int inside = 0;

        for (int py = 0; py < canvas.getHeight(); ++py)
        {
            for (int px = 0; px < canvas.getWidth(); ++px)
            {
                // The centre of each device pixel in logical units: at display scale 2, device
                // column 9 is logical 4.75.
                const auto lx = ((float) px + 0.5f) / displayScale;
                const auto ly = ((float) py + 0.5f) / displayScale;
                // One device pixel plus half a picture pixel, in logical units: at display 1.5
                // with a scale-2 picture, 0.667 + 0.25 = 0.917.
                const auto margin = 1.0f / displayScale + 0.5f / pictureScale;
                const auto area = dest.toFloat();
                const auto c = canvas.getPixelAt (px, py);

                if (area.reduced (margin).contains (lx, ly))
                {
                    ++inside;
                    ASSERT_EQ (c.getAlpha(), 255) << px << "," << py;
                    ASSERT_EQ (c.getBlue(), tag) << px << "," << py;

                    // Logical offset into dest times the picture scale gives a picture coordinate,
                    // and subtracting 0.5 turns a pixel centre into its index: dest x 4, lx 10.25
                    // at picture scale 2 gives 12.5 - 0.5 = 12. The 1.01 tolerance allows the
                    // resampler to land on a neighbouring picture pixel.
                    const auto expectedColumn = (lx - area.getX()) * pictureScale - 0.5f;
                    const auto expectedRow = (ly - area.getY()) * pictureScale - 0.5f;
                    ASSERT_NEAR ((float) c.getRed(), expectedColumn, 1.01f) << px << "," << py;
                    ASSERT_NEAR ((float) c.getGreen(), expectedRow, 1.01f) << px << "," << py;
                }
                else if (! area.expanded (1.0f / displayScale).contains (lx, ly))
                {
                    ASSERT_TRUE (kittest::isTransparent (c)) << px << "," << py;
                }
            }
        }

        EXPECT_GT (inside, 0);
    }
}

//==============================================================================
TEST (PaintMRImage, DrawsTheStoredPictureThatSuitsTheDisplay)
{
    struct Case
    {
        float displayScale;
        juce::uint8 tag;
        float pictureScale;
    };

    // 1: scale-1 copied; 2: scale-2 pixel for pixel; 1.5: scale-2 scaled down;
    // 3: scale-2 (the densest) enlarged.
    const Case cases[] = { { 1.0f, tagScale1, 1.0f }, { 2.0f, tagScale2, 2.0f },
                           { 1.5f, tagScale2, 2.0f }, { 3.0f, tagScale2, 2.0f } };

    TwoScalePicture picture;
    // The destination is offset by (4, 2) on a 30 x 18 canvas, so both placement and the untouched
    // margin around the picture are checked.
    const juce::Rectangle<int> dest (4, 2, 20, 12);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.displayScale);

        const auto canvas = paintPart (&picture.image, 30, 18, c.displayScale, dest, { 0, 0, 20, 12 });

        expectPictureLanded (canvas, c.displayScale, dest, c.tag, c.pictureScale);
    }
}

TEST (PaintMRImage, IntegerDensitiesAreCopiedPixelForPixel)
{
    TwoScalePicture picture;

    for (auto scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto canvas = paintPart (&picture.image, 20, 12, scale, { 0, 0, 20, 12 }, { 0, 0, 20, 12 });

        auto stored = scale;
        // samePixels needs exact equality, so at densities 1 and 2 the stored picture must be
        // copied without any resampling; the canvas is then 20 x 12 or 40 x 24, the stored size at
        // that scale.
        EXPECT_TRUE (EditorTestHelpers::samePixels (canvas, picture.image.getImageForScale (stored)));
    }
}

TEST (PaintMRImage, OnlyAScaleOnePictureIsEnlargedOnADenseDisplay)
{
    // Without a scale-2 picture, display scale 2 falls back to scale 1, the densest stored,
    // enlarged two times.
    TwoScalePicture picture (false);
    const juce::Rectangle<int> dest (0, 0, 20, 12);

    const auto canvas = paintPart (&picture.image, 20, 12, 2.0f, dest, { 0, 0, 20, 12 });

    expectPictureLanded (canvas, 2.0f, dest, tagScale1, 1.0f);
}

TEST (PaintMRImage, SourcePastThePictureEdgeKeepsItsScaleAndOrigin)
{
    TwoScalePicture picture;

    for (auto scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);

        // Columns 16..23 asked for; the picture ends at 19.
        const auto canvas = paintPart (&picture.image, 8, 12, scale, { 0, 0, 8, 12 }, { 16, 0, 8, 12 });

        // At density s, the first 4 * s device columns show picture columns starting at 16 * s,
        // and the columns past the picture edge stay empty rather than the visible part being
        // stretched or shifted to fill dest.
        const auto s = (int) scale;

        for (int px = 0; px < canvas.getWidth(); ++px)
        {
            const auto c = canvas.getPixelAt (px, 3);

            if (px < 4 * s)
            {
                EXPECT_EQ (c.getAlpha(), 255) << px;
                EXPECT_EQ ((int) c.getRed(), 16 * s + px) << px;
            }
            else
            {
                EXPECT_TRUE (kittest::isTransparent (c)) << px;
            }
        }
    }
}

TEST (PaintMRImage, StripFrameIsReadFromThePictureForTheDisplay)
{
    // Red encodes the strip's scale and green its frame, so one pixel shows both which stored
    // strip and which frame was drawn.
    const auto colourFor = [] (int scale, int frame)
    {
        return juce::Colour ((juce::uint8) (40 * scale), (juce::uint8) (100 + 50 * frame), (juce::uint8) 7);
    };

    MRImage strip;
    auto one = kittest::makeStrip (22, 19, 2, [&] (int f) { return colourFor (1, f); });
    auto two = kittest::makeStrip (44, 38, 2, [&] (int f) { return colourFor (2, f); });
    strip.addImageForScale (1.0f, one);
    strip.addImageForScale (2.0f, two);

    for (auto scale : { 1, 2 })
    {
        SCOPED_TRACE (scale);
        // Source (0, 19, 22, 19) is frame 1 in logical units; on the scale-2 strip it becomes rows
        // 38 to 75.
        const auto canvas = paintPart (&strip, 22, 19, (float) scale, { 0, 0, 22, 19 }, { 0, 19, 22, 19 });

        ASSERT_EQ (canvas.getWidth(), 22 * scale);

        for (int y = 0; y < canvas.getHeight(); ++y)
            for (int x = 0; x < canvas.getWidth(); ++x)
                ASSERT_EQ (canvas.getPixelAt (x, y), colourFor (scale, 1)) << x << "," << y;
    }
}

TEST (PaintMRImage, MissingPicturesDrawNothing)
{
    MRImage empty;

    // A null pointer and an MRImage with nothing stored both leave the white fill beneath
    // untouched.
    for (auto* image : { (MRImage*) nullptr, &empty })
    {
        const auto canvas = kittest::renderAtScale (10, 10, 2.0f, [&] (juce::Graphics& g)
        {
            g.fillAll (juce::Colours::white);
            KVPaintHelper::paintMRImageWithScaleFactor (g, image, { 0, 0, 10, 10 }, { 0, 0, 10, 10 });
        });

        EXPECT_EQ (canvas.getPixelAt (5, 5), juce::Colour (juce::Colours::white));
    }
}

//==============================================================================
TEST (ComponentWithBackgroundImg, TakesThePicturesBaseSizeAndKeepsItsPosition)
{
    MRImagesContainer container;
    container.initFromBinaryData();

    KVComponentWithBackgroundImg logo;
    // A new component has empty bounds; setMRImage then sizes it to the picture's base size while
    // keeping the top-left already set.
    EXPECT_EQ (logo.getBounds(), juce::Rectangle<int>());

    logo.setTopLeftPosition (17, 17);
    logo.setMRImage (container.getMRImage ("logo_png"));
    EXPECT_EQ (logo.getBounds(), juce::Rectangle<int> (17, 17, 90, 27));

    // Clearing the picture keeps the previous size and the component paints nothing at all.
    logo.setMRImage (nullptr);
    EXPECT_EQ (logo.getBounds(), juce::Rectangle<int> (17, 17, 90, 27));

    const auto canvas = kittest::renderAtScale (90, 27, 1.0f, [&] (juce::Graphics& g) { logo.paint (g); });

    for (int y = 0; y < canvas.getHeight(); ++y)
        for (int x = 0; x < canvas.getWidth(); ++x)
            ASSERT_TRUE (kittest::isTransparent (canvas.getPixelAt (x, y)));
}

TEST (ComponentWithBackgroundImg, PaintsItsPictureFromTheTopLeftAtTheDisplaysDensity)
{
    TwoScalePicture picture;
    KVComponentWithBackgroundImg component;
    component.setMRImage (&picture.image);
    // Smaller than the 20 x 12 picture, so only its top-left 10 x 6 logical part is expected on
    // the canvas.
    component.setSize (10, 6);   // shows the top-left part of the picture

    for (auto scale : { 1.0f, 1.5f, 2.0f })
    {
        SCOPED_TRACE (scale);
        const auto canvas = kittest::renderAtScale (10, 6, scale, [&] (juce::Graphics& g) { component.paint (g); });
        // Any density above 1 should pick the scale-2 picture, including 1.5, where it is scaled
        // down.
        expectPictureLanded (canvas, scale, { 0, 0, 10, 6 }, scale > 1.0f ? tagScale2 : tagScale1, scale > 1.0f ? 2.0f : 1.0f);
    }
}

TEST (ComponentWithBackgroundImg, ADrawableReplacesThePicture)
{
    TwoScalePicture picture;
    KVComponentWithBackgroundImg component;
    component.setMRImage (&picture.image);

    juce::DrawableRectangle rectangle;
    rectangle.setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 20.0f, 12.0f)));
    rectangle.setFill (juce::Colours::magenta);
    // drawable is a plain pointer field set to a local object, which must outlive every paint call
    // that uses it.
    component.drawable = &rectangle;

    const auto canvas = kittest::renderAtScale (20, 12, 1.0f, [&] (juce::Graphics& g) { component.paint (g); });
    EXPECT_EQ (canvas.getPixelAt (5, 5), juce::Colour (juce::Colours::magenta));

    // Setting a picture drops the drawable.
    component.setMRImage (&picture.image);
    // setMRImage clears drawable even when given the picture already set.
    EXPECT_EQ (component.drawable, nullptr);
}
