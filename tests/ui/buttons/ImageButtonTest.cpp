/*
 * Checks image buttons against artwork made in memory, so that each expected colour and size
 * follows from known pixels. Helpers build a two-coloured PNG or a strip of grey frames, hand it
 * to a button, and then send mouse events or paint the button into an image. The first tests cover
 * how a PNG is split and scaled, and later ones add clicks, tooltips, hit areas, labels and check
 * boxes. The animation tests replace the button's clock, so frames advance by set times instead of
 * real waiting.
 */
#include "ui/buttons/AnimatedImageButton.h"
#include "ui/buttons/ImageButtonImages.h"
#include "ui/buttons/LabeledImageButtons.h"

#include "ui/InterfaceConstants.h"
#include "ui/support/LookFixture.h"

namespace
{
using namespace ui_test;
using namespace sonorell;

/** PNG bytes of an opaque image of width x height: the upper half red, the lower half blue. */
juce::MemoryBlock makePng (int width, int height)
{
    // A software image keeps its pixels in plain memory, independent of the platform's native
    // image type.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setColour (juce::Colours::red);
    g.fillRect (0, 0, width, height / 2);
    g.setColour (juce::Colours::blue);
    // With an odd height the blue part gets the extra row: 85 rows give 42 red and 43 blue.
    g.fillRect (0, height / 2, width, height - height / 2);

    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

/** A strip of numFrames frames of 8 x 8 pixels, frame i filled with grey level 10 * i. */
std::unique_ptr<quorix::ImageFrameSet> makeStrip (int numFrames)
{
    // At least one row is kept because an image of height 0 cannot be encoded. For zero frames the
    // strip is thus 8 x 1, and only the count passed below says that it is empty.
    juce::Image image (juce::Image::ARGB, 8, juce::jmax (1, 8 * numFrames), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    for (int i = 0; i < numFrames; ++i)
    {
        // The level lets a test read the frame number from a pixel: frame 7 has 70. This works up
        // to frame 25 (250); longer strips run into white and serve the interval checks alone.
        g.setColour (juce::Colour::greyLevel ((float)(10 * i) / 255.0f));
        g.fillRect (0, 8 * i, 8, 8);
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return quorix::createImageFrameSet (out.getData(), (int)out.getDataSize(), numFrames);
}

// Builds a single click without modifier keys or dragging. Press position and time equal those of
// the event, so a release made with it looks like an instant click on the spot.
juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1,
                             false);
}

/** Simulated mouse events, sent as JUCE sends them: through the component. */
void press (juce::Component& component, juce::Point<float> position)
{
    component.mouseDown (makeMouseEvent (component, position));
}

// juce::Button declares its mouse handlers protected, so they are called through the public ones
// of Component. This bypasses JUCE's search for the component under the pointer: hitTest is not
// consulted, and tests of hit areas have to call it themselves.
void release (juce::Component& component, juce::Point<float> position)
{
    component.mouseUp (makeMouseEvent (component, position));
}

// Counts clicks as a listener. It must be removed from a button that outlives it, since the button
// keeps only a pointer.
struct ClickCounter : juce::Button::Listener
{
    void buttonClicked (juce::Button*) override { ++clicks; }
    int clicks = 0;
};

//==============================================================================
struct ArtworkCase
{
    const char* what;
    int pngWidth, pngHeight;
    int buttonWidth, buttonHeight;
    // Heights in image pixels, while the button sizes above are in logical units, half as large.
    int normalHeight, pressedHeight;
};

// Lets googletest name the failing row; without it the struct would be printed as raw bytes.
std::ostream& operator<< (std::ostream& out, const ArtworkCase& c) { return out << c.what; }

class ArtworkTest : public LookFixture, public testing::WithParamInterface<ArtworkCase>
{
};

// Gives the button a position but no size, so the size checked below can only come from the
// artwork.
TEST_P (ArtworkTest, UpperHalfIsNormalLowerHalfIsPressed)
{
    const auto& c = GetParam();
    juce::ImageButton button;
    button.setTopLeftPosition (7, 9);
    const auto png = makePng (c.pngWidth, c.pngHeight);
    setImageButtonImagesFromPng (button, png.getData(), (int)png.getSize());

    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (7, 9, c.buttonWidth, c.buttonHeight));
    EXPECT_EQ (button.getNormalImage().getHeight(), c.normalHeight);
    EXPECT_EQ (button.getDownImage().getHeight(), c.pressedHeight);
    // The button may have no separate mouse-over image: it is either missing or the same as the
    // normal one.
    EXPECT_FALSE (button.getOverImage().isValid() && button.getOverImage() != button.getNormalImage());
    if (c.normalHeight > 0)
    {
        EXPECT_EQ (button.getNormalImage().getPixelAt (0, 0), juce::Colours::red);
        // The last row is read because it is blue however an odd height is divided; the first row
        // of the normal image is likewise certain to be red.
        EXPECT_EQ (button.getDownImage().getPixelAt (0, c.pressedHeight - 1), juce::Colours::blue);
    }
}

// 64 x 128 gives two halves of 64 x 64, shown at 32 x 32. A height of 85 is halved to 42, dropping
// the remainder, and shown 21 high.
INSTANTIATE_TEST_SUITE_P (Pngs, ArtworkTest,
                          testing::Values (ArtworkCase{"64 x 128", 64, 128, 32, 32, 64, 64},
                                           ArtworkCase{"odd height 85", 30, 85, 15, 21, 42, 42}));

TEST_F (LookFixture, ArtworkThatDoesNotDecodeGivesAnEmptyButton)
{
    juce::ImageButton button;
    button.setBounds (3, 4, 50, 50);
    // Begins with the PNG signature but holds no picture, so data that merely looks like a PNG is
    // covered too.
    const char garbage[] = "\x89PNG\r\n\x1a\n this is not a picture";
    setImageButtonImagesFromPng (button, garbage, (int)sizeof (garbage));
    // The position stays and the old size of 50 x 50 is dropped, leaving nothing to see or click.
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (3, 4, 0, 0));
    EXPECT_FALSE (button.getNormalImage().isValid());
}

