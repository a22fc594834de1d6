#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>

/**
    Fills a short history of paths: the newest opaque and on top, the older
    ones in a fainter green that fades with age.
*/
class KVPathTrail : public juce::Component
{
public:
    /** Each older path steps its alpha by 21, which stays within 8 bits for
        twelve older paths plus the newest one.
    */
    static constexpr size_t maxTrailLength = 13;

    KVPathTrail() = default;

    void paint (juce::Graphics& g) override;

    /** Puts a path at the front of the trail, dropping the oldest ones beyond
        the trail's length.
    */
    void addPath (const juce::Path& path);
    void clearPaths();

    /** Clamped to 1 .. maxTrailLength. */
    void setTrailLength (size_t newLength);
    size_t getTrailLength() const noexcept                          { return trailLength; }

    const std::deque<juce::Path>& getPaths() const noexcept         { return paths; }
    float getLastPaintScale() const noexcept                        { return lastPaintScale; }

private:
    void trimToLength();

    std::deque<juce::Path> paths;
    float lastPaintScale = 1.0f;
    size_t trailLength = maxTrailLength;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPathTrail)
};
