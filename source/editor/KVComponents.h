#pragma once

#include "MRImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Draws multi-resolution images at the pixel density of the display they land on.
class KVPaintHelper
{
public:
    // Draws the part source of the picture (in its scale-1 pixels) into
    // destination (in g's logical coordinates), reading the stored picture
    // that suits g's physical pixel scale.
    static void paintMRImageWithScaleFactor (juce::Graphics& g, MRImage* image,
                                             juce::Rectangle<int> destination,
                                             juce::Rectangle<int> source);
};

// A component that shows one MRImage (or a drawable) over its whole area.
// It never owns what it shows.
class KVComponentWithBackgroundImg : public juce::Component,
                                     public juce::SettableTooltipClient
{
public:
    KVComponentWithBackgroundImg() = default;
    ~KVComponentWithBackgroundImg() override = default;

    void paint (juce::Graphics& g) override;

    // Shows the picture and, when there is one, takes its scale-1 size.
    void setMRImage (MRImage* image);

    MRImage* mrImage = nullptr;
    juce::Drawable* drawable = nullptr;

    // The drawable's transform; for the picture, its translation is the
    // origin of the part shown.
    juce::AffineTransform transform;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVComponentWithBackgroundImg)
};
