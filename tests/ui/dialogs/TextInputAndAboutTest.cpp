/*
 * Checks the dialog that asks for a line of text and the about panel, both shown in a test overlay
 * host of 800 x 600. The text dialog reports text and result to a callback that stores them in the
 * fixture. The panel gets an opener that writes down each request instead of starting a program,
 * and whose success the tests can switch off. A click may close the overlay or put another in its
 * place, so what is shown afterwards is read from the host.
 */
#include "ui/dialogs/AboutPanel.h"
#include "ui/dialogs/Dialog.h"
#include "ui/dialogs/TextInputDialog.h"

#include "support/MessageLoopWaits.h"
#include "ui/support/LookFixture.h"
#include "ui/support/TestOverlayHost.h"

#include <vector>

namespace
{
using namespace ui_test;
using sonorell::TextInputDialog;

class TextInputDialogTest : public LookFixture
{
protected:
    // Builds a dialog whose callback stores each answer in results, hands it to the host and
    // returns a pointer that does not own it. The default prompt is short enough to leave the
    // dialog at 450 x 150.
    TextInputDialog* show (const juce::String& promptText = "Enter profile name")
    {
        juce::AttributedString prompt;
        prompt.append (promptText, juce::Font (15.0f), juce::Colours::white);
        auto dialog = std::make_unique<TextInputDialog> (prompt, [this] (const juce::String& text, int result)
                                                         { results.emplace_back (text, result); });
        auto* raw = dialog.get();
        host.showOverlay (std::move (dialog));
        return raw;
    }

    /** Sets the text; the editor tells its listeners through a posted message, which is
        waited for (bounded) by posting a marker behind it. */
    static void type (TextInputDialog& dialog, const juce::String& text)
    {
        // The second argument asks JUCE to send the change message; without it the listeners would
        // not hear of the new text.
        dialog.getEditor().setText (text, true);
        ASSERT_TRUE (test_support::deliverPosted (2000));
    }

    // Declared before host, so it is destroyed after it: the callback of a dialog still in the
    // host refers to this list.
    std::vector<std::pair<juce::String, int>> results;
    TestOverlayHost host;
};

TEST_F (TextInputDialogTest, OkFollowsTheText)
{
    auto* dialog = show();
    auto* ok = dialog->getConfirmButton();
    ASSERT_NE (ok, nullptr);
    // The editor starts empty, so OK must be disabled before anything is typed.
    EXPECT_FALSE (ok->isEnabled());

    struct Step
    {
        const char* text;
        bool enabled;
    };
    // All steps run on one dialog, so OK has to go off again as well as on. Text of spaces or tabs
    // alone counts as empty, while " x " is enough.
    for (const auto& step : {Step{"   ", false}, Step{" x ", true}, Step{"\t", false}, Step{"Broadcast", true}, Step{"", false}})
    {
        type (*dialog, step.text);
        EXPECT_EQ (ok->isEnabled(), step.enabled) << '"' << step.text << '"';
    }
}

TEST_F (TextInputDialogTest, ReturnAndEscapeDoNothingAndCancelReportsTheText)
{
    auto* dialog = show();
    type (*dialog, "My profile");
    dialog->getEditor().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    dialog->getEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (results.empty());
    EXPECT_NE (host.getShownOverlay(), nullptr);

    dialog->buttonClicked (dialog->getButtons()[1]);
    // Cancel hands over the typed text as well, with the result 0. A caller must go by the result
    // and not by whether there is text.
    EXPECT_EQ (results, (std::vector<std::pair<juce::String, int>>{{"My profile", 0}}));
    EXPECT_EQ (host.getShownOverlay(), nullptr);
}

TEST_F (TextInputDialogTest, ButtonsSpanTheBottomRowAt450x150)
{
    auto* dialog = show();
    ASSERT_EQ (dialog->getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 450, 150));
    // The row's top is 150 - 10 - 17 = 123. The buttons take 164 of the 410 pixels each, one from
    // the left margin at 20 and one ending at the right margin at 430, with 82 between them.
    EXPECT_EQ (dialog->getButtons()[0]->getBounds(), juce::Rectangle<int> (20, 123, 164, 17));
    EXPECT_EQ (dialog->getButtons()[1]->getBounds(), juce::Rectangle<int> (266, 123, 164, 17));
    EXPECT_EQ (dialog->getEditor().getX(), 20);
    EXPECT_EQ (dialog->getEditor().getWidth(), 410);
    // The editor sits between the prompt's third and the buttons.
    EXPECT_GE (dialog->getEditor().getY(), 10 + 42);
    EXPECT_LE (dialog->getEditor().getBottom(), 123);
}

