/*
 * Checks KVKickButton's sizing, frame choice and label drawing by painting it off screen and
 * reading pixels back. StripFixture builds a strip at scales 1 and 2 whose frames are solid
 * colours that encode both frame index and scale, so frameShown can recover from one centre pixel
 * which frame, and which scale's image, was drawn. InfoButtonFixture uses the embedded info button
 * picture instead. paintButton calls paintButtonInternal with chosen hover and press flags, while
 * some tests go through the mouse handlers and paintEntireComponent so that JUCE's own button
 * state picks the frame.
 */
#include <gtest/gtest.h>

#include "KVButtons.h"
#include "KitTestHelpers.h"
#include "MRImagesContainer.h"
#include "MouseEvents.h"
#include "RenderHelpers.h"

#include <memory>

namespace
{
    // Size of one frame at scale 1; the scale 2 strip doubles both sides, so its frames are 44 x
    // 38.
    constexpr int frameWidth = 22;
    constexpr int frameHeight = 19;

    // Red encodes the scale (30 or 60), green the frame (frame 0 gives 20, frame 7 gives 230, the
    // last that fits in a byte), blue is fixed, so every (frame, scale) pair below 8 frames is a
    // distinct opaque colour.
    juce::Colour frameColour (int frame, int scale)
    {
        return juce::Colour ((juce::uint8) (30 * scale), (juce::uint8) (20 + 30 * frame), (juce::uint8) 99);
    }

    // The frame a canvas shows, or -1 when it shows none.
    int frameShown (const juce::Image& canvas, int scale)
    {
        // The centre is (11, 9) for a 22 x 19 canvas and (22, 19) at scale 2, well inside the
        // frame, away from any edge blending.
        const auto c = canvas.getPixelAt (canvas.getWidth() / 2, canvas.getHeight() / 2);

        for (int f = 0; f < 8; ++f)
            if (c == frameColour (f, scale))
                return f;

        // Also returned for a transparent pixel or a colour from the wrong scale's image, so
        // drawing the other scale fails the test.
        return -1;
    }

    // A strip of numFrames 22 x 19 frames, stored at scales 1 and 2.
    struct StripFixture
    {
        // Frames are stacked vertically, which is why the button's height is the strip height
        // divided by its state count.
        explicit StripFixture (int numFrames)
        {
            auto one = kittest::makeStrip (frameWidth, frameHeight, numFrames, [] (int f) { return frameColour (f, 1); });
            auto two = kittest::makeStrip (frameWidth * 2, frameHeight * 2, numFrames, [] (int f) { return frameColour (f, 2); });
            image.addImageForScale (1.0f, one);
            image.addImageForScale (2.0f, two);

            handle = std::make_shared<KVImage>();
            // The handle points into this fixture's own image, so the fixture has to outlive any
            // button holding the handle; the tests declare it before the button for that reason.
            handle->mrImage = &image;
        }

        MRImage image;
        std::shared_ptr<KVImage> handle;
    };

    // The product's info button: the embedded 22 x 38 strip of two frames.
    struct InfoButtonFixture
    {
        // The embedded strip is 22 x 38, so with two states the button comes out 22 x 19 at (511,
        // 18).
        InfoButtonFixture()
        {
            container.initFromBinaryData();
            handle->mrImage = container.getMRImage ("info_button_png");
            button.initWithKVImage ({ 511, 18 }, handle, 2);
        }

        MRImagesContainer container;
        std::shared_ptr<KVImage> handle = std::make_shared<KVImage>();
        KVKickButton button { {} };
    };

    // The canvas is the button's size times the scale in pixels, e.g. 44 x 38 at scale 2.
    juce::Image paintButton (KVButton& button, bool over, bool down, float scale = 1.0f)
    {
        return kittest::renderAtScale (button.getWidth(), button.getHeight(), scale,
                                       [&] (juce::Graphics& g) { button.paintButtonInternal (g, over, down); });
    }

    // True only when every pixel is fully transparent; used to check that nothing, not even a
    // label, was drawn.
    bool isBlank (const juce::Image& canvas)
    {
        for (int y = 0; y < canvas.getHeight(); ++y)
            for (int x = 0; x < canvas.getWidth(); ++x)
                if (! kittest::isTransparent (canvas.getPixelAt (x, y)))
                    return false;

        return true;
    }
}

//==============================================================================
TEST (KVKickButton, StartsAsATwoFrameTaggedControlOfNoSize)
{
    // Before initWithKVImage the button already claims two states in frame mode 1, with tag 4 and
    // empty bounds, name and tooltip.
    KVKickButton button ({});

    EXPECT_EQ (button.tag, 4);
    EXPECT_EQ (button.frameMode, 1);
    EXPECT_EQ (button.numStates, 2);
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int>());
    EXPECT_TRUE (button.getName().isEmpty());
    EXPECT_TRUE (button.getTooltip().isEmpty());
}

