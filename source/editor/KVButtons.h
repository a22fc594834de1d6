#pragma once

#include "KVControls.h"
#include "KVImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// A text button that is also a kit control (tag 4).
class KVTextButtonWithTag : public juce::TextButton,
                            public KVControlBase
{
public:
    KVTextButtonWithTag();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVTextButtonWithTag)
};

// A button drawn from an image strip: its looks (frames) stacked vertically,
// each frame the button's size. Frame f occupies (0, f * h, w, h) of the
// strip in scale-1 pixels.
class KVButton : public KVTextButtonWithTag
{
public:
    // The handle may be empty; initWithKVImage then supplies the strip later.
    explicit KVButton (std::shared_ptr<KVImage> stripImage);
    ~KVButton() override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    virtual void paintButtonInternal (juce::Graphics& g, bool over, bool down) = 0;

    // Sets the strip and its frame count and places the button at the
    // position, sized to one frame.
    void initWithKVImage (const juce::Point<int>& position, std::shared_ptr<KVImage> stripImage, int numFrames);

    // 0: one frame, 1: two, 2: four, 3: six, -1: a count the button cannot draw.
    int frameMode = 1;
    int numStates = 2;
    std::shared_ptr<KVImage> image;
    juce::String onText;
    juce::String text;
    std::shared_ptr<void> reservedHandle;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVButton)
};

// Picks the frame from the toggle, hover and pressed states, and draws an
// optional centred label over it.
class KVKickButton : public KVButton
{
public:
    explicit KVKickButton (std::shared_ptr<KVImage> stripImage);
    ~KVKickButton() override;

    void paintButtonInternal (juce::Graphics& g, bool over, bool down) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVKickButton)
};
