#include "toolkit/components/Dialog.h"
#include "toolkit/components/SystemInformation.h"
#include "toolkit/look/qrxLookAndFeel.h"

#include "ModalTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace quorix::test;
using quorix::Dialog;

/** Needs a display: modal loops in real windows, keyboard focus, the clipboard. */
class DialogTest : public testing::Test
{
protected:
    DialogTest()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        window.setBounds (100, 80, 800, 500);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~DialogTest() override
    {
        window.removeFromDesktop();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** The dialog the window holds, or null. */
    Dialog* findDialogIn (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
            if (auto* dialog = dynamic_cast<Dialog*> (child))
                return dialog;
        return nullptr;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    quorix::qrxLookAndFeel lookAndFeel;
    juce::Component window;
};

TEST_F (DialogTest, MessageDialogEndsWithTheClickedButtonAndGoes)
{
    struct Case
    {
        quorix::DialogKind kind;
        int answer; // the button clicked; -1: Escape
        int expectedResult;
        const char* focused; // the button holding the focus; null: none
    };
    for (const auto& c : {Case{0, 1, 1, "OK"}, Case{1, 0, 0, "Cancel"}, Case{1, 1, 1, "Cancel"},
                          Case{2, 1, 1, "OK"}, Case{3, -1, 0, nullptr}, Case{4, -1, 0, nullptr}})
    {
        int result = -100;
        quorix::showMessageDialog ("Title", "Message", c.kind,
                                   juce::ModalCallbackFunction::create ([&] (int r)
                                                                        { result = r; }),
                                   &window);

        juce::Component::SafePointer<Dialog> dialog (findDialogIn (window));
        ASSERT_NE (dialog, nullptr) << c.kind; // shown at once on the message thread
        EXPECT_TRUE (dialog->isCurrentlyModal());
        EXPECT_EQ (dialog->getTitleText().getText(), "Title");

        if (c.focused != nullptr)
        {
            ASSERT_TRUE (dispatchUntil ([&]
                                        { return juce::Component::getCurrentlyFocusedComponent() != nullptr; }));
            auto* focused = dynamic_cast<juce::TextButton*> (juce::Component::getCurrentlyFocusedComponent());
            ASSERT_NE (focused, nullptr) << c.kind;
            EXPECT_EQ (focused->getButtonText(), c.focused) << c.kind;
        }

        if (c.answer >= 0)
            clickButton (*dialog, c.answer);
        else
            pressKey (window, juce::KeyPress (juce::KeyPress::escapeKey));

        EXPECT_TRUE (dispatchUntil ([&]
                                    { return dialog == nullptr; }))
            << c.kind; // deleted by the modal manager
        EXPECT_EQ (result, c.expectedResult) << c.kind;
    }
}

TEST_F (DialogTest, RunModalAnswersWithTheButtonAndKeepsTheDialog)
{
    for (const int answer : {1, 0, 5})
    {
        Dialog dialog ("Question", "Which one?", quorix::DialogKinds::warning, nullptr, nullptr);
        dialog.addButton ("OK", 1);
        dialog.addButton ("Cancel", 0);
        dialog.addButton ("Other", 5);
        ModalWatchdog watchdog;
        ModalAnswerer<Dialog> answerer ([answer] (Dialog& d)
                                        { clickButton (d, answer); });
        EXPECT_EQ (dialog.runModal ({}), answer);
        EXPECT_EQ (dialog.getResult(), answer);
        EXPECT_TRUE (dialog.isOnDesktop()); // without owner, a window of its own
        EXPECT_FALSE (watchdog.hasFired());
    }
}

TEST_F (DialogTest, HeightFitsTheTextAndNeverLeavesTheUserArea)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto userArea = display->userArea;

    struct Case
    {
        juce::String message;
        bool fillsTheArea;
    };
    const Case cases[] = {
        {"One short line", false},
        {juce::String::repeatedString ("A line of a very long message\n", 400), true},
    };
    for (const auto& c : cases)
    {
        Dialog dialog ("Title", c.message, quorix::DialogKinds::error, nullptr, nullptr);
        dialog.addButton ("OK", 1);
        juce::Rectangle<int> shownBounds;
        juce::Rectangle<int> buttonBounds;
        ModalWatchdog watchdog;
        ModalAnswerer<Dialog> answerer ([&] (Dialog& d)
                                        {
            shownBounds = d.getScreenBounds();
            buttonBounds = d.getButton (1)->getBounds();
            clickButton (d, 1); });
        EXPECT_EQ (dialog.runModal ({}), 1);

        EXPECT_TRUE (userArea.contains (shownBounds)) << shownBounds.toString();
        EXPECT_EQ (shownBounds.getHeight() == userArea.getHeight(), c.fillsTheArea) << shownBounds.toString();
        EXPECT_EQ (buttonBounds.getBottom(), shownBounds.getHeight() - 10); // the row stays at the bottom
        if (!c.fillsTheArea)
        {
            // Title, message and the button row: about 20 + 18 + 21 plus the margins.
            EXPECT_GT (shownBounds.getHeight(), 100);
            EXPECT_LT (shownBounds.getHeight(), 150);
        }
    }
}

TEST_F (DialogTest, DialogOverAnOwnerFitsInIt)
{
    Dialog dialog ("Copy system information", "System information could not be copied to clipboard.",
                   quorix::DialogKinds::error, nullptr, &window);
    dialog.addButton ("OK", 1);
    ModalWatchdog watchdog;
    juce::Rectangle<int> shown;
    ModalAnswerer<Dialog> answerer ([&] (Dialog& d)
                                    {
        shown = d.getBounds();
        EXPECT_EQ (d.getParentComponent(), &window);
        clickButton (d, 1); });
    EXPECT_EQ (dialog.runModal ({}), 1);
    EXPECT_EQ (shown.getWidth(), 200); // the size it was built with (200 x 100) over an owner; the text wraps
    EXPECT_TRUE (window.getLocalBounds().contains (shown)) << shown.toString();
}

TEST_F (DialogTest, SystemInformationReachesTheClipboard)
{
    ASSERT_TRUE (quorix::copySystemInformationToClipboard ("Sonorell", "1.0.0"));
    const auto copied = juce::SystemClipboard::getTextFromClipboard();
    EXPECT_EQ (copied, quorix::createSystemInformationText ("Sonorell", "1.0.0"));
    const auto xml = juce::parseXML (copied);
    ASSERT_NE (xml, nullptr);
    // This program counts as a standalone application (see StandaloneApplication.cpp).
    EXPECT_EQ (xml->getStringAttribute ("ProductWrapper"), "Standalone");
    EXPECT_EQ (xml->getAttributeName (xml->getNumAttributes() - 1), "ProductWrapper");
}
} // namespace
