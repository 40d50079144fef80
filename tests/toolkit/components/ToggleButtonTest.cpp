#include "toolkit/components/ToggleButtonStyles.h"
#include "toolkit/look/TextStyle.h"
#include "toolkit/look/qrxLookAndFeel.h"

#include "toolkit/support/Drawing.h"

#include <gtest/gtest.h>

namespace
{
using namespace toolkit_test;
using quorix::Components::ToggleButton;
using Element = ToggleButton::Element;

class ToggleButtonTest : public testing::Test
{
protected:
    static juce::Image paint (ToggleButton::PaintFunction paintFunction, juce::Button& button)
    {
        return drawImage (button.getWidth(), button.getHeight(), [&] (juce::Graphics& g)
                          { paintFunction (g, button); });
    }

    /** The bounds of the pixels of one colour (channels within 2). */
    static juce::Rectangle<int> boundsOf (const juce::Image& image, juce::Colour colour)
    {
        auto copy = image.createCopy();
        for (int y = 0; y < copy.getHeight(); ++y)
            for (int x = 0; x < copy.getWidth(); ++x)
                if (!near (copy.getPixelAt (x, y), colour, 2))
                    copy.setPixelAt (x, y, juce::Colours::transparentBlack);
        return paintedBounds (copy);
    }

    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (ToggleButtonTest, NamedAfterItsOnCaptionAndFlipsOnAClick)
{
    ToggleButton button (&quorix::paintTextToggle, "On", "Off");
    EXPECT_EQ (button.getName(), "On");
    EXPECT_FALSE (button.getToggleState());
    EXPECT_TRUE (button.getProperties()[quorix::ComponentPropertyIds::onText].isString());
    EXPECT_EQ (button.getProperties()[quorix::ComponentPropertyIds::offText].toString(), "Off");

    button.triggerClick(); // delivered through the message loop
    for (int i = 0; i < 100 && !button.getToggleState(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_TRUE (button.getToggleState());
}

TEST_F (ToggleButtonTest, ColourLookupFollowsTheStateLists)
{
    const auto fallback = juce::Colour (0xff123456);
    const juce::Colour onColour (0xff00c000), offColour (0xffc00000), baseColour (0xff0000c0);
    struct Case
    {
        const char* what;
        std::function<void (ToggleButton&, juce::LookAndFeel&)> setUp;
        bool on;
        juce::Colour expected;
    };
    const std::vector<Case> cases{
        {"nothing set, on", [] (auto&, auto&) {}, true, fallback},
        {"nothing set, off", [] (auto&, auto&) {}, false, fallback},
        {"only the on colour, on", [&] (auto& b, auto&)
         { b.setColour (ToggleButton::backgroundColourOnId, onColour); },
         true, onColour},
        {"only the on colour, off", [&] (auto& b, auto&)
         { b.setColour (ToggleButton::backgroundColourOnId, onColour); },
         false, onColour},
        {"off on the look, on on the button, off", [&] (auto& b, auto& l)
         {
             l.setColour (ToggleButton::backgroundColourOffId, offColour);
             b.setColour (ToggleButton::backgroundColourOnId, onColour);
         },
         false, offColour},
        {"off on the look, on on the button, on", [&] (auto& b, auto& l)
         {
             l.setColour (ToggleButton::backgroundColourOffId, offColour);
             b.setColour (ToggleButton::backgroundColourOnId, onColour);
         },
         true, onColour},
        {"base only, off", [&] (auto& b, auto&)
         { b.setColour (ToggleButton::backgroundColourId, baseColour); },
         false, baseColour},
        {"button wins over the look for one id", [&] (auto& b, auto& l)
         {
             l.setColour (ToggleButton::backgroundColourOnId, offColour);
             b.setColour (ToggleButton::backgroundColourOnId, onColour);
         },
         true, onColour},
    };
    for (const auto& c : cases)
    {
        juce::LookAndFeel_V4 look;
        ToggleButton button (&quorix::paintTextToggle, "a", "b");
        button.setLookAndFeel (&look);
        c.setUp (button, look);
        button.setToggleState (c.on, juce::dontSendNotification);
        EXPECT_EQ (quorix::findStateColour (button, Element::background, fallback), c.expected) << c.what;
        button.setLookAndFeel (nullptr);
    }

    // A disabled parent halves the brightness and keeps the alpha.
    juce::Component parent;
    ToggleButton button (&quorix::paintTextToggle, "a", "b");
    parent.addAndMakeVisible (button);
    button.setColour (ToggleButton::textColourId, juce::Colour (0x80c08040));
    parent.setEnabled (false);
    const auto dimmed = quorix::findStateColour (button, Element::text, fallback);
    EXPECT_EQ (dimmed.getAlpha(), 0x80);
    EXPECT_NEAR (dimmed.getBrightness(), juce::Colour (0x80c08040).getBrightness() * 0.5f, 0.01f); // 8-bit channels
    EXPECT_NEAR (dimmed.getHue(), juce::Colour (0x80c08040).getHue(), 0.01f);

    // A component that is gone gives the fallback.
    auto doomed = std::make_unique<juce::Component>();
    doomed->setColour (ToggleButton::textColourId, onColour);
    juce::WeakReference<juce::Component> weak (doomed.get());
    EXPECT_EQ (quorix::findFirstSpecifiedColour (weak, {ToggleButton::textColourId}, fallback), onColour);
    doomed.reset();
    EXPECT_EQ (quorix::findFirstSpecifiedColour (weak, {ToggleButton::textColourId}, fallback), fallback);
}

/** A switch with opaque, distinct colours: red box, blue thumb, green captions. */
std::unique_ptr<ToggleButton> colouredSwitch (ToggleButton::PaintFunction paintFunction, int width, int height)
{
    auto button = std::make_unique<ToggleButton> (paintFunction, "On", "Off");
    button->setSize (width, height);
    button->setColour (ToggleButton::backgroundColourId, juce::Colours::red);
    button->setColour (ToggleButton::outlineColourId, juce::Colours::red);
    button->setColour (ToggleButton::verticalThumbColourId, juce::Colours::blue);
    button->setColour (ToggleButton::horizontalThumbColourId, juce::Colours::blue);
    button->setColour (ToggleButton::textColourId, juce::Colours::lime);
    return button;
}

TEST_F (ToggleButtonTest, SwitchGeometry)
{
    quorix::qrxLookAndFeel fonts; // the captions' font resolves through the default look-and-feel
    juce::LookAndFeel::setDefaultLookAndFeel (&fonts);
    struct Case
    {
        const char* what;
        ToggleButton::PaintFunction paint;
        int width, height;
        bool on;
        juce::Rectangle<int> box, thumb, captionsWithin; // empty captionsWithin: no captions
    };
    for (const auto& c : {Case{"vertical on", &quorix::paintVerticalSwitch, 100, 20, true, {0, 0, 8, 20}, {2, 2, 4, 6}, {13, 0, 87, 20}},
                          Case{"vertical off", &quorix::paintVerticalSwitch, 100, 20, false, {0, 0, 8, 20}, {2, 12, 4, 6}, {13, 0, 87, 20}},
                          Case{"vertical square", &quorix::paintVerticalSwitch, 40, 40, false, {0, 0, 16, 40}, {2, 24, 12, 14}, {}},
                          Case{"vertical narrow", &quorix::paintVerticalSwitch, 5, 20, true, {0, 0, 5, 20}, {2, 2, 1, 6}, {}},
                          Case{"horizontal off", &quorix::paintHorizontalSwitch, 200, 20, false, {60, 4, 80, 12}, {62, 6, 30, 8}, {0, 0, 200, 20}},
                          Case{"horizontal on", &quorix::paintHorizontalSwitch, 200, 20, true, {60, 4, 80, 12}, {108, 6, 30, 8}, {0, 0, 200, 20}}})
    {
        auto button = colouredSwitch (c.paint, c.width, c.height);
        button->setToggleState (c.on, juce::dontSendNotification);
        const auto image = paint (c.paint, *button);
        EXPECT_EQ (boundsOf (image, juce::Colours::red).getUnion (boundsOf (image, juce::Colours::blue)), c.box) << c.what;
        EXPECT_EQ (boundsOf (image, juce::Colours::blue), c.thumb) << c.what;
        const auto captions = paintedBounds (image).getUnion (c.box) != c.box;
        EXPECT_EQ (captions, !c.captionsWithin.isEmpty()) << c.what;
        if (captions)
        {
            // Ink outside the box: the captions, within their column or ends.
            auto outside = image.createCopy();
            for (int y = c.box.getY(); y < c.box.getBottom(); ++y)
                for (int x = c.box.getX(); x < c.box.getRight(); ++x)
                    outside.setPixelAt (x, y, juce::Colours::transparentBlack);
            const auto ink = paintedBounds (outside);
            EXPECT_TRUE (c.captionsWithin.contains (ink)) << c.what << " " << ink.toString();
            EXPECT_TRUE (isBlank (outside, {c.box.getRight(), 0, 5, c.height}) || c.paint != &quorix::paintVerticalSwitch) << c.what;
        }
    }

    // Without captions the horizontal box takes the whole width: (0.1 x 200, 4, 0.8 x 200, 12).
    auto bare = colouredSwitch (&quorix::paintHorizontalSwitch, 200, 20);
    bare->setTexts ({}, {});
    EXPECT_EQ (boundsOf (paint (&quorix::paintHorizontalSwitch, *bare), juce::Colours::red).getUnion (boundsOf (paint (&quorix::paintHorizontalSwitch, *bare), juce::Colours::blue)),
               juce::Rectangle<int> (20, 4, 160, 12));
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST_F (ToggleButtonTest, TextToggleFactoryColours)
{
    std::unique_ptr<ToggleButton> button (quorix::createTextToggle ("On", "Off"));
    EXPECT_EQ ((int)button->getProperties()[quorix::ComponentPropertyIds::shadowWidthInPx], 5);
    EXPECT_EQ ((int)button->getProperties()[quorix::ComponentPropertyIds::roundedOutlineCornerRadiusInPx], 4);

    juce::Component parent;
    parent.addAndMakeVisible (*button);
    struct Case
    {
        bool on, enabled;
        juce::uint32 outline, hoverOutline, text;
    };
    for (const auto& c : {Case{true, true, 0xfff1f1f1, 0xffacacac, 0xfff1f1f1}, Case{false, true, 0xff666666, 0xff919191, 0xff666666},
                          Case{true, false, 0xfff1f1f1, 0xffacacac, 0xfff1f1f1}, Case{false, false, 0xff666666, 0xff919191, 0xff666666}})
    {
        button->setToggleState (c.on, juce::dontSendNotification);
        parent.setEnabled (c.enabled);
        const auto expect = [&] (Element element, juce::uint32 colour)
        {
            const auto expected = c.enabled ? juce::Colour (colour) : juce::Colour (colour).withMultipliedBrightness (0.5f);
            EXPECT_EQ (quorix::findStateColour (*button, element, juce::Colours::red), expected) << c.on << c.enabled;
        };
        expect (Element::outline, c.outline);
        expect (Element::outlineOver, c.hoverOutline);
        expect (Element::text, c.text);
    }

    // Painted: the outline runs along the top edge in the state's colour.
    parent.setEnabled (true);
    button->setSize (60, 20);
    button->setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (near (paint (&quorix::paintTextToggle, *button).getPixelAt (30, 0), juce::Colour (0xfff1f1f1), 2));

    // An empty caption for the state: only the box.
    button->setTexts ({}, "Off");
    const auto image = paint (&quorix::paintTextToggle, *button);
    EXPECT_TRUE (isBlank (image, {10, 6, 40, 8})) << "the middle of a transparent box";
}

TEST_F (ToggleButtonTest, VerticalSwitchFactoryAppliesItsStyle)
{
    std::unique_ptr<ToggleButton> button (quorix::createVerticalSwitch ("On", "Off"));
    EXPECT_EQ (button->getName(), "On");
    EXPECT_EQ (button->findColour (ToggleButton::outlineColourId), juce::Colours::white);
    EXPECT_EQ (button->findColour (ToggleButton::verticalThumbColourId), juce::Colours::white);
    EXPECT_EQ (quorix::findStateColour (*button, Element::shadow, juce::Colours::red), juce::Colour (0xff171817));
}
} // namespace
