/*
 * Checks how a dialog sizes itself, lays out its buttons, message and check box, draws its text
 * and reports clicks, and how the overlay around it shows, replaces and closes it. Tests that need
 * an overlay build the dialog, keep a raw pointer, move ownership into the host and then call
 * buttonClicked directly, so no mouse events are needed. That raw pointer is valid only until the
 * host shows another overlay. Expected sizes come from the look's own measurements and from text
 * layouts made in the test, so they follow the fonts in use. Drawing is checked by comparing
 * images with those of a dialog that has no message.
 */
#include "ui/dialogs/Dialog.h"

#include "ui/support/LookFixture.h"
#include "ui/support/TestOverlayHost.h"

#include <vector>

namespace
{
using namespace ui_test;
using sonorell::Dialog;

class DialogTest : public LookFixture
{
protected:
    // Gives the width a whole row should use: the widest text measured at the button height of 17,
    // but at least 80. Each text is measured on a throwaway button, so no dialog is needed. Two
    // short texts that would need 40 and 60 pixels give 80.
    int buttonWidthFor (std::initializer_list<const char*> texts)
    {
        int width = 80;
        for (const auto* text : texts)
        {
            juce::TextButton button (text);
            width = juce::jmax (width, look().getTextButtonWidthToFitText (button, 17));
        }
        return width;
    }

