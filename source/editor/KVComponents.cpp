/*
 * Paints multi-resolution pictures at the display's pixel density: the helper turns a part given
 * in scale-1 pixels into pixels of the picture stored for the current scale, and
 * KVComponentWithBackgroundImg uses it, or its drawable, to paint itself.
 */
#include "KVComponents.h"

void KVPaintHelper::paintMRImageWithScaleFactor (juce::Graphics& g, MRImage* image,
                                                 juce::Rectangle<int> destination,
                                                 juce::Rectangle<int> source)
{
    auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (image == nullptr)
        return;

    const auto picture = image->getImageForScale (scale);

    if (! picture.isValid())
        return;

    // For example, source (0, 40, 20, 20) at scale 2 reads (0, 80, 40, 40); fractions are
    // truncated, so 13 at scale 1.5 gives 19.
    const auto sx = (int) ((float) source.getX() * scale);
    const auto sy = (int) ((float) source.getY() * scale);
    const auto sw = (int) ((float) source.getWidth() * scale);
    const auto sh = (int) ((float) source.getHeight() * scale);

    // JUCE clips the source to the picture and scales by the full source
    // size, so a part that reaches past the edge keeps its scale and origin.
    g.drawImage (picture,
                 destination.getX(), destination.getY(), destination.getWidth(), destination.getHeight(),
                 sx, sy, sw, sh);
}

void KVComponentWithBackgroundImg::paint (juce::Graphics& g)
{
    // A drawable, when set, wins over the picture.
    if (drawable != nullptr)
    {
        drawable->draw (g, 1.0f, transform);
        return;
    }

    KVPaintHelper::paintMRImageWithScaleFactor (g, mrImage, getLocalBounds(),
                                                { (int) transform.getTranslationX(),
                                                  (int) transform.getTranslationY(),
                                                  getWidth(), getHeight() });
}

void KVComponentWithBackgroundImg::setMRImage (MRImage* image)
{
    mrImage = image;
    // Clearing the drawable lets paint reach the picture; a null image keeps the current size.
    drawable = nullptr;

    if (image != nullptr)
    {
        const auto size = image->getBaseSize();
        setSize (size.x, size.y);
    }

    repaint();
}
