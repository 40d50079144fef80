#include "toolkit/look/ComboBoxLookAndFeel.h"

#include "toolkit/input/MouseEventFactory.h"
#include "toolkit/support/Drawing.h"

#include <gtest/gtest.h>

namespace
{
using namespace toolkit_test;
using quorix::DrawHelpers;

const juce::Colour boxFill (0xff204060);
const juce::Colour outlineColour (0xffff0000);
const juce::Colour highlightedOutline (0xff00ff00);

/** An opaque box with rounded corners (radius 6) and plain outlines, so that straight and
    rounded corners and the arrow's colour can be told apart by pixel. */
DrawHelpers probeHelpers()
{
    DrawHelpers::Configuration configuration;
    auto& s = configuration.enabled;
    s.background = boxFill;
    s.outline = outlineColour;
    s.outlineHighlighted = highlightedOutline;
    s.outlineOn = outlineColour;
    s.cornerRadius = 6.0f;
    s.outlineThickness = 1.0f;
    configuration.disabled = s;
    return DrawHelpers (configuration);
}

/** A visible component that the modal manager reports on top, at the given screen bounds. */
struct ModalWindow
{
    ModalWindow (const juce::String& name, juce::Rectangle<int> screenBounds)
        : component (name)
    {
        component.setBounds (screenBounds);
        component.setVisible (true); // visible first: a modal item that turns invisible ends at once
        component.enterModalState (false);
    }

    ~ModalWindow() { component.exitModalState (0); }

    juce::Component component;
};

class ComboBoxLookAndFeelTest : public testing::Test
{
protected:
    ComboBoxLookAndFeelTest()
    {
        box.setBounds (0, 100, 100, 21); // no parent: its screen bounds are these
        box.setVisible (true);
        box.setLookAndFeel (&look);
    }

    ~ComboBoxLookAndFeelTest() override { box.setLookAndFeel (nullptr); }

    /** Presses the box as JUCE's mouse handling would: its popup counts as active from here. */
    void activatePopup()
    {
        box.addItem ("one", 1);
        box.mouseDown (quorix::test::makePress (box, {10.0f, 10.0f}, 0));
        box.mouseUp (quorix::test::makePress (box, {10.0f, 10.0f}, 1));
        ASSERT_TRUE (box.isPopupActive());
    }

    juce::Image drawBox()
    {
        return drawImage (100, 21, [&] (juce::Graphics& g)
                          { look.drawComboBox (g, 100, 21, false, 84, 0, 16, 21, box); });
    }

    /** Pixels of colour c in row y between x0 and x1 (exclusive). */
    static int countInRow (const juce::Image& image, int y, int x0, int x1, juce::Colour c)
    {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            n += near (image.getPixelAt (x, y), c, 40) ? 1 : 0;
        return n;
    }

