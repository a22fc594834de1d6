#pragma once

#include "MRImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kittest
{
    // An opaque picture whose blue channel tags it and whose red and green
    // channels encode each pixel's column and row, so a test can tell which
    // stored picture was drawn and which of its pixels landed where.
    inline juce::Image makeTaggedPicture (int width, int height, juce::uint8 tag)
    {
        juce::Image image (juce::Image::ARGB, width, height, false);

        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) (x % 256), (juce::uint8) (y % 256), tag));

        return image;
    }

    // A vertical strip of numFrames frames, each frameWidth x frameHeight,
    // frame f filled with colourOf (f).
    inline juce::Image makeStrip (int frameWidth, int frameHeight, int numFrames,
                                  const std::function<juce::Colour (int)>& colourOf)
    {
        juce::Image image (juce::Image::ARGB, frameWidth, frameHeight * numFrames, true);
        juce::Graphics g (image);

        for (int f = 0; f < numFrames; ++f)
        {
            g.setColour (colourOf (f));
            g.fillRect (0, f * frameHeight, frameWidth, frameHeight);
        }

        return image;
    }

    // Renders into an image with displayScale device pixels per logical
    // unit, the way a high-density display context does.
    inline juce::Image renderAtScale (int logicalWidth, int logicalHeight, float displayScale,
                                      const std::function<void (juce::Graphics&)>& paint)
    {
        juce::Image target (juce::Image::ARGB,
                            juce::roundToInt ((float) logicalWidth * displayScale),
                            juce::roundToInt ((float) logicalHeight * displayScale),
                            true);
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (displayScale));
        paint (g);
        return target;
    }

    inline bool isTransparent (juce::Colour c)    { return c.getAlpha() == 0; }
}
