/*
 * Draws a mirrored stereo meter from stored settings: every setter saves its values and repaints,
 * and paint does the rest. paint asks each MRImage for the bitmap that suits the display's pixel
 * scale and draws in layers: frames, lit indicators centred in them, tracks, lit level bars cut
 * from the top, peak lines, then the overlay. One scale variable threads through all the picks, so
 * each later picture is requested at the scale chosen for the one before.
 */
#include "KVStereoImageMeter.h"

#include "KVDrawableHelpers.h"
#include "MRImage.h"

#include <cmath>

namespace
{
    // A picked bitmap with its size at scale 1; sourceWidth and sourceHeight give that size in the
    // stored image's pixels, e.g. 20 wide at scale 2 reads 40 source pixels.
    struct Picture
    {
        juce::Image image;
        int width = 0, height = 0;      // at scale 1
        float scale = 1.0f;             // of the stored image that was picked

        int sourceWidth() const noexcept  { return (int) ((float) width * scale); }
        int sourceHeight() const noexcept { return (int) ((float) height * scale); }
    };

    // The pictures share one scale: each one picked replaces it with the
    // scale of the image that was chosen.
    Picture pick (const MRImage* picture, float& scale)
    {
        Picture result;

        // A missing picture yields zero size and leaves the shared scale as it was.
        if (picture == nullptr)
            return result;

        const auto baseSize = picture->getBaseSize();
        result.width = baseSize.x;
        result.height = baseSize.y;
        // getImageForScale rewrites scale to the stored one it chose: at display scale 1.25 with
        // images at 1 and 2 it returns the 2x image and scale becomes 2.
        result.image = picture->getImageForScale (scale);
        result.scale = scale;
        return result;
    }

    void drawWhole (juce::Graphics& g, const Picture& picture, int x, int y)
    {
        g.drawImage (picture.image, x, y, picture.width, picture.height,
                     0, 0, picture.sourceWidth(), picture.sourceHeight());
    }

    // Centres one picture on another, truncating as integer division does.
    juce::Point<int> centringOffset (const Picture& outer, const Picture& inner)
    {
        return { (outer.width - inner.width) / 2, (outer.height - inner.height) / 2 };
    }

    float finiteOrZero (float value) noexcept
    {
        return std::isfinite (value) ? value : 0.0f;
    }
}

//==============================================================================
void KVStereoImageMeter::setImages (MRImage* newLevelImage, MRImage* newTrackImage, MRImage* newIndicatorImage, MRImage* newFrameImage)
{
    levelImage = newLevelImage;
    trackImage = newTrackImage;
    indicatorImage = newIndicatorImage;
    frameImage = newFrameImage;
    repaint();
}

void KVStereoImageMeter::setOverlay (juce::Drawable* newOverlay, int newOffsetX, int newY)
{
    overlay = newOverlay;
    overlayOffsetX = newOffsetX;
    overlayY = newY;
    repaint();
}

void KVStereoImageMeter::setFramePosition (int x, int y)
{
    frameX = x;
    frameY = y;
    repaint();
}

void KVStereoImageMeter::setTrackPosition (int x, int y)
{
    trackX = x;
    trackY = y;
    repaint();
}

void KVStereoImageMeter::setLevels (float left, float right)
{
    // A level outside the bar would shift the lit picture instead of cutting it.
    levelLeft = juce::jlimit (0.0f, 1.0f, finiteOrZero (left));
    levelRight = juce::jlimit (0.0f, 1.0f, finiteOrZero (right));
    repaint();
}

void KVStereoImageMeter::setPeaks (float left, float right)
{
    peakLeft = finiteOrZero (left);
    peakRight = finiteOrZero (right);
    repaint();
}

void KVStereoImageMeter::setIndicators (bool left, bool right)
{
    indicatorLeft = left;
    indicatorRight = right;
    repaint();
}

void KVStereoImageMeter::setSegmentHeight (int newHeight)
{
    // Kept at least 1 because paint divides by it when choosing a peak colour.
    segmentHeight = juce::jmax (1, newHeight);
    repaint();
}