    /** 1 when the arrow is wider at its bottom (points up), -1 when wider at its top (points
        down). It lies near (92, 10.5); rows 7..14 between x 86 and 98 are clear of the box's
        rounded corners and the separator at x 84.5. */
    static int arrowDirection (const juce::Image& image, juce::Colour c)
    {
        int first = -1, last = -1;
        for (int y = 7; y < 15; ++y)
            if (countInRow (image, y, 86, 98, c) > 0)
            {
                if (first < 0)
                    first = y;
                last = y;
            }
        if (first < 0)
            return 0;
        const auto top = countInRow (image, first, 86, 98, c);
        const auto bottom = countInRow (image, last, 86, 98, c);
        return bottom > top ? 1 : (top > bottom ? -1 : 0);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::ComboBox box;
    quorix::EditableComboBoxLookAndFeel look{probeHelpers(), &box, 0, juce::BorderSize<int> (0, 2, 0, 2)};
};

TEST_F (ComboBoxLookAndFeelTest, MenuPositionFollowsTheTopmostModalComponent)
{
    EXPECT_EQ (look.getPopupMenuPosition(), 0) << "nothing modal";
    {
        ModalWindow dialog ("dialog", {0, 121, 100, 50});
        EXPECT_EQ (look.getPopupMenuPosition(), 0) << "a modal dialog is not a menu";
    }
    struct Case
    {
        juce::Rectangle<int> menu;
        int expected;
    };
    // The box's centre is at y 100 + 21 / 2 = 110.
    for (const auto& c : {Case{{0, 121, 100, 50}, 1}, Case{{0, 20, 100, 80}, 2}, Case{{0, 90, 100, 41}, 2},
                          Case{{0, 91, 100, 41}, 1}})
    {
        ModalWindow menu ("menu", c.menu);
        EXPECT_EQ (look.getPopupMenuPosition(), c.expected) << c.menu.toString();
    }
}

TEST_F (ComboBoxLookAndFeelTest, StraightEdgeAndArrowFollowTheMenu)
{
    // Closed: all corners rounded, arrow points down, drawn in the plain outline colour.
    auto image = drawBox();
    EXPECT_TRUE (isBlank (image, {0, 0, 1, 1}));
    EXPECT_TRUE (isBlank (image, {0, 20, 1, 1}));
    EXPECT_EQ (arrowDirection (image, outlineColour), -1);

    activatePopup();
    struct Case
    {
        const char* what;
        juce::Rectangle<int> menu;
        bool topStraight, bottomStraight;
        int arrow;
    };
    for (const auto& c : {Case{"no menu yet", {}, false, true, -1}, Case{"menu below", {0, 121, 100, 50}, false, true, 1},
                          Case{"menu above", {0, 20, 100, 80}, true, false, -1}})
    {
        std::unique_ptr<ModalWindow> menu;
        if (!c.menu.isEmpty())
            menu = std::make_unique<ModalWindow> ("menu", c.menu);
        image = drawBox();
        EXPECT_EQ (!isBlank (image, {0, 0, 1, 1}), c.topStraight) << c.what;
        EXPECT_EQ (!isBlank (image, {0, 20, 1, 1}), c.bottomStraight) << c.what;
        // An open popup highlights the box: its arrow takes the highlighted outline colour.
        EXPECT_EQ (arrowDirection (image, highlightedOutline), c.arrow) << c.what;
    }
}

TEST_F (ComboBoxLookAndFeelTest, FontAndLabelPlacement)
{
    juce::ComboBox tall;
    tall.setSize (100, 30);
    EXPECT_FLOAT_EQ (look.getComboBoxFont (tall).getHeight(), 24.0f);
    look.setComboBoxFont (juce::Font (11.0f, juce::Font::bold));
    EXPECT_FLOAT_EQ (look.getComboBoxFont (tall).getHeight(), 11.0f);
    EXPECT_TRUE (look.getComboBoxFont (tall).isBold());

    look.setColour (juce::Label::textColourId, juce::Colour (0xff123456));
    box.setColour (juce::Label::textColourId, juce::Colour (0xff654321)); // the box's own is not used
    box.resized();
    juce::Label* label = nullptr;
    for (auto* child : box.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            label = l;
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 1, 84, 20));
    EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xff123456));
    EXPECT_EQ (label->getBorderSize(), juce::BorderSize<int> (0, 2, 0, 2));
    EXPECT_EQ (box.getComponentAt (10, 10), &box) << "the label lets clicks through";
}

TEST_F (ComboBoxLookAndFeelTest, TickedItemIsBoldAndHighlightStopsAtTheOutline)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&look); // fonts resolve through the default look
    box.setColour (juce::PopupMenu::textColourId, juce::Colours::white);
    box.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff0000ff));
    box.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);

    auto ink = [&] (bool ticked)
    {
        const auto image = drawImage (120, 20, [&] (juce::Graphics& g)
                                      { look.drawPopupMenuItem (g, {0, 0, 120, 20}, false, true, false, ticked, false,
                                                                "Mimimi", {}, nullptr, nullptr); });
        int sum = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 120; ++x)
                sum += image.getPixelAt (x, y).getAlpha();
        return sum;
    };
    const auto plain = ink (false);
    const auto bold = ink (true);
    EXPECT_GT (plain, 0);
    EXPECT_GT (bold, plain * 11 / 10) << "bold strokes are thicker";

    const auto highlighted = drawImage (
        120, 20, [&] (juce::Graphics& g)
        { look.drawPopupMenuItem (g, {0, 0, 120, 20}, false, true, true, false, false, {}, {}, nullptr, nullptr); });
    EXPECT_TRUE (isBlank (highlighted, {0, 0, 1, 20}));
    EXPECT_TRUE (isBlank (highlighted, {119, 0, 1, 20}));
    EXPECT_EQ (highlighted.getPixelAt (1, 10), juce::Colour (0xff0000ff));
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    int width = 0, height = 0;
    look.getIdealPopupMenuItemSize ("a long item text", false, 19, width, height);
    EXPECT_EQ (height, 19);
    EXPECT_EQ (width, 38);
}