TEST (KVKickButton, SizesItselfToOneFrameOfItsStrip)
{
    // Frame mode follows the state count: 1 state gives 0, 2 give 1, 4 give 2, 6 give 3, and any
    // other count gives -1. The height is the strip height over numStates, truncated: 2 frames of
    // 19 told 3 states give 38 / 3 = 12, 6 frames told 5 give 114 / 5 = 22.
    struct Case
    {
        int stripFrames;     // frames drawn into the strip
        int numStates;       // frames the button is told about
        int frameMode;
        juce::Rectangle<int> bounds;
    };

    const Case cases[] = {
        { 2, 2, 1, { 511, 18, 22, 19 } },
        { 2, 3, -1, { 511, 18, 22, 12 } },
        { 1, 1, 0, { 511, 18, 22, 19 } },
        { 4, 4, 2, { 511, 18, 22, 19 } },
        { 6, 6, 3, { 511, 18, 22, 19 } },
        { 6, 5, -1, { 511, 18, 22, 22 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.numStates);
        StripFixture strip (c.stripFrames);
        KVKickButton button ({});
        button.initWithKVImage ({ 511, 18 }, strip.handle, c.numStates);

        EXPECT_EQ (button.frameMode, c.frameMode);
        EXPECT_EQ (button.numStates, c.numStates);
        EXPECT_EQ (button.getBounds(), c.bounds);
        // The button keeps the very handle it was given, not a copy.
        EXPECT_EQ (button.image, strip.handle);
    }
}

TEST (KVKickButton, MissingPicturesLeaveItUnsizedOrInPlace)
{
    // Odd starting bounds, so any resize or move shows up.
    KVKickButton button ({});
    button.setBounds (1, 2, 3, 4);

    // Empty handle, or no frames at all: bounds stay.
    button.initWithKVImage ({ 511, 18 }, {}, 2);
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (1, 2, 3, 4));

    StripFixture strip (2);
    button.initWithKVImage ({ 511, 18 }, strip.handle, 0);
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (1, 2, 3, 4));
    // Zero states both leave the bounds alone and mark the frame mode as undrawable.
    EXPECT_EQ (button.frameMode, -1);

    // A drawable that is missing or no composite: bounds stay.
    auto drawableHandle = std::make_shared<KVImage>();
    drawableHandle->isDrawable = 1;
    button.initWithKVImage ({ 511, 18 }, drawableHandle, 2);
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (1, 2, 3, 4));

    // A drawable that is not a DrawableComposite counts as missing.
    drawableHandle->drawable = std::make_shared<juce::DrawableRectangle>();
    button.initWithKVImage ({ 511, 18 }, drawableHandle, 2);
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (1, 2, 3, 4));

    // A bitmap handle without an MRImage: placed, with no size.
    auto bitmapHandle = std::make_shared<KVImage>();
    // Here the button moves to its position but takes no size, and paints nothing even when
    // hovered and pressed.
    button.initWithKVImage ({ 511, 18 }, bitmapHandle, 2);
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (511, 18, 0, 0));
    EXPECT_TRUE (isBlank (paintButton (button, true, true)));
}

TEST (KVKickButton, PicksTheFrameFromToggleHoverAndPress)
{
    struct Case
    {
        int frames;
        bool toggled, over, down;
        int expectedFrame;
    };

    // Six frames: idle 0, hover 1, toggled 3, toggled and hovered 4, pressed 4, pressed and
    // hovered 5. Four frames: idle 0, hover 1, toggled or pressed 2, toggled and hovered 3. Two
    // frames ignore hover, and toggled or pressed gives 1. One frame always shows 0.
    const Case cases[] = {
        { 6, false, false, false, 0 }, { 6, false, true, false, 1 }, { 6, true, false, false, 3 },
        { 6, true, true, false, 4 },   { 6, false, false, true, 4 }, { 6, false, true, true, 5 },
        { 4, false, false, false, 0 }, { 4, false, true, false, 1 }, { 4, true, false, false, 2 },
        { 4, true, true, false, 3 },   { 4, false, false, true, 2 },
        { 2, false, false, false, 0 }, { 2, false, true, false, 0 }, { 2, true, false, false, 1 },
        { 2, false, false, true, 1 },  { 2, false, true, true, 1 },
        { 1, false, false, false, 0 }, { 1, true, true, true, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.frames << " frames, toggled " << c.toggled
                                         << ", over " << c.over << ", down " << c.down);
        StripFixture strip (c.frames);
        KVKickButton button ({});
        button.initWithKVImage ({ 0, 0 }, strip.handle, c.frames);
        button.setToggleState (c.toggled, juce::dontSendNotification);

        // Painting at both scales checks that the image for the target scale is used, since
        // frameShown only accepts that scale's colours.
        for (auto scale : { 1, 2 })
            EXPECT_EQ (frameShown (paintButton (button, c.over, c.down, (float) scale), scale), c.expectedFrame)
                << "scale " << scale;
    }
}

