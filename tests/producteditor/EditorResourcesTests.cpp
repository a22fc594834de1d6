#include "ProductEditorTestHelpers.h"

#include "RenderHelpers.h"

#include <BinaryData.h>

using namespace ProductEditorTest;

namespace
{
    // Leaves out both scales of a picture.
    KVPluginEditorBase::ResourceFilter without (const juce::String& picture)
    {
        return [picture] (const juce::String& name) { return ! name.startsWith (picture); };
    }

    juce::Image embeddedImage (const char* name)
    {
        return MRImagesContainer::getImageFromBinaryDataAndCacheIt (name);
    }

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
    EXPECT_EQ (e.getNumChildComponents(), 1);
    EXPECT_EQ (e.getChildComponent (0), &e.background);
    EXPECT_EQ (e.background.getBounds(), juce::Rectangle<int>());
    EXPECT_EQ (e.background.getNumChildComponents(), 0);
    EXPECT_EQ (e.patternSlider.getParentComponent(), nullptr);
    EXPECT_EQ (e.infoButton.getParentComponent(), nullptr);

    const auto image = snapshot (e, 1.0f);
    EXPECT_EQ (EditorTestHelpers::countInk (image, image.getBounds(), juce::Colours::black, 0),
               550 * 370);

    e.setVisible (true);
    EXPECT_EQ (e.getComponentAt (515, 22), &e);

    // The parts that are not shown still follow the processor.
    setParameter (processor, "PolarPattern", 0.5f);
    EXPECT_EQ (e.patternSlider.getValue(), 0.5);
    e.timerCallback();
    EXPECT_EQ (stepButtonStates (e), expectedStates (4));
}

TEST (EditorResources, WithoutTheLogoItsPlaceShowsTheBackground)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor, without ("logo"));

    EXPECT_EQ (e.logo.getBounds(), juce::Rectangle<int> (17, 17, 0, 0));
    EXPECT_EQ (e.logo.mrImage, nullptr);
    EXPECT_EQ (e.patternView.getBounds(), juce::Rectangle<int> (135, 7, 280, 280));
    EXPECT_EQ (e.infoButton.getBounds(), juce::Rectangle<int> (511, 18, 22, 19));

    for (const int scale : { 1, 2 })
    {
        const auto image = snapshot (e, (float) scale);
        const auto background = embeddedImage (scale == 1 ? "background_png" : "background2x_png");
        EXPECT_TRUE (matchesBitmap (image, background, juce::Rectangle<int> (17, 17, 90, 27) * scale)) << scale;
    }

    // With the logo the same place is drawn over.
    VaristaneAudioProcessorEditor full (processor);
    EXPECT_FALSE (matchesBitmap (snapshot (full, 1.0f), embeddedImage ("background_png"), { 17, 17, 90, 27 }));
}

TEST (EditorResources, WithoutTheInfoStripTheButtonNeitherDrawsNorReacts)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor, without ("info_button"));

    EXPECT_EQ (e.infoButton.getBounds(), juce::Rectangle<int> (511, 18, 0, 0));
    EXPECT_EQ (e.infoButton.getParentComponent(), &e.background);
    ASSERT_NE (e.infoButton.image, nullptr);
    EXPECT_EQ (e.infoButton.image->mrImage, nullptr);

    const auto image = snapshot (e, 1.0f);
    EXPECT_TRUE (matchesBitmap (image, embeddedImage ("background_png"), { 511, 18, 22, 19 }));

    e.setVisible (true);

    for (const auto point : { juce::Point<int> (511, 18), { 520, 25 }, { 532, 36 } })
        EXPECT_EQ (e.getComponentAt (point), &e.background) << point.toString();

    // The rest of the window is as with the strip.
    EXPECT_EQ (e.logo.getBounds(), juce::Rectangle<int> (17, 17, 90, 27));
}

TEST (EditorRendering, EachScaleDrawsFromItsOwnBitmaps)
{
    VaristaneAudioProcessor processor;
    VaristaneAudioProcessorEditor e (processor);
    e.timerCallback();

    for (const int scale : { 1, 2 })
    {
        const auto image = snapshot (e, (float) scale);
        ASSERT_EQ (image.getWidth(), 550 * scale);
        ASSERT_EQ (image.getHeight(), 370 * scale);

        writeForInspection (image, "editor@" + juce::String (scale) + "x.png");

        // The strip between the plot and the right meter box, where only the
        // background lies, holds the background bitmap of that density.
        const auto background = embeddedImage (scale == 1 ? "background_png" : "background2x_png");
        EXPECT_TRUE (matchesBitmap (image, background, juce::Rectangle<int> (415, 60, 8, 200) * scale)) << scale;

        // The info button's idle frame, drawn from the strip of that density.
        const auto strip = embeddedImage (scale == 1 ? "info_button_png" : "info_button2x_png");
        const auto frame = juce::Rectangle<int> (511, 18, 22, 19) * scale;
        int differing = 0;

        for (int y = 0; y < frame.getHeight(); ++y)
            for (int x = 0; x < frame.getWidth(); ++x)
                if (strip.getPixelAt (x, y).getAlpha() == 255
                    && EditorTestHelpers::distance (image, frame.getX() + x, frame.getY() + y, strip.getPixelAt (x, y)) > 2)
                    ++differing;

        EXPECT_EQ (differing, 0) << scale;
    }
}