TEST_F (ComboBoxLookAndFeelTest, MenuBackgroundIsOpenTowardsTheBox)
{
    box.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff0000ff));
    struct Case
    {
        const char* what;
        juce::Rectangle<int> menu;
        bool topOpen;
    };
    for (const auto& c : {Case{"no menu", {}, true}, Case{"below", {0, 121, 100, 50}, true}, Case{"above", {0, 0, 100, 100}, false}})
    {
        std::unique_ptr<ModalWindow> menu;
        if (!c.menu.isEmpty())
            menu = std::make_unique<ModalWindow> ("menu", c.menu);
        const auto image = drawImage (100, 50, [&] (juce::Graphics& g)
                                      { look.drawPopupMenuBackground (g, 100, 50); });
        EXPECT_EQ (isBlank (image, {0, 0, 1, 1}), !c.topOpen) << c.what;
        EXPECT_EQ (isBlank (image, {0, 49, 1, 1}), c.topOpen) << c.what;
        // The open side carries no outline.
        const auto openRow = c.topOpen ? 0 : 49;
        EXPECT_EQ (image.getPixelAt (50, openRow), juce::Colour (0xff0000ff)) << c.what;
        EXPECT_TRUE (near (image.getPixelAt (50, 49 - openRow), highlightedOutline, 60)) << c.what;
    }
}

TEST_F (ComboBoxLookAndFeelTest, ActionButtonRectangles)
{
    struct Case
    {
        int kind, width, height;
        bool toggled;
        juce::Rectangle<int> fill;
        juce::Colour colour;
    };
    const juce::Colour add (0xff0000ff), del (0xffff00ff);
    box.setColour (quorix::EditableComboBox::addButtonColourId, add);
    box.setColour (quorix::EditableComboBox::deleteButtonColourId, del);
    for (const auto& c : {Case{2, 16, 16, false, {2, 2, 12, 12}, boxFill}, Case{2, 17, 17, false, {3, 3, 11, 11}, boxFill},
                          Case{2, 17, 16, false, {3, 2, 11, 12}, boxFill}, Case{0, 40, 21, false, {3, 0, 36, 19}, boxFill},
                          Case{0, 40, 21, true, {3, 0, 36, 19}, add}, Case{1, 40, 21, true, {1, 0, 36, 19}, del}})
    {
        juce::ToggleButton button;
        button.setSize (c.width, c.height);
        button.setToggleState (c.toggled, juce::dontSendNotification);
        const auto image = drawImage (c.width, c.height, [&] (juce::Graphics& g)
                                      { look.drawPopupActionButton (g, button, c.kind); });
        const auto what = juce::String (c.kind) + " " + juce::String (c.width) + "x" + juce::String (c.height);
        EXPECT_EQ (paintedBounds (image), c.fill) << what;
        EXPECT_EQ (image.getPixelAt (c.fill.getX(), c.fill.getY()), c.colour) << what;
        // The glyph sits in the middle: black on an idle button, white minus on an active delete.
        const auto centre = c.fill.getCentre();
        const auto glyph = c.toggled && c.kind == 1 ? juce::Colours::white : juce::Colours::black;
        EXPECT_TRUE (near (image.getPixelAt (c.fill.getX() + c.fill.getWidth() / 2, c.fill.getY() + c.fill.getHeight() / 2), glyph, 80))
            << what << " " << centre.toString();
    }
    EXPECT_EQ (look.getDrawHelpers().getStackSize(), 1u) << "the pushed configuration is popped";
}

TEST_F (ComboBoxLookAndFeelTest, ScrollBarDrawsOnlyAVerticalThumb)
{
    juce::ScrollBar bar (true);
    bar.setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff808080));
    const auto vertical = drawImage (
        8, 100, [&] (juce::Graphics& g)
        { look.drawScrollbar (g, bar, 0, 0, 8, 100, true, 30, 20, false, false); });
    EXPECT_EQ (paintedBounds (vertical), juce::Rectangle<int> (2, 30, 4, 20));
    EXPECT_EQ (vertical.getPixelAt (3, 40), juce::Colour (0xff808080));
    const auto hovered = drawImage (
        8, 100, [&] (juce::Graphics& g)
        { look.drawScrollbar (g, bar, 0, 0, 8, 100, true, 30, 20, true, false); });
    EXPECT_GT (hovered.getPixelAt (3, 40).getBrightness(), vertical.getPixelAt (3, 40).getBrightness());

    const auto horizontal = drawImage (
        100, 8, [&] (juce::Graphics& g)
        { look.drawScrollbar (g, bar, 0, 0, 100, 8, false, 30, 20, true, true); });
    EXPECT_TRUE (isBlank (horizontal, horizontal.getBounds()));

    juce::TextEditor editor;
    editor.setSize (30, 10);
    const auto editorImage = drawImage (30, 10,
                                        [&] (juce::Graphics& g)
                                        {
                                            look.fillTextEditorBackground (g, 30, 10, editor);
                                            look.drawTextEditorOutline (g, 30, 10, editor);
                                        });
    EXPECT_EQ (editorImage.getPixelAt (0, 0), boxFill);
    EXPECT_EQ (editorImage.getPixelAt (29, 9), boxFill);
}
} // namespace
