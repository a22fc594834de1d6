/*
 * Renders components into images and measures what they drew, for the editor tests. render paints
 * at an integer scale over an opaque fill, and pixel, colourAt and distance read single pixels
 * that coversReferenceInk, countInk and samePixels build on. Colours are compared by their largest
 * per-channel gap, in unpremultiplied values from 0 to 255.
 */
#include "RenderHelpers.h"

namespace EditorTestHelpers
{
    juce::Image render (juce::Component& component, int scale, juce::Colour background)
    {
        // The image starts cleared, so the fill is the only thing under the component; a 20 x 10
        // component at scale 2 gives 40 x 20 pixels.
        juce::Image image (juce::Image::ARGB, component.getWidth() * scale, component.getHeight() * scale, true);
        juce::Graphics g (image);
        g.fillAll (background);
        g.addTransform (juce::AffineTransform::scale ((float) scale));
        component.paintEntireComponent (g, true);
        return image;
    }

    RepaintCounter& RepaintCounter::attachTo (juce::Component& component)
    {
        component.setVisible (true);
        auto* counter = new RepaintCounter();
        // The component takes ownership of the counter, so the returned reference lasts only while
        // it stays attached.
        component.setCachedComponentImage (counter);
        counter->count = 0;   // attaching repaints once
        return *counter;
    }

    Rgba pixel (const juce::Image& image, int x, int y)
    {
        const auto c = image.getPixelAt (x, y);
        return { c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha() };
    }

    juce::Colour colourAt (const juce::Image& image, float x, float y, int scale)
    {
        // Flooring picks the device pixel that holds the point: x = 6.5 reads column 13 at scale 2
        // and column 6 at scale 1.
        return image.getPixelAt ((int) std::floor (x * (float) scale), (int) std::floor (y * (float) scale));
    }

    int distance (const juce::Image& image, int x, int y, juce::Colour expected)
    {
        const auto p = pixel (image, x, y);
        return juce::jmax (std::abs (p.r - expected.getRed()), std::abs (p.g - expected.getGreen()),
                           std::abs (p.b - expected.getBlue()), std::abs (p.a - expected.getAlpha()));
    }

    bool coversReferenceInk (const juce::Image& image, const juce::Image& reference, juce::Colour inkColour,
                             int tolerance)
    {
        int covered = 0;

        for (int y = 0; y < reference.getHeight(); ++y)
        {
            for (int x = 0; x < reference.getWidth(); ++x)
            {
                // Only reference pixels within 8 of the ink count, which leaves out anti-aliased
                // edges whose alpha falls short; the image must be at least as large as the
                // reference.
                if (distance (reference, x, y, inkColour) > 8)
                    continue;

                ++covered;

                if (distance (image, x, y, inkColour) > tolerance)
                    return false;
            }
        }

        // A reference with no ink fails rather than passing vacuously.
        return covered > 0;
    }

    int countInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour inkColour, int tolerance)
    {
        int count = 0;
        // An area lying wholly outside the image counts 0.
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (distance (image, x, y, inkColour) <= tolerance)
                    ++count;

        return count;
    }

    bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;

        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                    return false;

        return true;
    }
}
