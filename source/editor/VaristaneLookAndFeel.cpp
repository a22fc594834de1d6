/*
 * Supplies the editor's drawing styles. VaristaneLookAndFeel loads a typeface from embedded binary
 * data and returns it for every font request. The pattern-slider and volume-fader classes inherit
 * this and replace only the slider drawing and the thumb size. The pattern slider builds its row
 * of patterns through PatternView::drawPattern2Path on its first draw and reuses that path
 * afterwards. VaristaneFonts picks the JUCE 8 FontOptions constructors or the older Font ones at
 * compile time.
 */
#include "VaristaneLookAndFeel.h"

#include "BinaryData.h"
#include "PatternView.h"

namespace
{
    // This is the same colour value as the plot's curve outline in PatternView.
    const juce::Colour accentGreen (0xff9dc41c);

    juce::PathStrokeType outlineStroke (float thickness)
    {
        // Mitered joins and butt caps keep the triangles' corners sharp.
        return juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    }
}

//==============================================================================
VaristaneLookAndFeel::VaristaneLookAndFeel()
{
    // The result can be null, and getTypefaceForFont checks for that.
    embeddedTypeface = juce::Typeface::createSystemTypefaceFor (BinaryData::HelveticaNowTextBold_ttf,
                                                                (size_t) BinaryData::HelveticaNowTextBold_ttfSize);
    setDefaultSansSerifTypeface (embeddedTypeface);
    // PatternView's text and rings, and the unlit toggle outline, read this colour.
    setColour (juce::Label::textColourId, juce::Colour (0xff606060));
}

VaristaneLookAndFeel::~VaristaneLookAndFeel() = default;

juce::Typeface::Ptr VaristaneLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Should the platform ever refuse the embedded font, the base class's
    // answer keeps all text drawable.
    if (embeddedTypeface == nullptr)
        return juce::LookAndFeel_V4::getTypefaceForFont (font);

    // The same face comes back whatever name or style the font asks for.
    return embeddedTypeface;
}

juce::Font VaristaneLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (15.0f, juce::Font::plain));
   #else
    return juce::Font (15.0f, juce::Font::plain);
   #endif
}

void VaristaneLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                             bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    juce::Graphics::ScopedSaveState saveState (g);

    // The triangle is inset 2 px on each side, and jmax keeps tiny buttons from going negative.
    // For a 13×8 step button, a = 9 and b = 4: the base runs from (2, 6) to (11, 6) and the apex
    // is at (6.5, 2).
    const auto a = juce::jmax (0, button.getWidth() - 4);
    const auto b = juce::jmax (0, button.getHeight() - 4);

    juce::Path triangle;
    triangle.startNewSubPath (2.0f, (float) (2 + b));
    triangle.lineTo ((float) (2 + a), (float) (2 + b));
    triangle.lineTo (2.0f + (float) a * 0.5f, 2.0f);
    triangle.closeSubPath();

    // Hover, press or the on state each light the button, filling it green. Otherwise only a grey
    // outline is drawn.
    const auto lit = shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown || button.getToggleState();

    g.setColour (lit ? accentGreen : findColour (juce::Label::textColourId));

    if (lit)
        g.fillPath (triangle);

    g.strokePath (triangle, outlineStroke (1.5f));
}

//==============================================================================
PatternSliderLookAndFeel::PatternSliderLookAndFeel()
    : numSteps (9)
{
}

PatternSliderLookAndFeel::~PatternSliderLookAndFeel() = default;

void PatternSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int, int, float, float, float,
                                                 juce::Slider::SliderStyle, juce::Slider& slider)
{
    // One vertical offset per step: the patterns run along the slider in a wave.
    static constexpr int patternOffsets[] = { 0, 3, 8, 5, 0, -5, -8, -3, 0 };
    static_assert (std::size (patternOffsets) == 9, "one offset per step");

    juce::Graphics::ScopedSaveState saveState (g);

    const auto width = slider.getWidth();
    const auto height = slider.getHeight();
    // This uses the slider's own size, not the geometry passed in. A 522 px slider gives step 58,
    // and the thumb is one step wide.
    const auto step = width / numSteps;

    g.setColour (juce::Colours::white);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 1.0f);

    // The path is built only on the first draw, from the size at that moment. With height 48 each
    // pattern has radius 18, and step i draws pattern i/8 centred at x = 29, 87, and so on.
    if (patternsPath.isEmpty())
    {
        const auto halfH = (float) (height * 0.5);
        const auto halfStep = (float) step * 0.5f;
        const auto radius = 0.75f * halfH;
        const auto count = juce::jmin (numSteps, (int) std::size (patternOffsets));

        for (int i = 0; i < count; ++i)
        {
            const auto centreX = (float) (i * step) + halfStep;
            const auto centreY = (float) patternOffsets[i] + halfH;
            const auto pattern = (float) i / (float) (numSteps - 1);
            patternsPath.addPath (PatternView::drawPattern2Path (centreX, centreY, radius, pattern));
        }
    }

    g.setColour (accentGreen);
    g.strokePath (patternsPath, outlineStroke (2.0f));

    const auto value = slider.getValue();
    const auto halfThumb = step * 0.5;
    const auto lo = (float) (0.0 + halfThumb);
    const auto hi = (float) (width - halfThumb);
    const auto span = hi - lo;
    // The slider value serves directly as the proportion, so 0 puts the thumb's centre at lo and 1
    // at hi. With width 522: lo is 29 and span 464, so value 0.125 gives centre 87 and thumbX 58,
    // covering exactly the second pattern's cell.
    const auto thumbX = (int) (value * (double) span + (double) lo) - step / 2;

    juce::ColourGradient thumbGradient (juce::Colour (0x269dc41c), (float) thumbX, 0.0f,
                                        juce::Colour (0x269dc41c), (float) (thumbX + step), 0.0f, false);
    // The middle stop is more opaque than the edges, so the thumb looks brightest at its centre.
    thumbGradient.addColour (0.5, juce::Colour (0x809dc41c));
    g.setGradientFill (thumbGradient);
    g.fillRect (thumbX, 0, step, height);

    g.setColour (accentGreen);
    g.drawRect (juce::Rectangle<float> ((float) thumbX, 0.0f, (float) step, (float) height), 3.0f);
}