TEST_F (TextInputDialogTest, ATallPromptGrowsTheDialogAboutItsCentre)
{
    auto* dialog = show ("First line of the prompt\nSecond line of the prompt\nThird line of the prompt");
    const auto bounds = dialog->getBounds();
    EXPECT_GT (bounds.getHeight(), 150);
    EXPECT_EQ (bounds.getWidth(), 450);
    // Grown by the same amount at the top and the bottom of the centred 450 x 150.
    EXPECT_EQ (bounds.getY() + bounds.getBottom(), 600);

    // The same text, font size and width as in the dialog, so this height is the one it had to
    // make room for. The colour is left out, as it does not change the size.
    juce::TextLayout prompt;
    juce::AttributedString text;
    text.append ("First line of the prompt\nSecond line of the prompt\nThird line of the prompt", juce::Font (15.0f));
    prompt.createLayout (text, 410.0f, 1.0e7f);
    // The prompt now fits the top third, within the rounding of the growth.
    EXPECT_LE (prompt.getHeight(), (float)(bounds.getHeight() - 20) * 0.33f + 0.5f);

    // The buttons sit on the bottom row of the grown dialog, the editor above them.
    const auto rowTop = bounds.getHeight() - 10 - 17;
    EXPECT_EQ (dialog->getButtons()[0]->getY(), rowTop);
    EXPECT_EQ (dialog->getButtons()[1]->getY(), rowTop);
    EXPECT_LE (dialog->getEditor().getBottom(), rowTop);
    EXPECT_GE (dialog->getEditor().getY(), (int)prompt.getHeight() + 10);
}

//==============================================================================
class RecordingOpener : public quorix::DesktopOpener
{
public:
    bool openDocument (const juce::File& document) override
    {
        calls.add ("document " + document.getFullPathName());
        return succeeds;
    }

    bool openUrl (const juce::String& address) override
    {
        calls.add ("url " + address);
        return succeeds;
    }

    juce::StringArray calls;
    // The answer to both calls. Set to false, it acts as a reader or browser that does not start.
    bool succeeds = true;
};

class AboutPanelTest : public LookFixture
{
protected:
    // The panel keeps working with the address of opener, so opener is declared before host and
    // outlives the panels in it.
    sonorell::AboutPanel* show (const juce::File& manual)
    {
        auto panel = std::make_unique<sonorell::AboutPanel> ("Sonorell", "1.2.3", nullptr, &opener, manual);
        auto* raw = panel.get();
        host.showOverlay (std::move (panel));
        return raw;
    }

    // A path below the temporary file's own name, where no manual exists.
    juce::File missingManual() const { return temporary.getFile().getChildFile ("Sonorell.pdf"); }

    RecordingOpener opener;
    // Only reserves a name: the file itself exists once a test writes to it, and JUCE deletes it
    // at the end.
    juce::TemporaryFile temporary;
    TestOverlayHost host;
};

TEST_F (AboutPanelTest, ButtonsSpreadOverTheBandBelow100)
{
    struct Case
    {
        int height;
        std::vector<int> tops;
    };
    // The band runs from 100 to 80 above the lower edge and is split into four slots, with a
    // button of 21 centred in each. At 300 a slot is 120 / 4 = 30, so the first top is 100 + 4 =
    // 104 and the next ones follow every 30. At 400 slots of 55 give 117. At 180 and below the
    // band is empty, and all four lie at 100 - 10 = 90.
    for (const auto& c : {Case{300, {104, 134, 164, 194}}, Case{180, {90, 90, 90, 90}}, Case{120, {90, 90, 90, 90}},
                          Case{400, {117, 172, 227, 282}}})
    {
        sonorell::AboutPanel panel ("Sonorell", "1.2.3", nullptr, &opener, missingManual());
        panel.setSize (300, c.height);
        int index = 0;
        for (auto* button : {&panel.getOpenUserGuideButton(), &panel.getVisitWebsiteButton(),
                             &panel.getCopySystemInfoButton(), &panel.getCloseButton()})
        {
            EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (30, c.tops[(size_t)index], 240, 21))
                << c.height << " " << button->getButtonText();
            ++index;
        }
    }

    auto* shown = show (missingManual());
    // Centred in the host: (800 - 300) / 2 = 250 and (600 - 300) / 2 = 150.
    EXPECT_EQ (shown->getBounds(), juce::Rectangle<int> (250, 150, 300, 300));
    EXPECT_EQ (shown->getVisitWebsiteButton().getButtonText(), "Visit quorix online");
}