//==============================================================================
class ImageButtonTest : public LookFixture
{
protected:
    // The height covers both states: 40 x 40 gives images of 40 x 20 pixels, drawn at 20 x 10.
    void giveImages (juce::ImageButton& button, int width = 40, int height = 40)
    {
        const auto png = makePng (width, height);
        setImageButtonImagesFromPng (button, png.getData(), (int)png.getSize());
    }
};

TEST_F (ImageButtonTest, FiresOnMouseDownAndNotAgainOnRelease)
{
    CustomizedImageButton button ("tool");
    giveImages (button);
    // Components start out invisible, and a juce::Button does not react to a press until it is
    // visible.
    button.setVisible (true);
    ClickCounter counter;
    button.addListener (&counter);

    press (button, {5.0f, 5.0f});
    EXPECT_EQ (counter.clicks, 1);
    release (button, {5.0f, 5.0f});
    EXPECT_EQ (counter.clicks, 1);
    // The counter is declared after the button and so destroyed first; it has to be unregistered
    // before that.
    button.removeListener (&counter);
}

TEST_F (ImageButtonTest, TooltipsFollowTheToggleState)
{
    CustomizedImageButton button ("switch");
    button.setTooltip ("Own tooltip");
    EXPECT_EQ (button.getTooltip(), "Own tooltip"); // no state tooltips: the button's own

    // The first text is for the state toggled on, the second for off; each names what a click
    // would do next.
    button.setToggleStateTooltips ("Switch off", "Switch on");
    EXPECT_EQ (button.getTooltip(), "Switch on");
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (button.getTooltip(), "Switch off");

    // The button is still toggled on, so the empty first text applies and the button's own tooltip
    // takes its place.
    button.setToggleStateTooltips ("", "Switch on");
    EXPECT_EQ (button.getTooltip(), "Own tooltip");
}