int PatternSliderLookAndFeel::getSliderThumbRadius (juce::Slider& slider)
{
    // Half a step is the same inset that drawLinearSlider uses for lo and hi.
    return (slider.getWidth() / numSteps) / 2;
}

//==============================================================================
VolumeSliderLookAndFeel::VolumeSliderLookAndFeel()
    : thumbSize (16)
{
}

VolumeSliderLookAndFeel::~VolumeSliderLookAndFeel() = default;

void VolumeSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int, int, int, int, float, float, float,
                                                juce::Slider::SliderStyle, juce::Slider& slider)
{
    juce::Graphics::ScopedSaveState saveState (g);

    const auto height = slider.getHeight();
    const auto minimum = slider.getMinimum();
    const auto maximum = slider.getMaximum();

    // An empty range has no proportion: the thumb then rests at the bottom.
    const auto proportion = maximum > minimum ? (slider.getValue() - minimum) / (maximum - minimum) : 0.0;

    const auto halfThumb = thumbSize * 0.5;
    const auto lo = (float) (0.0 + halfThumb);
    const auto hi = (float) (height - halfThumb);
    // Proportion 0 lands on hi, the bottom, and 1 on lo, the top. With height 213, lo is 8 and hi
    // 205; proportion 0.5 gives 106.5, cut to 106.
    const auto thumbY = (int) ((double) (lo - hi) * proportion + (double) hi);

    g.setColour (juce::Colours::white);
    // The bars cover x 13..37 and 71..95, over the meter wells that the editor places at 16..34
    // and 74..92.
    g.fillRect (13, thumbY - 1, 24, 2);
    g.fillRect (71, thumbY - 1, 24, 2);

    g.setColour (juce::Colour (0xff646464));

    const auto y = (float) thumbY;
    juce::Path left;
    // Each triangle's tip points inwards at its bar: the left one at x 11, the right one at x 97.
    left.startNewSubPath (11.0f, y);
    left.lineTo (4.0f, y - 6.0f);
    left.lineTo (4.0f, y + 6.0f);
    left.closeSubPath();

    juce::Path right;
    right.startNewSubPath (97.0f, y);
    right.lineTo (104.0f, y - 6.0f);
    right.lineTo (104.0f, y + 6.0f);
    right.closeSubPath();

    for (auto* triangle : { &left, &right })
    {
        // The triangles are stroked and then filled in the same grey, so the 1.5 px outline makes
        // them slightly larger.
        g.strokePath (*triangle, outlineStroke (1.5f));
        g.fillPath (*triangle);
    }
}

int VolumeSliderLookAndFeel::getSliderThumbRadius (juce::Slider&)
{
    return thumbSize / 2;
}

//==============================================================================
juce::Font VaristaneFonts::defaultFont()
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions());
   #else
    return juce::Font();
   #endif
}

juce::Font VaristaneFonts::fromLookAndFeel (juce::LookAndFeel& lookAndFeel, const juce::Font& askedFor,
                                            float height, bool bold)
{
    // With VaristaneLookAndFeel this is the embedded face, or the base class's answer if that face
    // failed to load.
    const auto typeface = lookAndFeel.getTypefaceForFont (askedFor);

    // A look-and-feel that hands out no typeface gets the default font: a font
    // cannot be built on a null typeface.
    if (typeface == nullptr)
    {
       #if JUCE_MAJOR_VERSION >= 8
        return juce::Font (juce::FontOptions (height, bold ? juce::Font::bold : juce::Font::plain));
       #else
        return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
       #endif
    }

   #if JUCE_MAJOR_VERSION >= 8
    juce::Font font (juce::FontOptions (typeface).withHeight (height));
   #else
    auto font = juce::Font (typeface).withHeight (height);
   #endif

    return bold ? font.boldened() : font;
}
