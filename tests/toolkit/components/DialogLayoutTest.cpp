#include "toolkit/components/Dialog.h"
#include "toolkit/look/qrxLookAndFeel.h"

#include "toolkit/support/Drawing.h"

#include <gtest/gtest.h>

namespace
{
using namespace toolkit_test;
using quorix::Dialog;

/** Dialogs off the desktop, measured and drawn with the base look-and-feel as default. */
class DialogLayoutTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        lookAndFeel = std::make_unique<quorix::qrxLookAndFeel>();
    }

    static void TearDownTestSuite()
    {
        lookAndFeel.reset();
        juce.reset();
    }

    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get()); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    static juce::Image snapshot (juce::Component& c)
    {
        return drawImage (c.getWidth(), c.getHeight(), [&] (juce::Graphics& g)
                          { c.paintEntireComponent (g, false); });
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    static inline std::unique_ptr<quorix::qrxLookAndFeel> lookAndFeel;
};

TEST_F (DialogLayoutTest, MessageDialogButtonsByKind)
{
    struct Case
    {
        quorix::DialogKind kind;
        juce::StringArray texts;
        juce::StringArray ids;
    };
    for (const auto& c : {Case{0, {"OK"}, {"1"}}, Case{1, {"OK", "Cancel"}, {"1", "0"}}, Case{2, {"OK"}, {"1"}},
                          Case{3, {}, {}}, Case{4, {}, {}}, Case{9, {}, {}}})
    {
        auto dialog = quorix::makeMessageDialog ("Title", "Message", c.kind, nullptr, nullptr);
        juce::StringArray texts, ids;
        for (auto* button : dialog->getButtons())
        {
            texts.add (button->getButtonText());
            ids.add (button->getComponentID());
            EXPECT_EQ (button->getParentComponent(), dialog.get());
            EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId), juce::Colour (0xfff1f1f1));
        }
        EXPECT_EQ (texts, c.texts) << c.kind;
        EXPECT_EQ (ids, c.ids) << c.kind;
        EXPECT_EQ (dialog->getName(), "Dialog");
        EXPECT_TRUE (dialog->isCurrentlyModal() == false);
    }
}

TEST_F (DialogLayoutTest, ButtonsShareTheRowInEqualSlots)
{
    Dialog dialog ("Title", "Short", quorix::DialogKinds::warning, nullptr, nullptr);
    ASSERT_EQ (dialog.getWidth(), 240); // a short text: at least 200 plus the margins
    dialog.addButton ("OK", 1);
    dialog.addButton ("Cancel", 0);
    ASSERT_EQ (dialog.getHeight(), 120);
    dialog.resized(); // adding buttons lays nothing out

    // Both texts fit in 60: slots of 100 from x 20, each 50 wide and centred with a 5 shift.
    EXPECT_EQ (dialog.getButton (1)->getBounds(), juce::Rectangle<int> (45, 89, 50, 21));
    EXPECT_EQ (dialog.getButton (0)->getBounds(), juce::Rectangle<int> (145, 89, 50, 21));
    EXPECT_EQ (dialog.getContentArea(), juce::Rectangle<int> (20, 10, 200, 79));
    EXPECT_EQ (dialog.getButton (7), nullptr);

    // Three buttons in 200: slots of 67, 67 and the remaining 66.
    dialog.addButton ("Later", 2);
    dialog.resized();
    EXPECT_EQ (dialog.getButton (1)->getX(), 20 + (67 - 60) / 2 + 5);
    EXPECT_EQ (dialog.getButton (0)->getX(), 87 + (67 - 60) / 2 + 5);
    EXPECT_EQ (dialog.getButton (2)->getX(), 154 + (66 - 60) / 2 + 5);

    // A wider text widens every button alike.
    Dialog wide ("Title", "Short", quorix::DialogKinds::warning, nullptr, nullptr);
    wide.addButton ("A considerably longer label", 1);
    wide.addButton ("No", 0);
    wide.resized();
    const auto fit = lookAndFeel->getTextButtonWidthToFitText (*wide.getButton (1), 21);
    ASSERT_GT (fit, 60);
    EXPECT_EQ (wide.getButton (0)->getWidth(), fit - 10);
}

TEST_F (DialogLayoutTest, PreferredWidthFollowsTheLongerTextUpTo1000)
{
    struct Case
    {
        juce::String title, message;
        int minWidth, maxWidth;
    };
    const Case cases[] = {
        {"Title", "", 240, 240},
        {"Title", "A message that is clearly wider than two hundred pixels at this size", 300, 1040},
        {"Title", juce::String::repeatedString ("word ", 200), 1000, 1040}, // wraps at 1000
    };
    for (const auto& c : cases)
    {
        Dialog dialog (c.title, c.message, 0, nullptr, nullptr);
        EXPECT_GE (dialog.getWidth(), c.minWidth) << c.message.length();
        EXPECT_LE (dialog.getWidth(), c.maxWidth) << c.message.length();
        EXPECT_EQ (dialog.getPosition(), juce::Point<int> (-20, -10));
        EXPECT_EQ (dialog.getMessageText().getJustification(), c.message.isEmpty() ? juce::Justification (juce::Justification::left) : juce::Justification (juce::Justification::centred));
    }
}