void KVStereoImageMeter::setPeakColours (const std::array<juce::Colour, numPeakColours>& newColours)
{
    peakColours = newColours;
    repaint();
}

void KVStereoImageMeter::fetchLevels (float& left, float& right, float& leftPeak, float& rightPeak) const
{
    if (levelSource != nullptr)
        levelSource->getLevels (left, right, leftPeak, rightPeak);
}

//==============================================================================
void KVStereoImageMeter::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    const auto frame = pick (frameImage, scale);
    drawWhole (g, frame, frameX, frameY);
    // The right copy mirrors the left: in a 100-pixel-wide meter a 20-pixel frame at x 10 lands at
    // 100 - 10 - 20 = 70.
    drawWhole (g, frame, width - frameX - frame.width, frameY);

    const auto indicator = pick (indicatorImage, scale);
    const auto indicatorOffset = centringOffset (frame, indicator);

    if (indicatorLeft)
        drawWhole (g, indicator, frameX + indicatorOffset.x, frameY + indicatorOffset.y);

    if (indicatorRight)
        drawWhole (g, indicator, width - frameX - frame.width + indicatorOffset.x, frameY + indicatorOffset.y);

    const auto track = pick (trackImage, scale);
    drawWhole (g, track, trackX, trackY);
    drawWhole (g, track, width - trackX - track.width, trackY);

    const auto level = pick (levelImage, scale);
    const auto levelOffset = centringOffset (track, level);

    const juce::Point<int> origins[] = { juce::Point<int> (trackX, trackY) + levelOffset,
                                         juce::Point<int> (width - trackX - track.width, trackY) + levelOffset };
    const float levels[] = { levelLeft, levelRight };
    const float peaks[] = { peakLeft, peakRight };

    for (int side = 0; side < 2; ++side)
    {
        const auto origin = origins[side];
        // cut is how many rows of the lit bar stay hidden at the top: level 0.75 on a 200-row
        // picture gives 50, and at scale 2 the source skips 100 rows, so the bottom 150 rows show.
        const auto cut = (int) ((1.0f - levels[side]) * (float) level.height);
        const auto sourceCut = (int) ((float) cut * level.scale);

        // Nothing is drawn when the cut removes the whole bar, as at level 0.
        if (level.height - cut > 0 && level.sourceHeight() - sourceCut > 0)
            g.drawImage (level.image,
                         origin.x, origin.y + cut, level.width, level.height - cut,
                         0, sourceCut, level.sourceWidth(), level.sourceHeight() - sourceCut);
    }

    for (int side = 0; side < 2; ++side)
    {
        const auto peak = peaks[side];

        if (peak <= 0.0f)
            continue;

        const auto origin = origins[side];
        // The colour index is the peak's row from the bar top divided by the segment height,
        // clamped to the table: row 100 with segments of 10 gives 10, drawn with the last colour,
        // and a peak above 1 gives a negative row and colour 0.
        const auto step = juce::jlimit (0, numPeakColours - 1,
                                        (int) ((1.0f - peak) * (float) level.height) / segmentHeight);

        g.setColour (peakColours[(size_t) step]);

        if (level.width > 0)
            g.fillRect (juce::Rectangle<float> ((float) origin.x,
                                                (float) (int) ((float) origin.y + (1.0f - peak) * (float) level.height),
                                                (float) level.width, 1.0f));
    }

    if (overlay != nullptr)
    {
        // Centres the overlay horizontally and then moves it left by overlayOffsetX: a 40-wide
        // drawable in a 100-wide meter starts at 30 minus the offset.
        const auto overlayX = (int) ((double) width * 0.5 - (double) KVDrawableHelpers::getDrawableWidth (*overlay) * 0.5) - overlayOffsetX;
        overlay->draw (g, 1.0f, juce::AffineTransform::translation ((float) overlayX, (float) overlayY));
    }
}
