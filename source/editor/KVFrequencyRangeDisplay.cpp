/*
 * Shows a curve over a log-frequency axis with two handles bound to a low and a high slider. Paint
 * draws the curve, then the handles, the shading chosen by setShading and a value box under each
 * handle, whose rectangles it stores. mouseMove hit-tests handles and boxes to set hoveredHandle,
 * and mouseDrag maps the pointer back to a frequency for that slider, over ten octaves from 20 Hz.
 */
#include "KVFrequencyRangeDisplay.h"

#include "KVDrawableHelpers.h"

#include <cmath>
#include <cstdio>

namespace
{
    constexpr float lowestFrequency = 20.0f;
    constexpr float numOctaves = 10.0f;

    // Columns [left, right) over the full height of the plot area.
    juce::Rectangle<int> columns (juce::Rectangle<int> plot, int left, int right)
    {
        return { left, plot.getY(), right - left, plot.getHeight() };
    }
}

//==============================================================================
void KVFrequencyRangeDisplay::setLabels (const juce::String& newLowLabel, const juce::String& newHighLabel)
{
    lowLabel = newLowLabel;
    highLabel = newHighLabel;
    repaint();
}

void KVFrequencyRangeDisplay::setCurve (const juce::Path& newCurve)
{
    curve = newCurve;
    repaint();
}

void KVFrequencyRangeDisplay::setSliders (juce::Slider* newLowSlider, juce::Slider* newHighSlider)
{
    lowSlider = newLowSlider;
    highSlider = newHighSlider;
    repaint();
}

void KVFrequencyRangeDisplay::setHandleDrawable (juce::Drawable* newDrawable)
{
    handleDrawable = newDrawable;
    repaint();
}

void KVFrequencyRangeDisplay::setShading (bool belowLow, bool between, bool aboveHigh)
{
    shadeBelowLow = belowLow;
    shadeBetween = between;
    shadeAboveHigh = aboveHigh;
    repaint();
}

juce::Rectangle<int> KVFrequencyRangeDisplay::getValueBox (int handle) const noexcept
{
    // Any index but 0 or 1 gives an empty rectangle.
    return (handle == 0 || handle == 1) ? valueBoxes[(size_t) handle] : juce::Rectangle<int>();
}

float KVFrequencyRangeDisplay::frequencyToX (float frequency) const noexcept
{
    // x is log2(f / 20) / 10 of the plot width past its left edge: with a 300-wide plot at x 0,
    // 640 Hz is five octaves up and lands at 150, 20 Hz at 0 and 20480 Hz at 300.
    return std::log (frequency / lowestFrequency) / std::log (2.0f) / numOctaves * (float) plotArea.getWidth()
             + (float) plotArea.getX();
}

juce::String KVFrequencyRangeDisplay::lowValueText (float frequency)
{
    char text[128];
    // Whole hertz, truncated: 440.7 gives "440 Hz".
    std::snprintf (text, sizeof (text), "%u Hz", (unsigned int) (long long) frequency);
    return juce::String (text);
}

juce::String KVFrequencyRangeDisplay::highValueText (float frequency)
{
    char text[128];
    const auto kHz = (double) frequency / 1000.0;

    // Exactly 10 kHz prints "10 kHz"; anything else gets two decimals, so 2500 gives "2.50 kHz".
    if (kHz == 10.0)
        std::snprintf (text, sizeof (text), "%u kHz", 10u);
    else
        std::snprintf (text, sizeof (text), "%.2f kHz", kHz);

    return juce::String (text);
}

//==============================================================================
void KVFrequencyRangeDisplay::resized()
{
    plotArea = getLocalBounds();
    // Labels are 100 by 14, start 3 pixels above the top and are inset 7 pixels from each side.
    lowLabelArea = { 7, -3, 100, 14 };
    highLabelArea = { getWidth() - 107, -3, 100, 14 };
}

