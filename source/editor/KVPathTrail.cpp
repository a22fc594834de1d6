/*
 * Holds paths newest-first in a deque, trimmed to the trail length after each change, and fills
 * them all on every paint.
 */
#include "KVPathTrail.h"

void KVPathTrail::addPath (const juce::Path& path)
{
    paths.push_front (path);
    trimToLength();
    repaint();
}

void KVPathTrail::clearPaths()
{
    paths.clear();
    repaint();
}

void KVPathTrail::setTrailLength (size_t newLength)
{
    trailLength = juce::jlimit ((size_t) 1, maxTrailLength, newLength);
    trimToLength();
    repaint();
}

void KVPathTrail::trimToLength()
{
    while (paths.size() > trailLength)
        paths.pop_back();
}

void KVPathTrail::paint (juce::Graphics& g)
{
    lastPaintScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    const auto numPaths = paths.size();
    size_t k = 0;

    // Walks from the oldest so the newest is filled last, on top; alpha grows by 21 per step from
    // the oldest, so three paths fill at 21, 42, then opaque.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it, ++k)
    {
        if (k + 1 < numPaths)
            g.setColour (juce::Colour ((juce::uint8) 150, (juce::uint8) 190, (juce::uint8) 13,
                                       (juce::uint8) juce::jmin ((size_t) 255, 21 * (k + 1))));
        else
            g.setColour (juce::Colour (0xffaada0f));

        g.fillPath (*it);
    }
}