TEST (KVKickButton, ComponentPaintShowsTheFrameOfTheMouseState)
{
    // Through JUCE's own paint path: the mouse handlers set the button state
    // and Button::paint hands over (highlighted, down) to paintButton.
    enum class Mouse { away, over, pressed };

    struct Case
    {
        int frames;
        Mouse mouse;
        int expectedFrame;
    };

    // A press through the mouse leaves the button hovered too, so six frames give 5 and four
    // frames give 3, as in the direct pressed and hovered cases.
    const Case cases[] = {
        { 2, Mouse::away, 0 }, { 2, Mouse::over, 0 }, { 2, Mouse::pressed, 1 },
        { 6, Mouse::away, 0 }, { 6, Mouse::over, 1 }, { 6, Mouse::pressed, 5 },
        { 4, Mouse::over, 1 }, { 4, Mouse::pressed, 3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.frames << " frames, mouse " << (int) c.mouse);
        StripFixture strip (c.frames);
        KVKickButton button ({});
        button.initWithKVImage ({ 0, 0 }, strip.handle, c.frames);
        button.setVisible (true);   // a hidden button ignores the mouse
        juce::Component& mouseTarget = button;   // Button's handlers are protected

        // (11, 9) is the centre of a 22 x 19 button.
        const auto centre = TestMouse::at (button, 11.0f, 9.0f, false);

        if (c.mouse != Mouse::away)
            mouseTarget.mouseEnter (centre);

        if (c.mouse == Mouse::pressed)
            mouseTarget.mouseDown (TestMouse::at (button, 11.0f, 9.0f, true));

        for (auto scale : { 1, 2 })
        {
            const auto canvas = kittest::renderAtScale (button.getWidth(), button.getHeight(), (float) scale,
                                                        [&] (juce::Graphics& g) { button.paintEntireComponent (g, false); });
            EXPECT_EQ (frameShown (canvas, scale), c.expectedFrame) << "scale " << scale;
        }
    }
}

// A two-frame button ignores hover, so the hovered info button must match the strip's top frame
// pixel for pixel.
TEST (KVKickButton, HoveredInfoButtonShowsItsIdleFrame)
{
    InfoButtonFixture info;
    auto& button = info.button;
    ASSERT_NE (info.handle->mrImage, nullptr);

    button.setVisible (true);
    static_cast<juce::Component&> (button).mouseEnter (TestMouse::at (button, 11.0f, 9.0f, false));
    ASSERT_TRUE (button.isOver());

    for (auto scale : { 1, 2 })
    {
        SCOPED_TRACE (scale);
        auto stripScale = (float) scale;
        const auto strip = info.handle->mrImage->getImageForScale (stripScale);
        // Frame rectangles are in the strip's own pixels, so at scale 2 the pressed frame starts
        // at y = 38.
        const auto idle = strip.getClippedImage ({ 0, 0, 22 * scale, 19 * scale });
        const auto pressed = strip.getClippedImage ({ 0, 19 * scale, 22 * scale, 19 * scale });
        // The two frames must differ, or a wrong frame choice would still pass.
        ASSERT_FALSE (EditorTestHelpers::samePixels (idle, pressed));

        const auto canvas = kittest::renderAtScale (22, 19, (float) scale,
                                                    [&] (juce::Graphics& g) { button.paintEntireComponent (g, false); });
        EXPECT_TRUE (EditorTestHelpers::samePixels (canvas, idle));
    }
}

TEST (KVKickButton, AFrameCountItCannotDrawDrawsNothing)
{
    // Three states give frame mode -1.
    StripFixture strip (3);
    KVKickButton button ({});
    button.initWithKVImage ({ 0, 0 }, strip.handle, 3);
    // Even with a label set, nothing is drawn in that mode.
    button.text = "label";

    EXPECT_TRUE (isBlank (paintButton (button, false, false)));
    EXPECT_TRUE (isBlank (paintButton (button, true, true)));
}

