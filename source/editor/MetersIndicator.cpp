#include "MetersIndicator.h"

#include "VaristaneLookAndFeel.h"

#include <limits>

namespace
{
    // Scale marks: y in pixels from a meter's top edge, fitted to the shipped
    // meter height of 199, and the dB value each one stands for.
    constexpr int gridsPos[10] = { 20, 40, 60, 80, 100, 120, 140, 160, 184, 198 };
    constexpr int gridsVals[10] = { -5, -10, -15, -20, -25, -30, -35, -40, -50, -60 };

    // Turns a linear peak into the fader value (-60 to 0) whose gain it is.
    double levelToFaderValue (float level)
    {
        const auto limited = level > 1.0f ? 1.0f : level;   // keeps NaN as NaN

        const auto decibels = (double) limited < std::numeric_limits<double>::min()
                                ? -std::numeric_limits<double>::infinity()
                                : 20.0 * (double) std::log10 (limited);

        double mapped;

        if (decibels > -40.0)
            mapped = decibels;
        else if (decibels >= -50.0)
            mapped = (decibels + 40.0) / 1.5 - 40.0;
        else
            mapped = ((decibels + 50.0) * 0.3 - 40.0) - 6.666666666666667;

        return juce::jmax (-60.0, mapped / 0.833);
    }

    // Bar height in pixels; NaN and below-range levels draw no bar.
    int barHeight (float level, int meterHeight)
    {
        const auto barSize = (levelToFaderValue (level) / 60.0 + 1.0) * (double) meterHeight;
        return barSize > 0.0 ? (int) barSize : 0;
    }

    juce::Font labelFont (juce::Component& component, float height, bool bold)
    {
        return VaristaneFonts::fromLookAndFeel (component.getLookAndFeel(), VaristaneFonts::defaultFont(),
                                                height, bold);
    }

    juce::Colour labelColour (juce::Component& component)
    {
        return component.getLookAndFeel().findColour (juce::Label::textColourId);
    }
}

//==============================================================================
MetersIndicator::MetersIndicator (bool isRightChannelToUse)
    : isRightChannel (isRightChannelToUse),
      level (-1.0f)
{
    setOpaque (true);
}

MetersIndicator::~MetersIndicator() = default;

void MetersIndicator::setLevel (float newLevel)
{
    if (newLevel == level)
        return;

    // A decaying peak takes minutes to reach exactly 0 after the sound stops;
    // below the scale the bar stays empty, so there is nothing to redraw.
    const auto bothBelowScale = ! std::isnan (newLevel) && ! std::isnan (level)
                                && barHeight (newLevel, getHeight()) == 0 && barHeight (level, getHeight()) == 0;

    level = newLevel;

    if (! bothBelowScale)
        repaint();
}

void MetersIndicator::paint (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState saveState (g);

    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (juce::Colour (isRightChannel ? 0xff2b2b2b : 0xff333333));

    const auto bar = barHeight (level, h);

    // The gradient spans the whole meter: a low bar shows only its green end.
    juce::ColourGradient gradient (juce::Colour (0xffe62a2c), 0.0f, 0.0f,
                                   juce::Colour (0xff9dc41e), 0.0f, (float) h, false);
    gradient.addColour (0.5, juce::Colour (0xffcdcd21));
    g.setGradientFill (gradient);
    g.fillRect (0, h - bar, w, bar);

    if (w > 0)
    {
        for (int k = 0; k < 10; ++k)
        {
            g.setColour (juce::Colour (k < 9 ? 0x96ffffff : 0x33ffffff));
            g.drawHorizontalLine (gridsPos[k], 0.0f, (float) w);
        }
    }
}

//==============================================================================
MetersGrid::MetersGrid() = default;
MetersGrid::~MetersGrid() = default;

void MetersGrid::paint (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState saveState (g);

    const auto w = getWidth();

    g.setFont (labelFont (*this, 11.0f, false));
    g.setColour (labelColour (*this));

    const auto drawMark = [&g, w] (int y, int length)
    {
        g.fillRect (0, y, length, 1);
        g.fillRect (w - length, y, length, 1);
    };

    const auto drawLabel = [&g, w] (const juce::String& text, int top)
    {
        g.drawText (text, juce::Rectangle<float> (0.0f, (float) top, (float) w, 12.0f),
                    juce::Justification::centred, true);
    };

    drawMark (5, 4);
    drawLabel ("0", -1);

    for (int k = 0; k < 10; ++k)
    {
        drawMark (gridsPos[k] + 5, 4);
        drawLabel (juce::String (gridsVals[k]), gridsPos[k] - 1);
    }

    // Minor marks: every 4 pixels down to -40 dB, then every 3 and every 2
    // pixels where the scale compresses.
    for (int i = 1; i < 40; ++i)
        if (i % 5 != 0)
            drawMark (5 + 4 * i, 2);

    for (int y = 168; y <= 186; y += 3)
        drawMark (y, 2);

    for (int y = 191; y <= 201; y += 2)
        drawMark (y, 2);
}

//==============================================================================
MetersAreaBox::MetersAreaBox() = default;
MetersAreaBox::~MetersAreaBox() = default;

void MetersAreaBox::setTitle (const juce::String& newTitle)
{
    title = newTitle;
    repaint();
}

void MetersAreaBox::paint (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState saveState (g);

    const auto w = getWidth();
    const auto h = getHeight();

    // One colour for the frame, the title and the wells' rims.
    g.setColour (labelColour (*this));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h), 1.0f);

    if (title.isNotEmpty())
    {
        g.setFont (labelFont (*this, 20.0f, true));
        g.drawText (title, juce::Rectangle<float> (0.0f, 0.0f, (float) w, 27.0f),
                    juce::Justification::centred, true);
    }

    g.fillRect (12, 26, 26, 206);
    g.fillRect (70, 26, 26, 206);

    g.setColour (juce::Colours::black);
    g.fillRect (13, 27, 24, 204);
    g.fillRect (71, 27, 24, 204);
}