TEST_F (ImageButtonTest, HitsOnlyItsImageAndNothingWithoutOne)
{
    CustomizedImageButton none ("none");
    none.setSize (20, 20);
    EXPECT_FALSE (none.hitTest (1, 1));

    CustomizedImageButton button ("tool");
    giveImages (button, 40, 40); // drawn 20 x 10, hit in its 40 x 20 pixel size
    // Larger than the image in both directions, so the misses at x = 40 and y = 20 come from the
    // image's edge and not from the button's.
    button.setSize (60, 30);
    EXPECT_TRUE (button.hitTest (0, 0));
    EXPECT_TRUE (button.hitTest (39, 19));
    EXPECT_FALSE (button.hitTest (40, 5));
    EXPECT_FALSE (button.hitTest (5, 20));
    EXPECT_EQ (button.getLogicalImageBounds(), juce::Rectangle<int> (0, 0, 20, 10));
}

TEST_F (ImageButtonTest, DrawsTheImageOfItsStateAtHalfSizeCentredVertically)
{
    CustomizedImageButton button ("tool");
    giveImages (button, 40, 40);
    button.setSize (30, 30);
    // Toggled on, the button shows the pressed image although paintButton is told that it is not
    // held down.
    for (const auto on : {false, true})
    {
        button.setToggleState (on, juce::dontSendNotification);
        const auto image = drawImage (30, 30, [&] (juce::Graphics& g)
                                      { button.paintButton (g, false, false); });
        // An image 10 high in a button 30 high starts at (30 - 10) / 2 = 10. Horizontally it stays
        // at the left edge.
        EXPECT_EQ (inkBounds (image, image.getBounds(), 128), juce::Rectangle<int> (0, 10, 20, 10));
        EXPECT_EQ (image.getPixelAt (10, 15), on ? juce::Colours::blue : juce::Colours::red);
    }
}

//==============================================================================
TEST_F (ImageButtonTest, CheckBoxWithoutDescriptionIsClickedOnItsImage)
{
    // An empty description leaves the label without a parent, and the box takes just the 11 x 11
    // of its picture.
    LabeledImageCheckBoxButton box ({}, "box");
    EXPECT_FALSE (box.getLabel().isVisible());
    EXPECT_EQ (box.getLabel().getParentComponent(), nullptr);
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (0, 0, 11, 11));
    box.setVisible (true);

    press (box, {5.0f, 5.0f});
    release (box, {5.0f, 5.0f});
    EXPECT_TRUE (box.getToggleState()); // a click toggles it without any synchroniser
    press (box, {5.0f, 5.0f});
    // Read before any release: the toggle happens on the press.
    EXPECT_FALSE (box.getToggleState());
}

TEST_F (ImageButtonTest, CheckBoxTextPassesClicksToTheBox)
{
    LabeledImageCheckBoxButton box ("Don't ask again", "box");
    box.setSize (105, 30);
    box.setVisible (true);
    ASSERT_TRUE (box.getLabel().isVisible());
    EXPECT_EQ (box.getLabel().getName(), "CheckBoxDescription");
    // The text starts 5 after the box of 11, at 16, and takes the remaining 105 - 16 = 89.
    EXPECT_EQ (box.getLabel().getBounds(), juce::Rectangle<int> (16, 0, 89, 30));
    bool labelTakesClicks = true, childrenTakeClicks = true;
    box.getLabel().getInterceptsMouseClicks (labelTakesClicks, childrenTakeClicks);
    EXPECT_FALSE (labelTakesClicks || childrenTakeClicks);

    // A point over the text is the box's own.
    EXPECT_TRUE (box.hitTest (80, 15));
    // getComponentAt returns the deepest component that accepts the point, so it would name the
    // label if the label took clicks.
    EXPECT_EQ (box.getComponentAt (80, 15), &box);
    press (box, {80.0f, 15.0f});
    EXPECT_TRUE (box.getToggleState());

    const auto font = box.getLabel().getFont();
    // The text's width plus 11 for the box and 6 more; the height is that of the taller of box and
    // font.
    EXPECT_EQ (box.getRequiredArea(),
               juce::Rectangle<float> (0.0f, 0.0f, font.getStringWidthFloat ("Don't ask again") + 11.0f + 6.0f,
                                       juce::jmax (11.0f, font.getHeight())));
}