TEST_F (DialogLayoutTest, CustomComponentGetsHalfTheDialogAndWidensIt)
{
    Dialog dialog ("Title", "Message", 0, nullptr, nullptr);
    const auto before = dialog.getBounds();
    dialog.setCustomComponent (std::make_unique<juce::Component>());
    auto* custom = dialog.getCustomComponent();
    ASSERT_NE (custom, nullptr);
    EXPECT_EQ (custom->getWidth(), before.getWidth() / 2);
    EXPECT_EQ (custom->getHeight(), before.getHeight() / 2);
    EXPECT_EQ (custom->getParentComponent(), &dialog);

    auto big = std::make_unique<juce::Component>();
    big->setSize (600, 300);
    juce::Component::SafePointer<juce::Component> old (custom);
    dialog.setCustomComponent (std::move (big));
    EXPECT_EQ (old, nullptr); // the previous one is deleted
    EXPECT_EQ (dialog.getWidth(), 640);
    EXPECT_GE (dialog.getHeight(), 320);
}

TEST_F (DialogLayoutTest, IconsAndTextAreaByKind)
{
    struct Case
    {
        quorix::DialogKind kind;
        int iconWidth, iconHeight; // 0: no icon
        int titleLeft;             // where the header puts the title
    };
    for (const auto& c : {Case{0, 48, 48, 44}, Case{1, 56, 48, 48}, Case{2, 48, 48, 44}, Case{3, 0, 0, 20},
                          Case{4, 220, 96, 130}, Case{7, 0, 0, 20}})
    {
        Dialog dialog ("Title", "Message", c.kind, nullptr, nullptr);
        dialog.setSize (400, 160);
        const auto icon = lookAndFeel->getDialogIcon (dialog);
        EXPECT_EQ (icon.isValid(), c.iconWidth > 0) << c.kind;
        EXPECT_EQ (icon.getWidth(), c.iconWidth) << c.kind;
        EXPECT_EQ (icon.getHeight(), c.iconHeight) << c.kind;

        const auto textArea = lookAndFeel->getDialogTextArea (dialog);
        const auto x = 23 + c.iconWidth / 2;
        EXPECT_EQ (textArea, juce::Rectangle<int> (x, 10, 360 - x + 20, 140)) << c.kind;

        juce::Rectangle<float> titleArea;
        const auto image = drawImage (400, 160, [&] (juce::Graphics& g)
                                      { titleArea = lookAndFeel->drawDialogHeader (g, dialog, dialog.getTitleText()); });
        EXPECT_EQ (titleArea.getX(), (float)c.titleLeft) << c.kind;
        EXPECT_EQ (titleArea.getWidth(), (float)(360 - c.iconWidth / 2)) << c.kind;
        // The icon is drawn at half size from x 20; left of the title nothing else is drawn.
        const juce::Rectangle<int> iconColumn (20, 0, c.titleLeft - 20, 160);
        EXPECT_EQ (!isBlank (image, iconColumn), c.iconWidth > 0) << c.kind;
        if (c.iconWidth > 0)
        {
            // Half size: the drawn icon is at most half as wide as the image (its edges may be clear).
            const auto drawnWidth = paintedBounds (image.getClippedImage (iconColumn)).getWidth();
            EXPECT_LE (drawnWidth, c.iconWidth / 2) << c.kind;
            EXPECT_GT (drawnWidth, c.iconWidth / 4) << c.kind;
        }
        EXPECT_TRUE (isBlank (image, {0, 0, 20, 160})) << c.kind;
    }

    Dialog tiny ("Title", "", 3, nullptr, nullptr);
    tiny.setSize (10, 10);
    EXPECT_EQ (lookAndFeel->getDialogTextArea (tiny), juce::Rectangle<int> (23, 10, 0, 0));
}

TEST_F (DialogLayoutTest, MessageIsDrawnBetweenTitleAndButtonsOnlyWithButtons)
{
    for (const bool withButton : {false, true})
    {
        Dialog dialog ("Title", "Message text", quorix::DialogKinds::plain, nullptr, nullptr);
        if (withButton)
            dialog.addButton ("OK", 1);
        dialog.setSize (240, 140);
        const auto image = snapshot (dialog);

        // Title at the top (from y 10), buttons from y 109; the message lies between them.
        const juce::Rectangle<int> messageBand (20, 40, 200, 60);
        int textPixels = 0;
        for (int y = messageBand.getY(); y < messageBand.getBottom(); ++y)
            for (int x = messageBand.getX(); x < messageBand.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                    ++textPixels;
        EXPECT_EQ (textPixels > 0, withButton) << withButton;
    }
}

TEST_F (DialogLayoutTest, ForeignLookAndFeelDrawsFrameMessageAndButtonsWithoutHeader)
{
    juce::LookAndFeel_V4 foreign;
    Dialog dialog ("Title", "Message text", quorix::DialogKinds::error, nullptr, nullptr);
    dialog.addButton ("OK", 1);
    dialog.setLookAndFeel (&foreign);
    dialog.setSize (240, 140);
    const auto image = snapshot (dialog);
    dialog.setLookAndFeel (nullptr);

    EXPECT_FALSE (isBlank (image, {0, 0, 240, 140}));                             // the frame
    EXPECT_TRUE (near (image.getPixelAt (30, 25), image.getPixelAt (120, 5), 4)); // no error icon at x 20..44
    int brightRows = 0;
    for (int y = 10; y < 109; ++y)
        for (int x = 20; x < 220; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.6f)
            {
                ++brightRows;
                break;
            }
    EXPECT_GT (brightRows, 5); // the message is drawn
}
} // namespace