    // Owns the overlay and, through it, the dialog, so raw dialog pointers in the tests depend on
    // it.
    TestOverlayHost host;
};

//==============================================================================
struct RowCase
{
    // One button is added for each text, in this order, so slotCentres must have the same number
    // of entries.
    std::vector<const char*> texts;
    std::vector<int> slotCentres; // x of each slot's centre at 450 x 150
};

class ButtonRowTest : public DialogTest, public testing::WithParamInterface<RowCase>
{
};

TEST_P (ButtonRowTest, ButtonsAreCentredInTheirSlotsAtTheWidestTextWidth)
{
    const auto& c = GetParam();
    Dialog dialog (DialogMessage{DialogMessage::warning, "Exit", "Really quit?"});
    // The return value is simply the index here; this test looks only at positions.
    for (size_t i = 0; i < c.texts.size(); ++i)
        dialog.addButton (c.texts[i], (int)i);
    // Setting the size lays the buttons out, so the bounds are read only after it.
    dialog.setSize (450, 150);

    // All buttons of a row share one width, that of the widest text, so it is settled before the
    // buttons are compared.
    int expectedWidth = 80;
    for (const auto* text : c.texts)
        expectedWidth = juce::jmax (expectedWidth, buttonWidthFor ({text}));

    for (size_t i = 0; i < c.texts.size(); ++i)
    {
        const auto bounds = dialog.getButtons()[(int)i]->getBounds();
        EXPECT_EQ (bounds.getWidth(), expectedWidth) << c.texts[i];
        EXPECT_EQ (bounds.getHeight(), 17) << c.texts[i];
        // The row ends 10 pixels above the lower edge: 150 - 10 = 140, which puts the top of each
        // button at 123.
        EXPECT_EQ (bounds.getBottom(), 140) << c.texts[i];
        // Halves truncated toward zero: the centre may sit half a pixel left.
        EXPECT_NEAR (bounds.getX() + expectedWidth / 2.0, c.slotCentres[i], 1.0) << c.texts[i];
    }
}

// The centres follow from 20 pixels of margin on each side, which leaves 410. One button is
// centred at 20 + 205 = 225. Two get slots of 205 each, with centres at 122.5 and 327.5, written
// here as 122 and 327. They do not move with the text widths, as the long text shows.
INSTANTIATE_TEST_SUITE_P (Rows, ButtonRowTest,
                          testing::Values (RowCase{{"OK"}, {225}}, RowCase{{"Yes", "Cancel"}, {122, 327}},
                                           RowCase{{"Open website", "Cancel"}, {122, 327}},
                                           RowCase{{"A rather long confirmation text", "No"}, {122, 327}}));

TEST_F (DialogTest, ShortButtonTextsStillGetEightyPixels)
{
    auto dialog = sonorell::createMessageDialog ({DialogMessage::information, "Title", "Text"});
    dialog->setSize (450, 150);
    EXPECT_EQ (dialog->getButtons()[0]->getWidth(), 80);
    EXPECT_EQ (dialog->getButtons()[0]->getButtonText(), "OK");
    EXPECT_EQ (dialog->getButtons()[0]->getComponentID(), "1");
}

//==============================================================================
TEST_F (DialogTest, AClickReportsItsValueThenClosesTheOverlay)
{
    // The dialog is recorded with the result, to check that the callback is handed the very dialog
    // that was clicked.
    std::vector<std::pair<int, Dialog*>> results;
    bool shownDuringCallback = false;
    auto dialog = std::make_unique<Dialog> (DialogMessage{DialogMessage::warning, "Exit", "Quit now?"},
                                            [&] (int result, Dialog& d)
                                            {
                                                results.emplace_back (result, &d);
                                                // Sampled inside the callback, because afterwards
                                                // the overlay is closed and the order could no
                                                // longer be told.
                                                shownDuringCallback = host.getShownOverlay() != nullptr;
                                            });
    dialog->addButton ("Yes", 1);
    dialog->addButton ("Cancel", 0);
    // Taken before the move: the unique_ptr is empty afterwards and the host owns the dialog.
    auto* raw = dialog.get();
    host.showOverlay (std::move (dialog));
    ASSERT_EQ (host.getShownContent<Dialog>(), raw);

    // The first button was added with 1, so the result must be 1.
    raw->buttonClicked (raw->getButtons()[0]);
    EXPECT_EQ (results, (std::vector<std::pair<int, Dialog*>>{{1, raw}}));
    EXPECT_TRUE (shownDuringCallback);
    EXPECT_EQ (host.getShownOverlay(), nullptr);
    EXPECT_NE (host.overlay, nullptr); // a closed overlay stays owned until the next one
}

TEST_F (DialogTest, TheLowestReturnValueIsBroughtToTheFront)
{
    auto dialog = sonorell::createConfirmationDialog ({DialogMessage::warning, "Remove", "Remove the rows?"}, {}, {},
                                                      "Yes", "Cancel");
    auto* raw = dialog.get();
    EXPECT_EQ (raw->getLowestReturnValue(), 0);
    EXPECT_EQ (raw->getConfirmButton(), raw->getButtons()[0]);
    host.showOverlay (std::move (dialog));
    // JUCE paints children in order, so the last child is the one in front. Here it must be
    // Cancel, the second button, whose value 0 is the lowest; this is looked at after the dialog
    // is shown.
    EXPECT_EQ (raw->getChildComponent (raw->getNumChildComponents() - 1), raw->getButtons()[1]);

    // Without buttons there is no value to return and nothing to confirm: -1 and a null pointer
    // stand for that, so callers must check for null.
    Dialog bare (DialogMessage{DialogMessage::plain, "Nothing", ""});
    EXPECT_EQ (bare.getLowestReturnValue(), -1);
    EXPECT_EQ (bare.getConfirmButton(), nullptr);
}

struct ConfirmationCase
{
    // 0 is Yes and 1 is Cancel, the order in which the dialog holds its buttons.
    int buttonIndex;
    bool withCancelCallback;
    std::vector<const char*> expectedCalls;
};

class ConfirmationTest : public DialogTest, public testing::WithParamInterface<ConfirmationCase>
{
};

TEST_P (ConfirmationTest, EachButtonRunsItsOwnCallbackAndCloses)
{
    const auto& c = GetParam();
    std::vector<const char*> calls;
    // Stays empty when the case has no cancel callback. Calling an empty std::function throws, so
    // the dialog has to close on Cancel without calling it.
    std::function<void()> onCancel;
    if (c.withCancelCallback)
        onCancel = [&]
        { calls.push_back ("cancel"); };
    auto dialog = sonorell::createConfirmationDialog (
        {DialogMessage::warning, "Remove", "Remove the rows?"}, [&]
        { calls.push_back ("confirm"); },
        onCancel, "Yes", "Cancel");
    auto* raw = dialog.get();
    host.showOverlay (std::move (dialog));

    raw->buttonClicked (raw->getButtons()[c.buttonIndex]);
    EXPECT_EQ (calls, c.expectedCalls);
    EXPECT_EQ (host.getShownOverlay(), nullptr);
}

// Both buttons are tried with and without a cancel callback. The case that expects no calls is
// Cancel without one: the overlay must close all the same.
INSTANTIATE_TEST_SUITE_P (Buttons, ConfirmationTest,
                          testing::Values (ConfirmationCase{0, true, {"confirm"}}, ConfirmationCase{1, true, {"cancel"}},
                                           ConfirmationCase{1, false, {}}, ConfirmationCase{0, false, {"confirm"}}));

TEST_F (DialogTest, ANewOverlayDeletesTheOldOneWithItsContent)
{
    auto first = sonorell::createMessageDialog ({DialogMessage::information, "One", "First"});
    // A SafePointer turns null when its component is deleted, so it can be tested after the
    // deletion, where a raw pointer could not.
    juce::Component::SafePointer<Dialog> firstDialog (first.get());
    host.showOverlay (std::move (first));
    juce::Component::SafePointer<sonorell::OverlayContainer> firstContainer (host.overlay.get());

    // Showing the second dialog must delete both the first container and the dialog inside it, not
    // just hide them.
    host.showOverlay (sonorell::createMessageDialog ({DialogMessage::information, "Two", "Second"}));
    EXPECT_EQ (firstDialog, nullptr);
    EXPECT_EQ (firstContainer, nullptr);
    ASSERT_NE (host.getShownContent<Dialog>(), nullptr);
    EXPECT_EQ (host.getShownContent<Dialog>()->getTitleText().getText(), "Two");

    host.showOverlay (nullptr); // nothing happens
    EXPECT_EQ (host.getShownContent<Dialog>()->getTitleText().getText(), "Two");
}

TEST_F (DialogTest, ACallbackThatShowsTheNextDialogDirectlyIsSafe)
{
    // The callback deletes the dialog that runs it (checked by AddressSanitizer).
    auto dialog = sonorell::createConfirmationDialog (
        {DialogMessage::warning, "Remove", "Remove the rows?"}, [this]
        { host.showOverlay (sonorell::createMessageDialog ({DialogMessage::information, "Removed", "Done."})); },
        {}, "Yes", "Cancel");
    auto* raw = dialog.get();
    host.showOverlay (std::move (dialog));

    raw->buttonClicked (raw->getButtons()[0]);
    // The clicked dialog is gone by now and raw must not be used again, so the new dialog is
    // fetched from the host.
    auto* next = host.getShownContent<Dialog>();
    ASSERT_NE (next, nullptr);
    EXPECT_EQ (next->getTitleText().getText(), "Removed");
}

//==============================================================================
TEST_F (DialogTest, TextBoundsHaveAMinimumOnlyWithAMessage)
{
    // The two differ only in the message, so a difference in height comes from the message alone.
    Dialog titleOnly (DialogMessage{DialogMessage::information, "Copy", ""});
    Dialog withText (DialogMessage{DialogMessage::information, "Copy", "Done."});

    EXPECT_TRUE (titleOnly.getMessageText().getText().isEmpty());
    EXPECT_LT (titleOnly.getTextBounds().getHeight(), 80);
    EXPECT_GT (titleOnly.getTextBounds().getHeight(), 18);
    // A short message still gets the minimum height of 80; a title alone stays below it and takes
    // only what it needs.
    EXPECT_EQ (withText.getTextBounds().getHeight(), 80);
    EXPECT_LE (withText.getTextBounds().getWidth(), 204);
}

TEST_F (DialogTest, RequiredBoundsMakeRoomForTheQuitQuestionsCheckBox)
{
    Dialog dialog (DialogMessage{DialogMessage::warning, "Exit", "The watch folder is on.\nQuit anyway?"});
    dialog.addButton ("Yes", 1);
    dialog.addButton ("Cancel", 0);
    // Read before the check box is added, so the expected size starts from the bounds of the text
    // alone.
    const auto text = dialog.getTextBounds();
    dialog.setCustomComponent (std::make_unique<juce::ToggleButton> ("Don't ask again"), {0, 0, 105, 30});

    const auto icon = look().getDialogIconBounds (dialog);
    // The 29 used in the height below rests on this, so the test stops here if the icon ends
    // elsewhere.
    ASSERT_EQ (icon.getBottom(), 29);
    // The widest of the text, a floor of 200 and the check box's 105 counts.
    const auto width = juce::jmax (juce::jmax (text.getWidth(), 200), 105);
    // The taller of text and icon, then a gap of 10, the check box's 30 and another 20. A text 80
    // high gives 80 + 10 + 30 + 20 = 140.
    const auto height = juce::jmax (text.getHeight(), 29) + 10 + 30 + 20;
    // Two buttons of equal width and 4 pixels more; at the minimum width that is 2 * 80 + 4 = 164.
    const auto row = 2 * buttonWidthFor ({"Yes", "Cancel"}) + 4;
    // The origin is negative because the margins lie outside the text: 20 at the left and 10 at
    // the top. With a text of 204 x 80 and a row of 164 the result is (-20, -10, 244, 170).
    EXPECT_EQ (dialog.getRequiredBounds(), juce::Rectangle<int> (-20, -10, juce::jmax (row, width) + 40, height + 30));
    // No setSize was called here: adding the parts has already brought the dialog to its required
    // bounds.
    EXPECT_EQ (dialog.getBounds(), dialog.getRequiredBounds());

    // In the overlay it is shown at least 450 x 150, the check box centred under the text.
    auto owned = std::make_unique<Dialog> (DialogMessage{DialogMessage::warning, "Exit", "Quit anyway?"});
    owned->addButton ("Yes", 1);
    owned->setCustomComponent (std::make_unique<juce::ToggleButton> ("Don't ask again"), {0, 0, 105, 30});
    auto* raw = owned.get();
    host.showOverlay (std::move (owned));
    EXPECT_EQ (raw->getWidth(), 450);
    EXPECT_GE (raw->getHeight(), 150);
    // The text area of 410 starts at 20, so its centre is at 225. Half of the check box's 105,
    // truncated to 52, puts its left edge at 173.
    EXPECT_EQ (raw->getCustomComponent()->getX(), 20 + 205 - 52);
    // 10 pixels of top margin, the text, then the same gap of 10 that the required height counts.
    EXPECT_EQ (raw->getCustomComponent()->getY(), 10 + raw->getTextBounds().getHeight() + 10);
}

//==============================================================================
struct GrowthCase
{
    const char* what;
    int numLines;
    // False means that the message fits the standard height of 150 and the dialog must keep it.
    bool grows;
};

// Lets GoogleTest print the case by name when it lists or fails a test. It has to be in the
// namespace of GrowthCase to be found.
std::ostream& operator<< (std::ostream& out, const GrowthCase& c) { return out << c.what; }

class MessageGrowthTest : public DialogTest, public testing::WithParamInterface<GrowthCase>
{
};

TEST_P (MessageGrowthTest, AMessageDialogGrowsOnlyByWhatItsTextNeeds)
{
    juce::StringArray lines;
    for (int i = 0; i < GetParam().numLines; ++i)
        lines.add ("Line " + juce::String (i + 1) + ": the file could not be written to the output folder, which is full or read-only.");
    auto dialog = sonorell::createMessageDialog ({DialogMessage::error, "Create file report", lines.joinIntoString ("\n")});
    auto* raw = dialog.get();
    host.showOverlay (std::move (dialog));

    // Measured at the size the dialog has after growing, since the expected growth below starts
    // from where the title ends.
    const auto title = look().getDialogTitleArea (*raw, raw->getWidth(), raw->getHeight());
    const auto rowTop = raw->getButtons()[0]->getY();
    juce::TextLayout message;
    // Lays the message out at the width the dialog gives it, 450 - 2 * 20 = 410, with a height so
    // large that nothing is cut off. Its height is then what the text really needs.
    message.createLayout (raw->getMessageText(), 410.0f, 1.0e7f);

    EXPECT_EQ (raw->getWidth(), 450);
    // At 150 the message has the room from the title's bottom to the button row at 10 + 130 - 17 =
    // 123. With a title ending at 34 that is 89, so a message 120.4 high lacks 31.4 and the dialog
    // becomes 150 + 32 = 182.
    if (GetParam().grows)
    {
        // Exactly the missing height, rounded up to a whole pixel.
        EXPECT_EQ (raw->getHeight(), 150 + (int)std::ceil (message.getHeight() - ((float)(10 + 130 - 17) - title.getBottom())));
    }
    else
    {
        EXPECT_EQ (raw->getHeight(), 150);
    }
    // The row moves down with the lower edge, so the added height goes to the message.
    EXPECT_EQ (raw->getButtons()[0]->getBottom(), raw->getHeight() - 10);

    // Against the same dialog without a message: the text is drawn, and none of it lies
    // in the title band or beside the buttons.
    auto reference = sonorell::createMessageDialog ({DialogMessage::error, "Create file report", ""});
    // Both must have the same size, or the frame and title would differ too. Calling paint draws
    // the dialog itself without its child buttons, so these cannot cause a difference either.
    reference->setSize (raw->getWidth(), raw->getHeight());
    const auto image = drawImage (raw->getWidth(), raw->getHeight(), [&] (juce::Graphics& g)
                                  { raw->paint (g); });
    const auto empty = drawImage (raw->getWidth(), raw->getHeight(), [&] (juce::Graphics& g)
                                  { reference->paint (g); });
    const auto titleBottom = (int)std::floor (title.getBottom());
    const auto okX = raw->getButtons()[0]->getX();
    EXPECT_FALSE (sameRegion (image, empty, {20, titleBottom, 410, rowTop - titleBottom}));
    EXPECT_TRUE (sameRegion (image, empty, {20, 10, 410, titleBottom - 10}));
    // The strip left of the button, from the top of the row down to 13 pixels above the lower
    // edge. At a height of 150 it covers 123 to 137.
    EXPECT_TRUE (sameRegion (image, empty, {20, rowTop, okX - 20, raw->getHeight() - 13 - rowTop}));
}

INSTANTIATE_TEST_SUITE_P (Messages, MessageGrowthTest,
                          testing::Values (GrowthCase{"two lines", 2, false}, GrowthCase{"six long lines", 6, true}));

TEST_F (DialogTest, ContentLargerThanItsContainerIsFittedInsideItAndCentred)
{
    // Prefers 1001 x 700; the odd width makes the rounding of the centring show.
    struct Big : sonorell::OverlayContainer::Content
    {
        juce::Rectangle<int> getPreferredBounds() override { return {0, 0, 1001, 700}; }
    };
    sonorell::OverlayContainer container (std::make_unique<Big>(), {});
    container.setSize (800, 600);
    // Too large both ways, so it is cut to the container less 10 pixels on each side: 780 x 580.
    EXPECT_EQ (container.getContent()->getBounds(), juce::Rectangle<int> (10, 10, 780, 580));
    container.setSize (1200, 650);
    // Only the height is cut now, to 650 - 20 = 630. The width fits and is centred: (1200 - 1001)
    // / 2 = 99.5, truncated to 99.
    EXPECT_EQ (container.getContent()->getBounds(), juce::Rectangle<int> (99, 10, 1001, 630));

    // A content that is not hosted ignores its close request.
    Big loose;
    loose.closeOverlay();
}

// A message of hundreds of lines in a window of 600 pixels: the dialog stays inside the
// window with its button, and the text scrolls between the title and the button row,
// drawn there and nowhere else. A message that fits is drawn by the dialog itself.
TEST_F (DialogTest, AMessageTallerThanTheWindowScrollsAndItsButtonStaysInside)
{
    juce::StringArray lines;
    for (int i = 0; i < 300; ++i)
        lines.add ("take " + juce::String (i) + ".wav was not processed: the file ends at 00:00:10 of the 00:00:20 its header gives.");
    auto dialog = sonorell::createMessageDialog ({DialogMessage::error, "Watch folder", "These files were not processed:\n" + lines.joinIntoString ("\n")});
    auto* raw = dialog.get();
    host.showOverlay (std::move (dialog));

    EXPECT_TRUE (host.getLocalBounds().contains (raw->getBoundsInParent()));
    auto* ok = raw->getButtons()[0];
    EXPECT_TRUE (raw->getLocalBounds().contains (ok->getBounds()));
    EXPECT_EQ (ok->getBottom(), raw->getHeight() - 10);

    // The scroller exists only while the message does not fit, so null is a normal answer for
    // other dialogs.
    auto* scroller = raw->getMessageScroller();
    ASSERT_NE (scroller, nullptr);
    const auto title = look().getDialogTitleArea (*raw, raw->getWidth(), raw->getHeight());
    // One pixel of tolerance, as the title ends at a fraction of a pixel while components sit on
    // whole ones.
    EXPECT_GE ((float)scroller->getY(), title.getBottom() - 1.0f);
    EXPECT_LE (scroller->getBottom(), ok->getY());
    EXPECT_GT (scroller->getViewedComponent()->getHeight(), scroller->getHeight());
    EXPECT_TRUE (scroller->getVerticalScrollBar().isVisible());

    // Scrolled to its end, the last line is in view.
    scroller->setViewPositionProportionately (0.0, 1.0);
    // Position plus view height reaches the full height of the text exactly: nothing is left below
    // the view, and it does not scroll past the end.
    EXPECT_EQ (scroller->getViewPositionY() + scroller->getViewHeight(), scroller->getViewedComponent()->getHeight());

    // The text is drawn in the view; the dialog draws no message of its own beside it.
    const auto inView = drawImage (scroller->getWidth(), scroller->getHeight(), [&] (juce::Graphics& g)
                                   { scroller->paintEntireComponent (g, false); });
    // Nothing is drawn into this one, which makes it the background the view is compared with.
    const auto blankView = drawImage (scroller->getWidth(), scroller->getHeight(), [] (juce::Graphics&) {});
    EXPECT_FALSE (sameRegion (inView, blankView, {0, 0, scroller->getWidth(), scroller->getHeight()}));
    auto reference = sonorell::createMessageDialog ({DialogMessage::error, "Watch folder", ""});
    reference->setSize (raw->getWidth(), raw->getHeight());
    const auto own = drawImage (raw->getWidth(), raw->getHeight(), [&] (juce::Graphics& g)
                                { raw->paint (g); });
    const auto empty = drawImage (raw->getWidth(), raw->getHeight(), [&] (juce::Graphics& g)
                                  { reference->paint (g); });
    EXPECT_TRUE (sameRegion (own, empty, {0, 0, raw->getWidth(), raw->getHeight()}));

    // In a window tall enough the same dialog grows instead, and the view goes.
    host.setSize (800, 20000);
    // Resizing the host lays the open dialog out again. The scroller is asked for anew, because
    // the pointer from before the resize is no longer good.
    EXPECT_EQ (raw->getMessageScroller(), nullptr);
    EXPECT_EQ (raw->getButtons()[0]->getBottom(), raw->getHeight() - 10);
    host.setSize (800, 600);
}

// A title or message shown as given would let a name send controls to the screen: they
// are shown escaped, and the message keeps its own line feeds.
TEST_F (DialogTest, ControlCharactersOfANameAreShownEscaped)
{
    const auto escape = juce::String::charToString (0x1b);
    Dialog dialog (DialogMessage{DialogMessage::error, "Watch " + escape + "[2J", "These files:\nevil" + escape + "]0;title" + juce::String::charToString (0x07) + ".wav"});
    // Only the control character is replaced, by a backslash, an x and two upper-case hex digits:
    // 0x1b becomes \x1B, and the printable [2J behind it stays.
    EXPECT_EQ (dialog.getTitleText().getText(), "Watch \\x1B[2J");
    EXPECT_EQ (dialog.getMessageText().getText(), "These files:\nevil\\x1B]0;title\\x07.wav");
}

TEST_F (DialogTest, TheOverlayDarkensTheContent)
{
    host.showOverlay (sonorell::createMessageDialog ({DialogMessage::information, "Title", "Text"}));
    const auto image = drawImage (800, 600, [&] (juce::Graphics& g)
                                  { host.overlay->paint (g); });
    // Black with an alpha of 0x4c, 76 of 255 or about 30 percent. Only the overlay's own paint
    // runs, so the dialog is not in the image.
    EXPECT_EQ (image.getPixelAt (5, 5), juce::Colour (0x4c000000));
}

//==============================================================================
TEST_F (DialogTest, IconAndTitleAreCentredAgainstEachOther)
{
    const auto& icon = look().getInformationIcon();
    // The picture may have a transparent edge, so its first inked row is measured, and halved
    // because it is drawn at half size.
    const auto iconInkTop = inkBounds (icon, icon.getBounds(), 128).getY() / 2;

    struct Case
    {
        const char* title;
        bool titleTaller;
    };
    for (const auto& c : {Case{"Copy", false},
                          Case{"A title long enough to need two lines in the dialog at this width", true}})
    {
        Dialog dialog (DialogMessage{DialogMessage::information, c.title, ""});
        dialog.setSize (450, 150);
        juce::Rectangle<float> title;
        const auto image = drawImage (450, 150, [&] (juce::Graphics& g)
                                      { title = look().drawDialogTitle (g, dialog); });

        juce::TextLayout layout;
        // The title has what the icon of 24 and a gap of 10 leave of the 410, which is 376.
        layout.createLayout (dialog.getTitleText(), 410.0f - 24.0f - 10.0f, 1.0e7f);
        // The distance by which the shorter of the two moves down. A title 18 high gives |12 - 9|
        // = 3: the icon stays at 10 and the title starts at 13. One 36 high gives |12 - 18| = 6:
        // the title stays at 10 and the icon starts at 16.
        const auto d = (int)std::nearbyint (std::abs (12.0f - layout.getHeight() * 0.5f));
        // Makes sure the font in use really gives the case its name, or the branches below would
        // test the wrong one.
        ASSERT_EQ (layout.getHeight() > 24.0f, c.titleTaller);

        EXPECT_EQ (title.getY(), c.titleTaller ? 10.0f : 10.0f + (float)d) << c.title;
        const auto iconTop = c.titleTaller ? 10 + d : 10;
        // 1 pixel: the icon is resampled to half size.
        EXPECT_NEAR (inkBounds (image, {20, 0, 24, 150}, 128).getY(), iconTop + iconInkTop, 1) << c.title;
    }
}
} // namespace