TEST_F (ImageButtonTest, ToogleButtonWidensItselfInAParent)
{
    LabeledImageToogleButton button ("LU", "LUFS", "units");
    giveImages (button, 40, 80); // 20 x 20
    // The width of 1 is a placeholder: joining a parent must replace it, while position and height
    // are kept.
    button.setBounds (10, 5, 1, 30);

    juce::Component parent;
    parent.addChildComponent (button);
    juce::Font font = TextStyles::light14Light.getFont();
    // The wider of the two texts decides. Its width is rounded up before the picture's 20 and a
    // gap of 5 are added, so the text is not cut short.
    const auto expected = (int)(std::ceil (font.getStringWidthFloat ("LUFS")) + 20.0f + 5.0f);
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (10, 5, expected, 30));
    // The last pixel of the far corner counts as a hit, unlike the plain image button, which is
    // hit only on its image.
    EXPECT_TRUE (button.hitTest (expected - 1, 29));
    parent.removeChildComponent (&button);
}

TEST_F (ImageButtonTest, ToogleButtonTakesTheWidthAndPictureOfNewTexts)
{
    juce::Component parent;
    LabeledImageToogleButton button ("LU", "LUFS", "units");
    giveImages (button, 40, 80); // 20 x 20
    button.setBounds (10, 5, 1, 30);
    parent.addAndMakeVisible (button);

    const juce::Font font = TextStyles::light14Light.getFont();
    const auto widthFor = [&] (const juce::String& wider)
    { return (int)(std::ceil (font.getStringWidthFloat (wider)) + 20.0f + 5.0f); };

    // Wider, then narrower again: the width follows the wider of the two new texts, the
    // position and height stay.
    button.setTexts ("Scan", "Scan & Normalize");
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (10, 5, widthFor ("Scan & Normalize"), 30));
    button.setTexts ("dB", "LKFS");
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (10, 5, widthFor ("LKFS"), 30));
    EXPECT_EQ (button.getTopText(), "dB");
    EXPECT_EQ (button.getBottomText(), "LKFS");

    // It draws the new texts exactly as a button made with them.
    LabeledImageToogleButton made ("dB", "LKFS", "units");
    giveImages (made, 40, 80);
    // Starts from the same bounds as the other button did, so both reach their width by the same
    // route.
    made.setBounds (10, 5, 1, 30);
    parent.addAndMakeVisible (made);
    const auto picture = [] (juce::Component& c)
    { return c.createComponentSnapshot (c.getLocalBounds(), false); };
    const auto changed = picture (button), expected = picture (made);
    // Sizes must agree before the loop, which reads both pictures by the expected one's
    // coordinates. The fatal check inside it stops at the first differing pixel instead of
    // reporting thousands.
    ASSERT_EQ (changed.getBounds(), expected.getBounds());
    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
            ASSERT_EQ (changed.getPixelAt (x, y), expected.getPixelAt (x, y)) << x << ", " << y;
}

struct LabelColourCase
{
    bool enabled, on, down;
    // Expected text colour as ARGB, fully opaque in each row.
    juce::uint32 colour;
};

class LabelColourTest : public ImageButtonTest, public testing::WithParamInterface<LabelColourCase>
{
};

// Paints only into an image. The held-down state is handed to paintButton directly, while the
// other two are set on the parent and the button.
TEST_P (LabelColourTest, LabelColourFollowsTheState)
{
    const auto& c = GetParam();
    juce::Component parent;
    LabeledImageButton button ("LR", "lr");
    parent.addAndMakeVisible (button);
    button.setSize (40, 20);
    parent.setEnabled (c.enabled); // a disabled parent counts
    button.setToggleState (c.on, juce::dontSendNotification);

    const auto image = drawImage (40, 20, [&] (juce::Graphics& g)
                                  { button.paintButton (g, false, c.down); });
    // The text's denser pixels carry its colour; 4 per channel: un-premultiplying a pixel
    // of alpha above 128 is exact to within 2, plus the renderer's own rounding.
    int dense = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 128)
            {
                ++dense;
                // Alpha is set to full before comparing because antialiasing changes a pixel's
                // coverage, not its colour.
                EXPECT_TRUE (near (image.getPixelAt (x, y).withAlpha ((juce::uint8)255), juce::Colour (c.colour), 4))
                    << image.getPixelAt (x, y).toDisplayString (true);
            }
    // Without this a label that drew nothing would pass, as the loop would have had no pixel to
    // check.
    EXPECT_GT (dense, 5);
}

