/*
 * Draws the polar plot of one pattern value. setValue stores the value and repaints when it
 * changes. paint builds the curve with drawPattern2Path, and fills and outlines it only if every
 * point is finite; it then draws the rings, dB labels, spokes and degree labels over it. The
 * pattern slider's look-and-feel uses the same static path builder, so one formula shapes both the
 * plot and the slider's small patterns.
 */
#include "PatternView.h"

#include "VaristaneLookAndFeel.h"

#include <cmath>

namespace
{
    constexpr float degreesToRadians = 0.017453292f;
    constexpr float halfPi = 1.5707964f;

    // A value that is not a number, or one so large that the radius
    // overflows, gives points with no place on the screen: the renderer must
    // never be handed them.
    bool hasOnlyFinitePoints (const juce::Path& path)
    {
        // Close elements add no new point, so they are skipped; one bad coordinate rejects the
        // whole path.
        for (juce::Path::Iterator it (path); it.next();)
            if (it.elementType != juce::Path::Iterator::closePath
                && ! (std::isfinite (it.x1) && std::isfinite (it.y1)))
                return false;

        return true;
    }
}

PatternView::PatternView()
    : font (VaristaneFonts::defaultFont()),
      value (0.0f)
{
}

PatternView::~PatternView() = default;

void PatternView::setValue (float newValue)
{
    const auto previous = value;
    value = newValue;

    // Written so that a NaN on either side counts as a change.
    if (! (newValue == previous))
        repaint();
}

juce::Path PatternView::drawPattern2Path (float centreX, float centreY, float radius, float pattern)
{
    juce::Path path;

    // There is one point per whole degree, and c equals sin t, so the pattern's axis is vertical.
    // For pattern 0.25, m is 0.5. At t = 90°, c = 1 and rho = -radius, which puts the point at
    // centreY - radius, the top, since y grows downwards. At t = 270°, c = -1 and rho = 0, the
    // null.
    for (int i = 0; i < 360; ++i)
    {
        const auto t = (float) i * degreesToRadians;
        const auto c = std::cos (t - halfPi);
        float rho;

        // Below 0.5 the main lobe points up: the negative radius mirrors the
        // curve through the centre.
        if (pattern < 0.5f)
        {
            const auto m = 2.0f * pattern;
            rho = -radius * std::abs (m * c + (1.0f - m));
        }
        else
        {
            // This mirrors the branch above. Pattern 0.5 gives m = 1 and rho = radius·|sin t|, the
            // figure-of-eight; pattern 1 gives m = 0 and a full circle.
            const auto m = 2.0f * (1.0f - pattern);
            rho = radius * std::abs (m * c + (1.0f - m));
        }

        const auto x = centreX + rho * std::cos (t);
        const auto y = centreY + rho * std::sin (t);

        if (i == 0)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }

    path.closeSubPath();
    return path;
}

void PatternView::paint (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState saveState (g);

    auto& lf = getLookAndFeel();
    // The font is rebuilt from the current look-and-feel on every paint and stored, so the next
    // call passes it as askedFor.
    font = VaristaneFonts::fromLookAndFeel (lf, font, 13.0f, true);
    g.setFont (font);

    const auto textColour = lf.findColour (juce::Label::textColourId);

    const auto w = getWidth();
    const auto h = getHeight();
    const auto side = juce::jmin (w, h);
    const auto ringSide = juce::jmax (0, side - 60);
    const auto cx = (float) (w / 2);
    const auto cy = (float) (h / 2);
    const auto outerRadius = 0.5f * (float) ringSide;

    // The square is the largest centred square, inset 30 px on every side. For a 400×300 view,
    // side is 300, ringSide 240 and outerRadius 120, and the square starts at (80, 30). The margin
    // holds the degree labels at outerRadius + 15.
    juce::Rectangle<float> ring ((float) (w / 2 - side / 2 + 30), (float) (h / 2 - side / 2 + 30),
                                 (float) ringSide, (float) ringSide);

    // This is 1.75 px inside the outer ring, so the 3 px stroke, which reaches 1.5 px outwards,
    // stays inside it.
    const auto curveRadius = outerRadius - 1.75f;
    const auto curve = drawPattern2Path (cx, cy, curveRadius, value);

    if (hasOnlyFinitePoints (curve))
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xfffefefc), cx, cy,
                                                 juce::Colour (0xffcee08d), cx + curveRadius, cy, true));
        g.fillPath (curve);
        g.setColour (juce::Colour (0xff9dc41c));
        g.strokePath (curve, juce::PathStrokeType (3.0f));
    }

    g.setColour (textColour);
    g.drawEllipse (ring, 1.0f);

    // Each reduction takes ringStep off every side. With ringSide 240, ringStep is 24, and the
    // diameters go 240, 192, 144, 96, 48.
    const auto ringStep = ((float) ringSide / 5.0f) * 0.5f;

    for (int i = 1; i <= 4; ++i)
    {
        ring = ring.reduced (ringStep);
        g.drawEllipse (ring, 1.0f);

        // The label sits on top of its ring, just right of the vertical spoke.
        const auto innerHeight = juce::jmax (0.0f, ring.getHeight() - 2.0f * ringStep);
        // With the numbers above and i = 1: innerHeight is 144 and offset is 72 + 36 = 108, so the
        // 12 px box spans y 42..54 and ends at the ring's top.
        const auto offset = (float) (0.5 * (double) innerHeight + (double) (ringStep + 12.0f));
        const juce::Rectangle<float> labelBox (cx + 2.0f, (float) (int) (cy - offset), 40.0f, 12.0f);
        g.drawText (juce::String (-5 * i) + "dB", labelBox, juce::Justification::centredLeft, true);
    }

    // One more step in leaves a diameter of 0; expanding by 2 gives the 4 px centre circle.
    g.drawEllipse (ring.reduced (ringStep).expanded (2.0f), 1.0f);

    const auto innerRadius = (float) ((double) ringStep * 0.8);
    const auto labelRadius = (double) outerRadius + 15.0;

    for (int k = 0; k < 24; ++k)
    {
        // k = 0 gives -90°, straight up. Since y grows downwards, angles run clockwise, so 90 is
        // on the right and 180 at the bottom. Spokes start at 0.8 of a ring step and come every
        // 15°; labels come on even k, every 30°.
        const auto theta = (float) (15 * k) * degreesToRadians - halfPi;
        const auto cosTheta = std::cos (theta);
        const auto sinTheta = std::sin (theta);
        g.drawLine (cx + innerRadius * cosTheta, cy + innerRadius * sinTheta,
                    cx + outerRadius * cosTheta, cy + outerRadius * sinTheta, 1.0f);

        if (k % 2 == 0)
        {
            // Nudged towards the rings at the top and bottom, where the text
            // would otherwise stand off from the circle.
            const auto labelX = (float) (labelRadius * (double) cosTheta);
            const auto labelY = (float) (labelRadius * (double) sinTheta);
            const auto boxX = (int) (cx + labelX) - 15;
            const auto boxY = (int) (cy + (labelY + 5.0f * std::cos (theta + halfPi))) - 6;
            g.drawText (juce::String (15 * k) + juce::String::charToString ((juce::juce_wchar) 0x00b0),
                        juce::Rectangle<float> ((float) boxX, (float) boxY, 30.0f, 12.0f),
                        juce::Justification::centred, true);
        }
    }
}