TEST (KVKickButton, InfoButtonReadsItsPressedFrameFromTheDenseStrip)
{
    InfoButtonFixture info;
    auto& button = info.button;
    ASSERT_NE (info.handle->mrImage, nullptr);
    ASSERT_EQ (button.getBounds(), juce::Rectangle<int> (511, 18, 22, 19));

    auto scale = 2.0f;
    const auto dense = info.handle->mrImage->getImageForScale (scale);
    // The second 44 x 38 frame of the scale 2 strip, the one a pressed two-state button shows.
    const auto expected = dense.getClippedImage ({ 0, 38, 44, 38 });

    const auto canvas = paintButton (button, false, true, 2.0f);
    ASSERT_EQ (canvas.getBounds(), expected.getBounds());

    // ASSERT stops at the first mismatching pixel and reports its position.
    for (int y = 0; y < canvas.getHeight(); ++y)
        for (int x = 0; x < canvas.getWidth(); ++x)
            ASSERT_EQ (canvas.getPixelAt (x, y), expected.getPixelAt (x, y)) << x << "," << y;
}

TEST (KVKickButton, DrawsADrawableStripThroughItsFrame)
{
    auto composite = std::make_shared<juce::DrawableComposite>();

    // Two 22 x 19 rectangles stacked vertically, each filled with its scale 1 frame colour.
    for (int f = 0; f < 2; ++f)
    {
        auto frame = std::make_unique<juce::DrawableRectangle>();
        frame->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, (float) (f * frameHeight),
                                                                                 (float) frameWidth, (float) frameHeight)));
        frame->setFill (frameColour (f, 1));
        composite->addAndMakeVisible (frame.release());   // the composite deletes its children
    }

    // The content area sets the strip's extent, so 38 / 2 gives the 19 pixel frame height checked
    // below.
    composite->setContentArea ({ 0.0f, 0.0f, (float) frameWidth, (float) (2 * frameHeight) });

    auto handle = std::make_shared<KVImage>();
    handle->isDrawable = 1;
    handle->drawable = composite;

    KVKickButton button ({});
    button.initWithKVImage ({ 5, 6 }, handle, 2);
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (5, 6, 22, 19));

    EXPECT_EQ (frameShown (paintButton (button, false, false), 1), 0);
    EXPECT_EQ (frameShown (paintButton (button, false, true), 1), 1);
}

TEST (KVKickButton, LabelFollowsTheLayoutAndTheOnState)
{
    // expectedLabel is the text that should appear; onColour says whether the on colour, red, or
    // the off colour, blue, should be used.
    struct Case
    {
        int frames;
        bool toggled, down;
        juce::String expectedLabel;   // empty: nothing drawn
        bool onColour;
    };

    // Only two and six frames switch text with state; four frames keep "OFF" but switch colour;
    // one frame stays off.
    const Case cases[] = {
        { 2, false, true, "ON", true },     // pressed counts as on
        { 2, false, false, "OFF", false },
        { 1, true, false, "OFF", false },   // one frame: never on
        { 4, true, false, "OFF", true },    // four frames: always text, coloured by state
        { 6, true, false, "ON", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.frames << " frames, toggled " << c.toggled << ", down " << c.down);

        // An empty handle draws only the label, so the colours can be read off.
        KVKickButton button ({});
        // An empty handle leaves the bounds unset, hence setSize afterwards, but the state count
        // still picks the label layout.
        button.initWithKVImage ({ 0, 0 }, {}, c.frames);
        button.setSize (60, 20);
        button.onText = "ON";
        button.text = "OFF";
        button.setColour (juce::TextButton::textColourOnId, juce::Colours::red);
        button.setColour (juce::TextButton::textColourOffId, juce::Colours::blue);
        button.setToggleState (c.toggled, juce::dontSendNotification);

        const auto canvas = paintButton (button, false, c.down);

        // Edge pixels are blended by antialiasing, so the most opaque pixel is taken as the text
        // colour and compared with its alpha restored.
        juce::Colour strongest;

        for (int y = 0; y < canvas.getHeight(); ++y)
            for (int x = 0; x < canvas.getWidth(); ++x)
                if (canvas.getPixelAt (x, y).getAlpha() > strongest.getAlpha())
                    strongest = canvas.getPixelAt (x, y);

        ASSERT_GT (strongest.getAlpha(), 128);
        EXPECT_EQ (strongest.withAlpha (1.0f), c.onColour ? juce::Colour (juce::Colours::red) : juce::Colour (juce::Colours::blue));

        // Which text: "OFF" is wider than "ON".
        int right = 0;

        for (int y = 0; y < canvas.getHeight(); ++y)
            for (int x = 0; x < canvas.getWidth(); ++x)
                if (canvas.getPixelAt (x, y).getAlpha() > 0)
                    right = juce::jmax (right, x);

        // The font is asked for at the button's height of 20, as the look and feel would for
        // drawing.
        juce::Font font (button.getLookAndFeel().getTextButtonFont (button, 20));
        const auto expectedRight = (60 + font.getStringWidth (c.expectedLabel)) / 2;
        EXPECT_NEAR (right, expectedRight, 2);
    }
}
