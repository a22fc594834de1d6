/*
 * Buttons that draw one frame of a vertical image strip, chosen from their state. KVButton holds
 * the strip and its frame count and sizes itself to one frame; KVKickButton maps toggle, hover and
 * press to a frame index, draws that frame from a drawable or a multi-resolution picture, then
 * draws the label.
 */
#include "KVButtons.h"

#include "KVComponents.h"

#include <utility>

KVTextButtonWithTag::KVTextButtonWithTag()
    : juce::TextButton (juce::String(), juce::String())
{
    tag = 4;
}

//==============================================================================
KVButton::KVButton (std::shared_ptr<KVImage> stripImage)
    : image (stripImage)
{
    // Starts as a two-frame strip at the origin; callers with other layouts call initWithKVImage
    // again.
    initWithKVImage ({ 0, 0 }, std::move (stripImage), 2);
}

KVButton::~KVButton() = default;

void KVButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    paintButtonInternal (g, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
}

void KVButton::initWithKVImage (const juce::Point<int>& position, std::shared_ptr<KVImage> stripImage, int numFrames)
{
    numStates = numFrames;
    image = std::move (stripImage);

    // Other counts give -1, for which paintButtonInternal draws nothing, though the bounds below
    // are still set.
    switch (numStates)
    {
        case 1:  frameMode = 0; break;
        case 2:  frameMode = 1; break;
        case 4:  frameMode = 2; break;
        case 6:  frameMode = 3; break;
        default: frameMode = -1; break;
    }

    // Without at least one frame there is no frame height to size to.
    if (image == nullptr || numStates < 1)
        return;

    if (image->isDrawable != 0)
    {
        auto* composite = dynamic_cast<juce::DrawableComposite*> (image->drawable.get());

        if (composite == nullptr)
            return;

        const auto area = composite->getContentArea();
        setBounds (position.x, position.y,
                   (int) area.getWidth(),
                   (int) (area.getHeight() / (float) numStates));
        return;
    }

    const auto baseSize = image->mrImage != nullptr ? image->mrImage->getBaseSize()
                                                    : juce::Point<int>();
    // For example, a 60 by 120 picture with 4 frames gives a 60 by 30 button; without a picture
    // the size is 0 by 0.
    setBounds (position.x, position.y, baseSize.x, baseSize.y / numStates);
}

//==============================================================================
KVKickButton::KVKickButton (std::shared_ptr<KVImage> stripImage)
    : KVButton (std::move (stripImage))
{
}

KVKickButton::~KVKickButton() = default;

void KVKickButton::paintButtonInternal (juce::Graphics& g, bool over, bool down)
{
    // Pressing counts as on, so the pressed look and the on label show before the toggle changes.
    bool on = getToggleState() || down;
    int frame = 0;
    juce::String label;

    switch (frameMode)
    {
        case 3:
            // Six frames: off gives 0 or 1 by hover; on gives 3 plus hover plus press, so toggled,
            // hovered and pressed is frame 5.
            frame = (int) over + (int) down + 3 * (int) on;
            label = on ? onText : text;
            break;

        case 2:
            frame = (int) over + 2 * (int) on;
            label = text;
            break;

        case 1:
            frame = on ? 1 : 0;
            label = on ? onText : text;
            break;

        case 0:
            frame = 0;
            on = false;
            label = text;
            break;

        default:
            return;
    }

    const auto w = getWidth();
    const auto h = getHeight();

    // Without a strip only the label is drawn; a strip whose picture is missing draws nothing at
    // all.
    if (image != nullptr)
    {
        if (image->isDrawable != 0)
        {
            if (image->drawable == nullptr)
                return;

            // The button's bounds cut the strip down to the frame.
            image->drawable->draw (g, 1.0f, juce::AffineTransform::translation (0.0f, (float) -(frame * h)));
        }
        else
        {
            if (image->mrImage == nullptr)
                return;

            // Frame f is read from (0, f * h) of the strip in scale-1 pixels, so frame 3 of a
            // 30-pixel-high button starts at y = 90.
            KVPaintHelper::paintMRImageWithScaleFactor (g, image->mrImage, { 0, 0, w, h }, { 0, frame * h, w, h });
        }
    }

    if (label.isEmpty())
        return;

    g.setColour (findColour (on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId));
    g.setFont (getLookAndFeel().getTextButtonFont (*this, h));
    g.drawText (label, juce::Rectangle<float> (0.0f, 0.0f, (float) w, (float) h),
                juce::Justification::centred, true);
}