void KVFrequencyRangeDisplay::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));

    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (plotArea.withSize (juce::jmax (0, plotArea.getWidth()),
                                               juce::jmax (0, plotArea.getHeight())));
        g.setColour (juce::Colour (0xffffffff));
        g.strokePath (curve, juce::PathStrokeType (1.0f));
    }

    if (lowSlider != nullptr && highSlider != nullptr)
        drawHandles (g);

    drawLabels (g);
}

void KVFrequencyRangeDisplay::drawLabels (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState state (g);
    g.setColour (juce::Colour (0xffd9d9d9));
    g.setFont (11.0f);
    g.drawText (lowLabel, lowLabelArea, juce::Justification::centredLeft, true);
    g.drawText (highLabel, highLabelArea, juce::Justification::centredRight, true);
}

void KVFrequencyRangeDisplay::drawHandles (juce::Graphics& g)
{
    std::array<int, 2> handleX { 0, 0 };
    std::array<float, 2> frequency { 0.0f, 0.0f };

    for (int i = 0; i < 2; ++i)
    {
        auto* slider = getSlider (i);

        if (slider == nullptr)
            continue;

        auto colour = i == 0 ? juce::Colours::blue : juce::Colours::green;

        // The handle not under the pointer is drawn at alpha 153 of 255, or its drawable at 0.8
        // opacity.
        if (hoveredHandle != i)
            colour = colour.withAlpha ((juce::uint8) 153);

        frequency[(size_t) i] = (float) slider->getValue();
        const auto x = juce::roundToInt (frequencyToX (frequency[(size_t) i]));
        handleX[(size_t) i] = x;

        if (handleDrawable != nullptr)
        {
            const auto width = KVDrawableHelpers::getDrawableWidth (*handleDrawable);
            // Centres a drawable of that width on x, with its top 9 pixels above the plot.
            handleDrawable->draw (g, hoveredHandle == i ? 1.0f : 0.8f,
                                  juce::AffineTransform::translation ((float) x - (width - 1.0f) * 0.5f,
                                                                      (float) (plotArea.getY() - 9)));
        }
        else if (plotArea.getHeight() > 0)
        {
            g.setColour (colour);
            g.fillRect (juce::Rectangle<float> ((float) x, (float) plotArea.getY(), 1.0f, (float) plotArea.getHeight()));
        }
    }

    {
        juce::Graphics::ScopedSaveState state (g);

        // A vertical gradient from the top to the plot's bottom: clear at both ends and at alpha
        // 0x6d between 30% and 70% of the height.
        juce::ColourGradient shade (juce::Colour (0x00ffffff), 0.0f, 0.0f,
                                    juce::Colour (0x00ffffff), 0.0f, (float) plotArea.getBottom(), false);
        shade.addColour (0.3, juce::Colour (0x6dffffff));
        shade.addColour (0.7, juce::Colour (0x6dffffff));

        const auto left = plotArea.getX();
        const auto right = plotArea.getRight();
        const auto lo = handleX[0];
        const auto hi = handleX[1];

        // Below low shades from the left edge to lo, above high from hi to the right edge, between
        // from lo to hi, and both outer bands shade the plot minus the columns between; with lo
        // right of hi the between band is empty.
        if (shadeBelowLow && ! shadeBetween && ! shadeAboveHigh)
            g.reduceClipRegion (columns (plotArea, juce::jmin (left, lo), lo));
        else if (! shadeBelowLow && ! shadeBetween && shadeAboveHigh)
            g.reduceClipRegion (columns (plotArea, hi, hi + juce::jmax (0, right - hi)));
        else if (shadeBelowLow && ! shadeBetween && shadeAboveHigh)
            g.excludeClipRegion (columns (plotArea, juce::jmin (lo, hi), hi));
        else if (! shadeBelowLow && shadeBetween && ! shadeAboveHigh)
            g.reduceClipRegion (columns (plotArea, juce::jmin (lo, hi), hi));
        else if (shadeBelowLow && shadeBetween && ! shadeAboveHigh)
            g.reduceClipRegion (columns (plotArea, juce::jmin (left, hi), hi));
        else if (! shadeBelowLow && shadeBetween && shadeAboveHigh)
            g.reduceClipRegion (columns (plotArea, lo, lo + juce::jmax (0, right - lo)));
        else if (shadeBelowLow && shadeBetween && shadeAboveHigh)
            g.reduceClipRegion (plotArea);

        // With no flag set nothing is filled and the clip is left unchanged.
        if (shadeBelowLow || shadeBetween || shadeAboveHigh)
        {
            g.setGradientFill (shade);
            g.fillRect (plotArea.toFloat());
        }
    }

    for (int i = 0; i < 2; ++i)
    {
        // Each box is 46 by 14, centred on its handle and resting on the plot's bottom, drawn over
        // the shading.
        const juce::Rectangle<int> box (handleX[(size_t) i] - 23, plotArea.getBottom() - 14, 46, 14);

        g.setColour (juce::Colour (0xff000000));
        g.fillRect (box);

        g.setColour (juce::Colour (hoveredHandle == i ? 0xff636363 : 0xff595959));
        g.drawRoundedRectangle ((float) box.getX() + 0.5f, (float) box.getY() + 0.5f, 45.0f, 13.0f, 2.0f, 1.0f);

        g.setColour (juce::Colour (0xffffffff));
        g.setFont (11.0f);

        const auto text = i == 0 ? lowValueText (frequency[0]) : highValueText (frequency[1]);
        g.drawText (text, box.toFloat(), juce::Justification::centred, false);

        valueBoxes[(size_t) i] = box;
    }
}

