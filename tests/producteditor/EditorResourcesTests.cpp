/*
 * Checks how the editor copes when embedded pictures are withheld through a resource filter, and
 * that drawing at 1x and 2x uses bitmaps of the matching density and the embedded bold font.
 * Snapshots are compared pixel by pixel against the embedded images, and a colour distance above 2
 * counts as a mismatch. Without the background, the window is black and the children are detached
 * but still follow the parameters. Without the logo or the info strip, that component shrinks to
 * zero size at its origin and the background shows through.
 */
#include "ProductEditorTestHelpers.h"

#include "RenderHelpers.h"

#include <BinaryData.h>

using namespace ProductEditorTest;

namespace
{
    // Leaves out both scales of a picture.
    KVPluginEditorBase::ResourceFilter without (const juce::String& picture)
    {
        // Returns true for names to keep; startsWith drops both "logo_png" and "logo2x_png" for
        // "logo".
        return [picture] (const juce::String& name) { return ! name.startsWith (picture); };
    }

    juce::Image embeddedImage (const char* name)
    {
        return MRImagesContainer::getImageFromBinaryDataAndCacheIt (name);
    }

    // The bitmap is read at the same coordinates as the render, so it must be at the same density
    // and aligned with the window's origin; callers scale the area by the same factor. Returns
    // false at the first pixel off by more than 2.
    bool matchesBitmap (const juce::Image& rendered, const juce::Image& bitmap, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (EditorTestHelpers::distance (rendered, x, y, bitmap.getPixelAt (x, y)) > 2)
                    return false;

        return true;
    }
}

TEST (EditorResources, WithoutTheBackgroundTheWindowIsBlackAndStillWorks)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor, without ("background"));

    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 550, 370));
    // With no background picture, background is zero-sized and is the only child. Nothing is
    // attached beneath it.
    EXPECT_EQ (e.getNumChildComponents(), 1);
    EXPECT_EQ (e.getChildComponent (0), &e.background);
    EXPECT_EQ (e.background.getBounds(), juce::Rectangle<int>());
    EXPECT_EQ (e.background.getNumChildComponents(), 0);
    EXPECT_EQ (e.patternSlider.getParentComponent(), nullptr);
    EXPECT_EQ (e.infoButton.getParentComponent(), nullptr);

    const auto image = snapshot (e, 1.0f);
    // A tolerance of 0 requires every one of the 550 * 370 pixels to be exactly black.
    EXPECT_EQ (EditorTestHelpers::countInk (image, image.getBounds(), juce::Colours::black, 0),
               550 * 370);

    e.setVisible (true);
    // Nothing is placed at the info button's spot, so the point falls through to the editor
    // itself.
    EXPECT_EQ (e.getComponentAt (515, 22), &e);

    // The parts that are not shown still follow the processor.
    setParameter (processor, "PolarPattern", 0.5f);
    // A pattern value of 0.5 selects the middle of the nine step buttons, index 4, once the timer
    // tick has run.
    EXPECT_EQ (e.patternSlider.getValue(), 0.5);
    e.timerCallback();
    EXPECT_EQ (stepButtonStates (e), expectedStates (4));
}

TEST (EditorResources, WithoutTheLogoItsPlaceShowsTheBackground)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor, without ("logo"));

    // The logo shrinks to zero size at (17, 17), while its neighbours keep their places.
    EXPECT_EQ (e.logo.getBounds(), juce::Rectangle<int> (17, 17, 0, 0));
    EXPECT_EQ (e.logo.mrImage, nullptr);
    EXPECT_EQ (e.patternView.getBounds(), juce::Rectangle<int> (135, 7, 280, 280));
    EXPECT_EQ (e.infoButton.getBounds(), juce::Rectangle<int> (511, 18, 22, 19));

    for (const int scale : { 1, 2 })
    {
        const auto image = snapshot (e, (float) scale);
        const auto background = embeddedImage (scale == 1 ? "background_png" : "background2x_png");
        // The logo's area, scaled to the density, must show the background bitmap of that density.
        EXPECT_TRUE (matchesBitmap (image, background, juce::Rectangle<int> (17, 17, 90, 27) * scale)) << scale;
    }

    // With the logo the same place is drawn over.
    VaristaneAudioProcessorEditor full (processor);
    // The full editor must differ in the same area, which proves the check above can fail.
    EXPECT_FALSE (matchesBitmap (snapshot (full, 1.0f), embeddedImage ("background_png"), { 17, 17, 90, 27 }));
}

