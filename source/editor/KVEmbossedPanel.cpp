/*
 * Fills the component with a colour or a gradient, rounded and optionally bevelled; each setter
 * stores its value and repaints.
 */
#include "KVEmbossedPanel.h"

void KVEmbossedPanel::setFillColour (juce::Colour newColour)
{
    colour = newColour;
    // useGradient stays set, but paint checks useColour first, so the colour wins.
    useColour = true;
    repaint();
}

void KVEmbossedPanel::setFillGradient (const juce::ColourGradient& newGradient)
{
    gradient = newGradient;
    useGradient = true;
    // Clearing useColour lets the gradient win after a colour was set.
    useColour = false;
    repaint();
}

void KVEmbossedPanel::setCornerSize (int newCornerSize)
{
    cornerSize = newCornerSize;
    repaint();
}

void KVEmbossedPanel::setBevel (int newBevel)
{
    bevel = newBevel;
    repaint();
}

void KVEmbossedPanel::paint (juce::Graphics& g)
{
    // Until a fill is set the panel paints nothing.
    if (! useColour && ! useGradient)
        return;

    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto corner = (float) cornerSize;
    const auto rim = (float) bevel;
    const auto innerWidth = juce::jmax (0.0f, width - 2.0f * rim);
    const auto innerHeight = juce::jmax (0.0f, height - 2.0f * rim);

    auto setFill = [this, &g]
    {
        if (useColour)
            g.setColour (colour);
        else
            g.setGradientFill (gradient);
    };

    // Square corners skip the rims even when a bevel is set.
    if (cornerSize <= 0)
    {
        if (useColour)
        {
            g.fillAll (colour);
        }
        else
        {
            setFill();
            g.fillRect (getLocalBounds());
        }

        return;
    }

    // For example, 100 by 40 with bevel 3: each layer is 94 by 34, the light one at (6, 6), the
    // dark one at (0, 0) and the face at (3, 3), so each rim shows as a 3-pixel band.
    if (bevel > 0)
    {
        // The face covers both rims but for a band of the bevel's width each:
        // the dark one along the top and left, the light one along the bottom and right.
        g.setColour (juce::Colour (0x40ffffff));
        g.fillRoundedRectangle (2.0f * rim, 2.0f * rim, innerWidth, innerHeight, corner);
        g.setColour (juce::Colour (0x40000000));
        g.fillRoundedRectangle (0.0f, 0.0f, innerWidth, innerHeight, corner);

        setFill();
        g.fillRoundedRectangle (rim, rim, innerWidth, innerHeight, corner);
    }
    else
    {
        setFill();
        g.fillRoundedRectangle (0.0f, 0.0f, width, height, corner);
    }
}
