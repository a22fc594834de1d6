#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>

// One picture held at several pixel densities. Scale 1 is the picture's
// nominal size in logical pixels; an image stored at scale s has s times as
// many pixels in each direction.
class MRImage
{
public:
    // Stores the image under the scale, replacing one stored under exactly that scale.
    void addImageForScale (float scale, juce::Image& image);

    // The image to draw at the given display scale: the smallest stored scale
    // that is at least as dense, else the densest one. On return the argument
    // holds the scale of the image returned (unchanged when nothing is stored).
    juce::Image getImageForScale (float& scale) const;

    // Size at scale 1 (x = width, y = height), or (0, 0) when it is unknown.
    juce::Point<int> getBaseSize() const;

    std::map<float, juce::Image> imagesByScale;
};