TEST (EditorResources, WithoutTheInfoStripTheButtonNeitherDrawsNorReacts)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor, without ("info_button"));

    // The button stays attached with a zero size. Its image object exists but holds no picture.
    EXPECT_EQ (e.infoButton.getBounds(), juce::Rectangle<int> (511, 18, 0, 0));
    EXPECT_EQ (e.infoButton.getParentComponent(), &e.background);
    ASSERT_NE (e.infoButton.image, nullptr);
    EXPECT_EQ (e.infoButton.image->mrImage, nullptr);

    const auto image = snapshot (e, 1.0f);
    EXPECT_TRUE (matchesBitmap (image, embeddedImage ("background_png"), { 511, 18, 22, 19 }));

    e.setVisible (true);

    // Points across the button's former area reach background, so the empty button takes no
    // clicks.
    for (const auto point : { juce::Point<int> (511, 18), { 520, 25 }, { 532, 36 } })
        EXPECT_EQ (e.getComponentAt (point), &e.background) << point.toString();

    // The rest of the window is as with the strip.
    EXPECT_EQ (e.logo.getBounds(), juce::Rectangle<int> (17, 17, 90, 27));
}

TEST (EditorRendering, EachScaleDrawsFromItsOwnBitmaps)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor);
    // One timer tick first, so the step buttons are in their updated state when drawn.
    e.timerCallback();

    for (const int scale : { 1, 2 })
    {
        const auto image = snapshot (e, (float) scale);
        ASSERT_EQ (image.getWidth(), 550 * scale);
        ASSERT_EQ (image.getHeight(), 370 * scale);

        // Saves each render in the "rendered" folder for inspection; nothing is checked against
        // the file.
        writeForInspection (image, "editor@" + juce::String (scale) + "x.png");

        // The strip between the plot and the right meter box, where only the
        // background lies, holds the background bitmap of that density.
        const auto background = embeddedImage (scale == 1 ? "background_png" : "background2x_png");
        // From x 415 to 422 nothing lies over the background, between the plot's right edge at 415
        // and outputBox at 425.
        EXPECT_TRUE (matchesBitmap (image, background, juce::Rectangle<int> (415, 60, 8, 200) * scale)) << scale;

        // The info button's idle frame, drawn from the strip of that density.
        const auto strip = embeddedImage (scale == 1 ? "info_button_png" : "info_button2x_png");
        const auto frame = juce::Rectangle<int> (511, 18, 22, 19) * scale;
        int differing = 0;

        // The idle frame is read from the strip's top-left corner. Only its fully opaque pixels
        // are compared, because partly transparent pixels blend with what lies beneath them.
        for (int y = 0; y < frame.getHeight(); ++y)
            for (int x = 0; x < frame.getWidth(); ++x)
                if (strip.getPixelAt (x, y).getAlpha() == 255
                    && EditorTestHelpers::distance (image, frame.getX() + x, frame.getY() + y, strip.getPixelAt (x, y)) > 2)
                    ++differing;

        EXPECT_EQ (differing, 0) << scale;
    }
}