// Toggled on and held down share the brighter colour. Disabled wins over both, as the row with on
// and down shows.
INSTANTIATE_TEST_SUITE_P (States, LabelColourTest,
                          testing::Values (LabelColourCase{true, false, false, 0xff9c9c9c},
                                           LabelColourCase{true, true, false, 0xffcdcdcd},
                                           LabelColourCase{true, false, true, 0xffcdcdcd},
                                           LabelColourCase{false, true, true, 0xff4f4f4f},
                                           LabelColourCase{false, false, false, 0xff4f4f4f}));

//==============================================================================
TEST_F (ImageButtonTest, FrameIntervalsMakeOnePassEveryTwoSeconds)
{
    struct Case
    {
        int frames;
        bool starts;
        int interval;
    };
    for (const auto& c : {Case{3, true, 667}, Case{20, true, 100}, Case{50, true, 40}, Case{0, false, 0}})
    {
        AnimatedImageButton button;
        button.setImageStrips (makeStrip (c.frames), nullptr);
        EXPECT_EQ (button.startAnimation(), c.starts) << c.frames;
        EXPECT_EQ (button.isAnimating(), c.starts) << c.frames;
        if (c.starts)
        {
            EXPECT_EQ (button.getFrameInterval(), c.interval) << c.frames;
            EXPECT_TRUE (button.startAnimation()); // running already
        }
        // Called for the strip that did not start as well, so stopping an idle button has to be
        // harmless.
        button.stopAnimation();
    }

    AnimatedImageButton withoutOnStrip;
    withoutOnStrip.setImageStrips (makeStrip (3), nullptr);
    // Toggled on, the button needs its on strip. That one is null, so the animation does not start
    // although the off strip has three frames.
    withoutOnStrip.setToggleState (true, juce::dontSendNotification);
    EXPECT_FALSE (withoutOnStrip.startAnimation());
}

TEST_F (ImageButtonTest, EachPaintOneIntervalLaterShowsTheNextFrame)
{
    auto now = juce::Time (1000000);
    AnimatedImageButton button;
    // The clock captures the variable by reference, so changing it below moves the button's time.
    button.setClock ([&now]
                     { return now; });
    button.setImageStrips (makeStrip (20), makeStrip (0));
    button.setSize (8, 8);
    ASSERT_TRUE (button.startAnimation());

    // Going past 20 paints covers the wrap: paint 20 shows frame 0 again and paint 25 shows frame
    // 5, whose red value is 50.
    for (int paint = 1; paint <= 25; ++paint)
    {
        now = now + juce::RelativeTime::milliseconds (100);
        const auto image = drawImage (8, 8, [&] (juce::Graphics& g)
                                      { button.paintButton (g, false, false); });
        EXPECT_EQ (button.getCurrentFrame(), paint % 20);
        EXPECT_EQ (image.getPixelAt (4, 4).getRed(), 10 * (paint % 20));
    }

    // Paints closer than half an interval advance nothing.
    const auto frame = button.getCurrentFrame();
    // Half of the 100 ms interval is 50, so 40 ms are not enough for a step.
    now = now + juce::RelativeTime::milliseconds (40);
    drawImage (8, 8, [&] (juce::Graphics& g)
               { button.paintButton (g, false, false); });
    EXPECT_EQ (button.getCurrentFrame(), frame);

    // The on strip has no frames: nothing is drawn while toggled on.
    button.setToggleState (true, juce::dontSendNotification);
    // A full interval passes first, so the empty picture is checked at a moment when a new frame
    // would be due.
    now = now + juce::RelativeTime::milliseconds (100);
    const auto image = drawImage (8, 8, [&] (juce::Graphics& g)
                                  { button.paintButton (g, false, false); });
    EXPECT_TRUE (isBlank (image, image.getBounds()));
}
} // namespace
