#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class MRImage;

/**
    A left and a right level meter painted from multi-resolution pictures: a
    frame, an indicator lit inside it, an unlit bar and a lit bar that the
    level reveals from the bottom, with a peak line per side coloured by its
    height. The right side mirrors the left about the vertical centre line.
*/
class KVStereoImageMeter : public juce::Component
{
public:
    /** Whoever drives the meter can hand it an object that supplies the levels;
        the meter itself only passes calls on.
    */
    class LevelSource
    {
    public:
        virtual ~LevelSource() = default;

        /** Restarts the levels and peaks, e.g. when playback stops. */
        virtual void resetLevels() = 0;

        /** Writes the current levels and peaks as fractions of the bar height. */
        virtual void getLevels (float& left, float& right, float& leftPeak, float& rightPeak) = 0;
    };

    static constexpr int numPeakColours = 10;

    KVStereoImageMeter() = default;

    void paint (juce::Graphics& g) override;

    //==============================================================================
    /** The pictures are not owned: their container keeps them alive. */
    void setImages (MRImage* newLevelImage, MRImage* newTrackImage, MRImage* newIndicatorImage, MRImage* newFrameImage);

    /** Not owned; drawn centred at the top when set. */
    void setOverlay (juce::Drawable* newOverlay, int newOffsetX, int newY);

    void setFramePosition (int x, int y);
    void setTrackPosition (int x, int y);

    /** Fractions of the bar height, kept within 0 .. 1. */
    void setLevels (float left, float right);
    /** Fractions of the bar height; 0 or less draws no peak line, above 1 draws above the bar. */
    void setPeaks (float left, float right);
    void setIndicators (bool left, bool right);

    /** At least 1. */
    void setSegmentHeight (int newHeight);

    /** Index 0 colours a peak line at the top of the bar. */
    void setPeakColours (const std::array<juce::Colour, numPeakColours>& newColours);

    void setLevelSource (LevelSource* newSource)                { levelSource = newSource; }

    /** Hands the arguments on to the level source's getLevels when one is set,
        and otherwise leaves them alone.
    */
    void fetchLevels (float& left, float& right, float& leftPeak, float& rightPeak) const;

private:
    MRImage* levelImage = nullptr;
    MRImage* trackImage = nullptr;
    MRImage* indicatorImage = nullptr;
    MRImage* frameImage = nullptr;
    juce::Drawable* overlay = nullptr;
    int frameX = 0, frameY = 0;
    int trackX = 0, trackY = 0;
    int overlayOffsetX = 0;
    int overlayY = 0;
    float levelLeft = 0.0f, levelRight = 0.0f;
    bool indicatorLeft = false, indicatorRight = false;
    float peakLeft = 0.0f, peakRight = 0.0f;
    int segmentHeight = 1;
    std::array<juce::Colour, numPeakColours> peakColours;
    LevelSource* levelSource = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVStereoImageMeter)
};