TEST (EditorRendering, TextIsDrawnInTheEmbeddedBoldTypeface)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor);
    const juce::Colour grey (0xff606060);

    // Made here from the font bytes, apart from anything the editor holds.
    const auto embedded = juce::Typeface::createSystemTypefaceFor (BinaryData::HelveticaNowTextBold_ttf,
                                                                   (size_t) BinaryData::HelveticaNowTextBold_ttfSize);
    const auto system = juce::Font::getDefaultTypefaceForFont (VaristaneFonts::defaultFont());
    ASSERT_NE (embedded, nullptr);
    // If the default face were the same as the embedded one, the later check that the two give
    // different results would be meaningless.
    ASSERT_NE (embedded->getName() + " " + embedded->getStyle(), system->getName() + " " + system->getStyle());

    struct Label
    {
        juce::Component* component;
        float height, top, boxHeight;
        juce::String text;
    };

    // The boxes' titles and the meter scales' labels, as the editor lays them out.
    std::vector<Label> labels { { &e.inputBox, 20.0f, 0.0f, 27.0f, "IN" }, { &e.outputBox, 20.0f, 0.0f, 27.0f, "OUT" } };

    // Scale labels are 11 px high in rows 12 px tall at the given tops. The gaps are 20 px down to
    // "-40", then "-50" and "-60" sit closer together.
    for (auto* grid : { &e.inputGrid, &e.outputGrid })
        for (const auto& [top, text] : { std::pair<int, const char*> { -1, "0" }, { 19, "-5" }, { 39, "-10" },
                                         { 59, "-15" }, { 79, "-20" }, { 99, "-25" }, { 119, "-30" }, { 139, "-35" },
                                         { 159, "-40" }, { 183, "-50" }, { 197, "-60" } })
            labels.push_back ({ grid, 11.0f, (float) top, 12.0f, text });

    // Each component's own paint (without its children) over transparency, with
    // the look-and-feel it has in the editor: the title rows and the scales'
    // middles hold nothing but text.
    const auto render = [] (juce::Component& c, int scale, const std::function<void (juce::Graphics&)>& paint)
    {
        // Starts from a transparent image and scales the drawing, so a 108 px wide box renders 216
        // px wide at 2x.
        juce::Image image (juce::Image::ARGB, c.getWidth() * scale, c.getHeight() * scale, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        paint (g);
        return image;
    };

    const auto textArea = [] (juce::Component& c)
    {
        // For the boxes, only the title band inside the 1 px frame (24 rows) is compared. For the
        // grids, the full height is compared with 4 px trimmed from each side.
        return dynamic_cast<MetersAreaBox*> (&c) != nullptr ? juce::Rectangle<int> (1, 1, c.getWidth() - 2, 24)
                                                             : juce::Rectangle<int> (4, 0, c.getWidth() - 8, c.getHeight());
    };

    for (const int scale : { 1, 2 })
    {
        SCOPED_TRACE (scale);

        for (auto* c : std::vector<juce::Component*> { &e.inputBox, &e.outputBox, &e.inputGrid, &e.outputGrid })
        {
            const auto drawn = render (*c, scale, [c] (juce::Graphics& g) { c->paint (g); });

            const auto differingPixels = [&] (juce::Typeface::Ptr typeface)
            {
                const auto reference = render (*c, scale, [&] (juce::Graphics& g)
                {
                    g.setColour (grey);

                    for (const auto& label : labels)
                    {
                        if (label.component != c)
                            continue;

                        g.setFont (juce::Font (typeface).withHeight (label.height));
                        g.drawText (label.text, juce::Rectangle<float> (0.0f, label.top, (float) c->getWidth(), label.boxHeight),
                                    juce::Justification::centred, true);
                    }
                });

                const auto area = textArea (*c) * scale;
                int differing = 0;

                for (int y = area.getY(); y < area.getBottom(); ++y)
                    for (int x = area.getX(); x < area.getRight(); ++x)
                        if (std::abs (drawn.getPixelAt (x, y).getAlpha() - reference.getPixelAt (x, y).getAlpha()) > 16)
                            ++differing;

                return differing;
            };

            EXPECT_EQ (differingPixels (embedded), 0) << c->getBounds().toString();
            // The system face must leave more than 20 differing pixels, which shows the comparison
            // can tell the two faces apart.
            EXPECT_GT (differingPixels (system), 20) << c->getBounds().toString();   // it tells the faces apart
        }
    }
}
