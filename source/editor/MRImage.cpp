#include "MRImage.h"

void MRImage::addImageForScale (float scale, juce::Image& image)
{
    imagesByScale[scale] = image;
}

juce::Image MRImage::getImageForScale (float& scale) const
{
    if (imagesByScale.empty())
        return {};

    // A plain walk rather than lower_bound: a scale that compares with nothing
    // (NaN) must fall through to the densest picture.
    for (const auto& [imageScale, image] : imagesByScale)
    {
        if (imageScale >= scale)
        {
            scale = imageScale;
            return image;
        }
    }

    const auto& densest = *imagesByScale.rbegin();
    scale = densest.first;
    return densest.second;
}

juce::Point<int> MRImage::getBaseSize() const
{
    if (imagesByScale.empty())
        return {};

    const auto exact = imagesByScale.find (1.0f);

    if (exact != imagesByScale.end())
    {
        const auto& image = exact->second;
        return image.isValid() ? juce::Point<int> (image.getWidth(), image.getHeight())
                               : juce::Point<int>();
    }

    const auto& [k, image] = *imagesByScale.begin();

    // A non-positive scale has no meaningful base size (and would divide by zero).
    if (! image.isValid() || ! (k > 0.0f))
        return {};

    return { (int) ((float) image.getWidth() / k),
             (int) ((float) image.getHeight() / k) };
}