TEST_F (AboutPanelTest, AMissingManualOffersTheWebsite)
{
    auto* panel = show (missingManual());
    // Needed because the click below deletes the panel, after which the raw pointer cannot be
    // used.
    juce::Component::SafePointer<sonorell::AboutPanel> alive (panel);
    panel->buttonClicked (&panel->getOpenUserGuideButton());

    EXPECT_EQ (alive, nullptr); // replaced by the dialog
    // The opener is not even asked when the file is not there.
    EXPECT_TRUE (opener.calls.isEmpty());
    auto* dialog = host.getShownContent<sonorell::Dialog>();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getKind(), DialogMessage::error);
    EXPECT_EQ (dialog->getTitleText().getText(), "Open user manual");
    EXPECT_EQ (dialog->getMessageText().getText(),
               "Could not open user manual.\nPlease download the manual from our website\nhttps://www.quorix.example.");
    ASSERT_EQ (dialog->getButtons().size(), 2);
    EXPECT_EQ (dialog->getButtons()[0]->getButtonText(), "Open website");
    EXPECT_EQ (dialog->getButtons()[1]->getButtonText(), "Cancel");

    opener.succeeds = false; // the overlay closes whether or not a browser starts
    dialog->buttonClicked (dialog->getButtons()[0]);
    // This button leads to the product's own page, while the panel's website button opens the
    // plain address.
    EXPECT_EQ (opener.calls, juce::StringArray ("url https://www.quorix.example/products/Sonorell"));
    EXPECT_EQ (host.getShownOverlay(), nullptr);
}

TEST_F (AboutPanelTest, APresentManualOpensAndThePanelCloses)
{
    const auto manual = temporary.getFile();
    // Creates the file. Its content does not matter, as the recording opener never reads it.
    ASSERT_TRUE (manual.replaceWithText ("%PDF-1.4"));
    auto* panel = show (manual);
    panel->buttonClicked (&panel->getOpenUserGuideButton());

    EXPECT_EQ (opener.calls, juce::StringArray ("document " + manual.getFullPathName()));
    EXPECT_EQ (host.getShownOverlay(), nullptr);
    // One overlay in all, the panel itself: no dialog came up after the manual opened.
    EXPECT_EQ (host.numShown, 1);

    // A manual whose reader does not start leads to the dialog after all.
    opener.succeeds = false;
    auto* again = show (manual);
    again->buttonClicked (&again->getOpenUserGuideButton());
    ASSERT_NE (host.getShownContent<sonorell::Dialog>(), nullptr);
    EXPECT_EQ (host.getShownContent<sonorell::Dialog>()->getTitleText().getText(), "Open user manual");
}

TEST_F (AboutPanelTest, TheWebsiteClosesThePanelOnlyWhenItOpens)
{
    opener.succeeds = false;
    auto* panel = show (missingManual());
    panel->buttonClicked (&panel->getVisitWebsiteButton());
    EXPECT_EQ (opener.calls, juce::StringArray ("url https://www.quorix.example"));
    EXPECT_EQ (host.getShownContent<sonorell::AboutPanel>(), panel);
    // The failed attempt leaves the same panel in place and shows no dialog, so the user can try
    // again.
    EXPECT_EQ (host.numShown, 1);

    opener.succeeds = true;
    panel->buttonClicked (&panel->getVisitWebsiteButton());
    EXPECT_EQ (host.getShownOverlay(), nullptr);

    auto* closing = show (missingManual());
    closing->buttonClicked (&closing->getCloseButton());
    EXPECT_EQ (host.getShownOverlay(), nullptr);
}

TEST_F (AboutPanelTest, DrawsThePanelAndTheTitle)
{
    auto* panel = show (missingManual());
    // At a scale of 1 the image's pixels match the panel's coordinates, so the positions below can
    // be used as they are.
    const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    // The panel is filled inside its rounded edge, and the title is drawn at (30, 20).
    EXPECT_EQ (image.getPixelAt (150, 60).getAlpha(), 255);
    EXPECT_FALSE (isBlank (image, {0, 0, 300, 300}));
    const auto& title = look().getMediumTypeface();
    ASSERT_NE (title, nullptr);
    // Taken between the title and the first button, which starts at 104, so it is the plain colour
    // of the panel.
    const auto background = image.getPixelAt (150, 60);
    bool titleInk = false;
    // Looks through the title's area for one pixel that differs clearly from the panel's colour
    // and stops at the first. The tolerance of 40 keeps faint differences from counting as text.
    for (int y = 20; y < 40 && !titleInk; ++y)
        for (int x = 30; x < 200 && !titleInk; ++x)
            titleInk = !near (image.getPixelAt (x, y), background, 40);
    EXPECT_TRUE (titleInk);
}
} // namespace
