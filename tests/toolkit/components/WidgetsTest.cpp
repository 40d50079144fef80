#include "toolkit/components/DrawableComponent.h"
#include "toolkit/components/HoverAndDisableStateEffectSetter.h"
#include "toolkit/components/IconButton.h"
#include "toolkit/components/ImageAnimationComponent.h"
#include "toolkit/components/SvgButton.h"
#include "toolkit/components/TextEditorWithUnit.h"

#include "toolkit/support/Drawing.h"

#include <gtest/gtest.h>

namespace
{
using namespace toolkit_test;

/** A 20 x 10 rectangle at (0, 0) in a document of its own size. */
constexpr const char* wideSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\" viewBox=\"0 0 20 10\">"
                                "<rect x=\"0\" y=\"0\" width=\"20\" height=\"10\" fill=\"#ff0000\"/></svg>";
/** A 10 x 10 square. */
constexpr const char* squareSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">"
                                  "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" fill=\"#0000ff\"/></svg>";
constexpr int iconColourId = 0x7001;
const juce::DropShadow noShadow (juce::Colours::transparentBlack, 0, {});

class WidgetsTest : public testing::Test
{
protected:
    static juce::Image snapshot (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), false, 1.0f).convertedToFormat (juce::Image::ARGB);
    }

    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (WidgetsTest, TextEditorWithUnitSharesItsWidth)
{
    struct Case
    {
        int width, unitWidth;
        juce::Rectangle<int> editor, selector;
    };
    for (const auto& c : {Case{200, 50, {0, 0, 150, 24}, {150, 0, 50, 24}}, Case{30, 50, {0, 0, 0, 24}, {0, 0, 30, 24}}})
    {
        quorix::TextEditorWithUnit field (c.unitWidth);
        field.setSize (c.width, 24);
        EXPECT_EQ (field.getTextEditor().getBounds(), c.editor) << c.width;
        EXPECT_EQ (field.getUnitSelector().getBounds(), c.selector) << c.width;
    }

    quorix::TextEditorWithUnit field (0);
    field.getUnitSelector().addOption ("ms");
    field.getUnitSelector().addOption ("s");
    field.setSize (200, 24);
    const auto ideal = field.getUnitSelector().getIdealWidth();
    EXPECT_EQ (ideal, 16 + (int)field.getUnitSelector().getLookAndFeel().getTextButtonFont (field.getUnitSelector(), 24).getStringWidthFloat ("ms"));
    EXPECT_EQ (field.getUnitSelector().getBounds(), juce::Rectangle<int> (200 - ideal, 0, ideal, 24));
    EXPECT_EQ (field.getTextEditor().getWidth(), 200 - ideal);
}

TEST_F (WidgetsTest, SvgAndIconButtonsPlaceTheirImage)
{
    for (const auto icon : {false, true})
    {
        juce::Component parent;
        std::unique_ptr<juce::DrawableButton> button;
        if (icon)
            button = std::make_unique<quorix::IconButton> (quorix::IconButton::Properties ("i", wideSvg, -1, noShadow));
        else
            button = std::make_unique<quorix::SvgButton> (quorix::SvgButton::Options ("s", wideSvg, -1, noShadow));
        EXPECT_EQ (button->getNormalImage(), nullptr) << "no images before a parent";
        EXPECT_TRUE (button->getImageBounds().isEmpty());

        button->setEdgeIndent (3);
        parent.addAndMakeVisible (*button);
        button->setSize (40, 30);
        ASSERT_NE (button->getCurrentImage(), nullptr);
        EXPECT_EQ (button->getImageBounds(), juce::Rectangle<float> (10.0f, 10.0f, 20.0f, 10.0f)) << icon;
        EXPECT_EQ (button->getCurrentImage()->getDrawableBounds(), juce::Rectangle<float> (0.0f, 0.0f, 20.0f, 10.0f));
    }

    // The icon button at scale 2: twice the size, centred; top left starts at the indent.
    juce::Component parent;
    quorix::IconButton button (quorix::IconButton::Properties ("i", wideSvg, -1, noShadow).withScale (2.0f));
    button.setEdgeIndent (3);
    parent.addAndMakeVisible (button);
    button.setSize (40, 30);
    EXPECT_EQ (button.getImageBounds(), juce::Rectangle<float> (0.0f, 5.0f, 40.0f, 20.0f));
    button.setProperties (quorix::IconButton::Properties ("i", wideSvg, nullptr, false, -1, -1, noShadow, juce::Justification::topLeft).withScale (2.0f));
    EXPECT_EQ (button.getImageBounds(), juce::Rectangle<float> (3.0f, 3.0f, 40.0f, 20.0f));
}