//==============================================================================
void KVFrequencyRangeDisplay::mouseMove (const juce::MouseEvent& e)
{
    // Without both sliders, or with the pointer outside the plot, this falls through to clear the
    // hover.
    if (plotArea.contains (e.getPosition()) && lowSlider != nullptr && highSlider != nullptr)
    {
        // The low handle is tested first, so it wins when the pointer is near both.
        for (int i = 0; i < 2; ++i)
        {
            const auto handleX = frequencyToX ((float) getSlider (i)->getValue());
            const auto distance = handleX - e.position.x;
            const auto inBox = valueBoxes[(size_t) i].contains (juce::Point<int> ((int) e.position.x,
                                                                                  (int) e.position.y));

            // A hit is within grabTolerance pixels of the handle line or inside its value box.
            if ((float) grabTolerance > std::abs (distance) || inBox)
            {
                setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);

                if (inBox)
                    grabOffset = (int) distance;

                if (hoveredHandle != i)
                {
                    hoveredHandle = i;
                    repaint (plotArea);
                }

                return;
            }
        }
    }

    hoveredHandle = -1;
    grabOffset = 0;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint (plotArea);
}

void KVFrequencyRangeDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (hoveredHandle != 0 && hoveredHandle != 1)
        return;

    auto* slider = getSlider (hoveredHandle);

    // A plot without width has no axis to map the pointer onto.
    if (slider == nullptr || plotArea.getWidth() <= 0)
        return;

    // t is the pointer's fraction of the plot width, shifted by the grab offset; 20 * 2^(10t)
    // inverts frequencyToX, so t = 0.5 gives 640 Hz.
    const auto t = ((float) grabOffset + e.position.x - (float) plotArea.getX()) / (float) plotArea.getWidth();

    // dragging is set and draggedHandle recorded on the first drag event; mouseUp clears dragging.
    if (! dragging)
    {
        dragging = true;
        draggedHandle = hoveredHandle;
    }

    const auto frequency = lowestFrequency * std::pow (2.0f, numOctaves * t);
    // Slider::setValue clamps to the slider's range, and the synchronous notification runs its
    // listeners before this returns.
    slider->setValue ((double) frequency, juce::sendNotificationSync);
}

void KVFrequencyRangeDisplay::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}
