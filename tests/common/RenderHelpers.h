#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace EditorTestHelpers
{
    // Paints a component into an image of its size times scale, laid over an
    // opaque background so that what the component leaves unpainted shows.
    juce::Image render (juce::Component& component, int scale, juce::Colour background = juce::Colours::black);

    // Counts the repaints a component asks for: the cached image of a visible
    // component is told of every repaint, with or without a parent. The
    // component owns the counter; it paints nothing while attached.
    class RepaintCounter : public juce::CachedComponentImage
    {
    public:
        static RepaintCounter& attachTo (juce::Component& component);

        int getCount() const noexcept     { return count; }

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override                            { ++count; return true; }
        bool invalidate (const juce::Rectangle<int>&) override   { ++count; return true; }
        void releaseResources() override {}

    private:
        RepaintCounter() = default;

        int count = 0;
    };

    // Red, green, blue and alpha of a pixel, unpremultiplied, 0 to 255.
    struct Rgba
    {
        int r, g, b, a;
    };

    Rgba pixel (const juce::Image& image, int x, int y);

    // The pixel under a point given in component coordinates, for an image
    // rendered at the given scale.
    juce::Colour colourAt (const juce::Image& image, float x, float y, int scale);

    // Largest per-channel difference between a pixel and a colour.
    int distance (const juce::Image& image, int x, int y, juce::Colour expected);

    // True when every pixel that the reference covers (nearly) fully is, in
    // the image, (nearly) the reference's colour: text or shapes drawn at the
    // reference's place. A shift of one pixel fails it.
    bool coversReferenceInk (const juce::Image& image, const juce::Image& reference, juce::Colour inkColour,
                             int tolerance = 40);

    // Number of pixels that hold the ink colour within tolerance in an area.
    int countInk (const juce::Image& image, juce::Rectangle<int> area, juce::Colour inkColour, int tolerance = 40);

    // True when two images have the same size and the same pixels.
    bool samePixels (const juce::Image& a, const juce::Image& b);
}