TEST_F (WidgetsTest, SecondImageForHoverOrForTheOnState)
{
    juce::Component parent;
    quorix::SvgButton hover (quorix::SvgButton::Options ("h", wideSvg, squareSvg, true, -1, -1, noShadow, 36));
    quorix::SvgButton toggled (quorix::SvgButton::Options ("t", wideSvg, squareSvg, false, -1, -1, noShadow, 36));
    for (auto* button : {&hover, &toggled})
    {
        parent.addAndMakeVisible (*button);
        button->setSize (40, 30);
    }
    const auto square = juce::Rectangle<float> (0.0f, 0.0f, 10.0f, 10.0f);
    EXPECT_EQ (hover.getOverImage()->getDrawableBounds(), square);
    EXPECT_EQ (hover.getDownImage()->getDrawableBounds(), square);
    hover.setToggleState (true, juce::dontSendNotification);
    EXPECT_NE (hover.getNormalImage()->getDrawableBounds(), square) << "toggling does not show the hover image";

    EXPECT_NE (toggled.getCurrentImage()->getDrawableBounds(), square);
    toggled.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (toggled.getCurrentImage()->getDrawableBounds(), square);
}

TEST_F (WidgetsTest, ImageColourFollowsOnlyAfterALookAndFeelOrParentChange)
{
    for (const auto icon : {false, true})
    {
        juce::LookAndFeel_V4 look;
        look.setColour (iconColourId, juce::Colours::lime);
        juce::Component parent;
        parent.setLookAndFeel (&look);
        parent.setSize (40, 30);
        std::unique_ptr<juce::DrawableButton> button;
        if (icon)
            button = std::make_unique<quorix::IconButton> (quorix::IconButton::Properties ("i", squareSvg, iconColourId, noShadow));
        else
            button = std::make_unique<quorix::SvgButton> (quorix::SvgButton::Options ("s", squareSvg, iconColourId, noShadow));
        parent.addAndMakeVisible (*button);
        button->setBounds (0, 0, 40, 30);

        const auto centre = [&]
        { return snapshot (*button).getPixelAt (20, 15); };
        EXPECT_EQ (centre(), juce::Colours::lime) << icon;
        look.setColour (iconColourId, juce::Colours::red);
        EXPECT_EQ (centre(), juce::Colours::lime) << icon << ": not yet";
        parent.sendLookAndFeelChange();
        EXPECT_EQ (centre(), juce::Colours::red) << icon;
        parent.setLookAndFeel (nullptr);
    }
}

TEST_F (WidgetsTest, MalformedSvgBuildsNoImage)
{
    for (const auto* text : {"", "<svg", "not xml at all", "<html/>"})
    {
        juce::Component parent;
        quorix::SvgButton svg (quorix::SvgButton::Options ("s", text, text, true, 1, 1, noShadow, 36));
        quorix::IconButton icon (quorix::IconButton::Properties ("i", text, text, true, 1, 1, noShadow, 9));
        parent.addAndMakeVisible (svg);
        parent.addAndMakeVisible (icon);
        svg.setSize (40, 30);
        icon.setSize (40, 30);
        EXPECT_TRUE (svg.getImageBounds().isEmpty()) << text;
        EXPECT_TRUE (icon.getImageBounds().isEmpty()) << text;
        snapshot (parent);
    }
}

TEST_F (WidgetsTest, DrawableComponentFitsItsDrawableCentred)
{
    auto square = juce::Drawable::createFromSVG (*juce::XmlDocument::parse (
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"20\" viewBox=\"0 0 20 20\"><rect width=\"20\" height=\"20\" fill=\"#00ff00\"/></svg>"));
    ASSERT_NE (square, nullptr);
    auto* drawable = square.get();
    quorix::DrawableComponent component (std::move (square));
    component.setSize (100, 50);
    EXPECT_EQ (drawable->getBoundsInParent(), juce::Rectangle<int> (25, 0, 50, 50));
    EXPECT_EQ (snapshot (component).getPixelAt (50, 25), juce::Colours::lime);

    const auto before = drawable->getTransform();
    component.setSize (0, 50);
    EXPECT_TRUE (drawable->getTransform() == before);
    quorix::DrawableComponent empty (nullptr);
    empty.setSize (10, 10);
}

TEST_F (WidgetsTest, DisabledComponentFadesAndRecovers)
{
    juce::Component parent;
    juce::Component box;
    parent.setSize (20, 20);
    box.setBounds (0, 0, 20, 20);
    parent.addAndMakeVisible (box);
    class Filled : public juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }
    } filled;
    filled.setBounds (0, 0, 20, 20);
    box.addAndMakeVisible (filled);

    quorix::HoverAndDisableStateEffectSetter::attachTo (box, 0.7f);
    quorix::HoverAndDisableStateEffectSetter::attachTo (box, 0.2f); // the first one stays
    EXPECT_EQ (box.getComponentEffect(), nullptr) << "attaching changes nothing";
    EXPECT_EQ (snapshot (box).getPixelAt (10, 10).getAlpha(), 255);

    juce::Component grandParent;
    grandParent.addAndMakeVisible (parent); // added after attaching: the setter follows
    for (auto* disabled : {&box, &parent, &grandParent})
    {
        disabled->setEnabled (false);
        // 0.7 of 255 is 178.5; the image's 8-bit alpha rounds either way.
        EXPECT_NEAR (snapshot (box).getPixelAt (10, 10).getAlpha(), 178, 1) << disabled->getName();
        disabled->setEnabled (true);
        EXPECT_EQ (box.getComponentEffect(), nullptr);
        EXPECT_EQ (snapshot (box).getPixelAt (10, 10).getAlpha(), 255);
    }

    // The first factor of an effect wins.
    juce::Component other;
    quorix::applyHoverImageEffect (other, 0.5f);
    quorix::applyHoverImageEffect (other, 0.9f);
    auto* effect = dynamic_cast<quorix::HoverImageEffect*> (other.getComponentEffect());
    ASSERT_NE (effect, nullptr);
    EXPECT_FLOAT_EQ (effect->getOpacityFactor(), 0.5f);

    // A component deleted with its setter leaves no listener on its parent: disabling the
    // parent afterwards would call a deleted setter (the sanitizers catch that).
    auto doomed = std::make_unique<juce::Component>();
    grandParent.addAndMakeVisible (*doomed);
    quorix::HoverAndDisableStateEffectSetter::attachTo (*doomed, 0.7f);
    doomed->setEnabled (false);
    doomed.reset();
    grandParent.setEnabled (false);
    grandParent.setEnabled (true);
}

/** Three 64 x 32 frames whose red channel tells them apart (frame i: red 10 + 100 i). */
std::unique_ptr<quorix::ImageFrameSet> threeFrames()
{
    auto frames = std::make_unique<quorix::ImageFrameSet>();
    for (int i = 0; i < 3; ++i)
    {
        juce::Image frame (juce::Image::ARGB, 64, 32, false, juce::SoftwareImageType());
        frame.clear (frame.getBounds(), juce::Colour ((juce::uint8) (10 + 100 * i), 0, 0, (juce::uint8)255));
        frames->addFrame (frame);
    }
    return frames;
}

TEST_F (WidgetsTest, ImageAnimationPlaysItsFrames)
{
    quorix::ImageAnimationComponent animation;
    EXPECT_EQ (animation.getName(), "ImageAnimationComponent");
    snapshot (animation); // no frames: nothing to paint, no crash
    animation.start();
    EXPECT_FALSE (animation.isRunning()) << "no rate yet";

    animation.setFrames (threeFrames(), 25.0f);
    EXPECT_EQ (animation.getBounds(), juce::Rectangle<int> (0, 0, 32, 16));
    std::vector<int> shown;
    for (int i = 0; i < 4; ++i)
        shown.push_back ((snapshot (animation).getPixelAt (16, 8).getRed() - 10) / 100);
    EXPECT_EQ (shown, (std::vector<int>{1, 2, 0, 1}));

    const auto click = [&]
    { animation.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &animation, &animation, {}, {}, {}, 1, false)); };
    click();
    EXPECT_TRUE (animation.isRunning());
    EXPECT_EQ (animation.getIntervalMs(), 40);
    click();
    EXPECT_FALSE (animation.isRunning());

    animation.setFrames (threeFrames(), 30.0f);
    animation.start();
    EXPECT_EQ (animation.getIntervalMs(), 33); // 1000 / 30, cut toward zero
    animation.stop();

    for (const auto rate : {0.0f, -5.0f})
    {
        animation.setFrames (threeFrames(), rate);
        animation.start();
        EXPECT_FALSE (animation.isRunning()) << rate;
    }

    // Odd pixel sizes round outward; an empty set paints nothing.
    auto odd = std::make_unique<quorix::ImageFrameSet>();
    odd->addFrame (juce::Image (juce::Image::ARGB, 33, 33, true, juce::SoftwareImageType()));
    animation.setFrames (std::move (odd), 10.0f);
    EXPECT_EQ (animation.getBounds(), juce::Rectangle<int> (0, 0, 17, 17));
    animation.setFrames (std::make_unique<quorix::ImageFrameSet>(), 10.0f);
    animation.setSize (10, 10);
    EXPECT_TRUE (isBlank (snapshot (animation), {0, 0, 10, 10}));
}
} // namespace
