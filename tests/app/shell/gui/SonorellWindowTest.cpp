#include "app/shell/SonorellWindow.h"
#include "app/shell/ApplicationStateRoot.h"
#include "app/shell/Peer.h"
#include "app/shell/QuitQuestions.h"
#include "core/watch/WatchFolder.h"
#include "engine/naming/IOProvider.h"
#include "engine/support/TemporaryHome.h"
#include "ui/dialogs/Dialog.h"

#include "FakeInput.h"
#include "support/MessageLoopWaits.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace
{
/** How many of the lines name the file: hold it, followed by nothing or a space. */
int countLinesNaming (const juce::StringArray& lines, const juce::String& name)
{
    int n = 0;
    for (const auto& line : lines)
        n += line == name || line.startsWith (name + " ") ? 1 : 0;
    return n;
}

/** The main window on the (virtual) display over a Core that is never initialised, so a
    user batch stays "running" until the test stops it. */
class SonorellWindowTest : public testing::Test
{
protected:
    SonorellWindowTest()
    {
        core = std::make_unique<Core> (&ioProvider, nullptr);
        window = std::make_unique<sonorell::SonorellWindow> (*core, root,
                                                             [this]
                                                             {
                                                                 sonorell::QuitQuestions::askBeforeQuitting (
                                                                     *core, &settings, sonorell::getPeer(), [this]
                                                                     { ++quits; });
                                                             });
        window->setVisible (true);
    }

    ~SonorellWindowTest() override
    {
        if (core->isUserBatchRunning())
            core->stopProcessing (true);
        window.reset();
        core.reset();
    }

    /** Whether the window came on the (virtual) screen and got the keyboard focus, as
        real clicks and keys need. */
    ::testing::AssertionResult showsWithTheFocus()
    {
        if (!fake_input::isAvailable())
            return ::testing::AssertionFailure() << "no X display with the test extension";

        if (!fake_input::waitFor ([this]
                                  { return window->isShowing(); },
                                  10000))
            return ::testing::AssertionFailure() << "the window never showed";

        if (!fake_input::focusWindowOf (*window, 10000))
            return ::testing::AssertionFailure() << "the window never got the focus";

        return ::testing::AssertionSuccess();
    }

    sonorell::Dialog* shownDialog() const
    {
        auto* peer = window->getPeerContent();
        auto* overlay = peer->getOverlay();
        return overlay != nullptr && overlay->getParentComponent() == peer ? dynamic_cast<sonorell::Dialog*> (overlay->getContent())
                                                                           : nullptr;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TemporaryHome home;
    IOProvider ioProvider;
    std::unique_ptr<Core> core;
    sonorell::ApplicationStateRoot root{nullptr, "test"};
    juce::PropertySet settings;
    int quits = 0;
    std::unique_ptr<sonorell::SonorellWindow> window;
};
} // namespace

TEST_F (SonorellWindowTest, OpensInsideTheUserAreaWithTitleLookAndPeer)
{
    const auto userArea = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    const auto initial = sonorell::SonorellWindow::getInitialBounds (userArea);

    EXPECT_EQ (window->getName(), sonorell::SonorellWindow::getTitle());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    // The minimum size governs on a small display.
    EXPECT_EQ (window->getWidth(), juce::jmax (initial.getWidth(), 650));
    EXPECT_EQ (window->getHeight(), juce::jmax (initial.getHeight(), 550));
    EXPECT_EQ (window->getConstrainer()->getMinimumWidth(), 650);
    EXPECT_EQ (window->getConstrainer()->getMinimumHeight(), 550);

    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &window->getProductLook());
    ASSERT_NE (window->getPeerContent(), nullptr);
    EXPECT_EQ (sonorell::getPeer(), window->getPeerContent());
    EXPECT_EQ (sonorell::findOverlayHost(), static_cast<sonorell::OverlayHost*> (window->getPeerContent()));
    ASSERT_EQ (root.getChildren().size(), 1);
    EXPECT_EQ (root.getChildren()[0]->getName(), "Peer");

    // Drawn: the dark band at the top of the content, the window's background below it.
    auto* peer = window->getPeerContent();
    const auto snapshot = window->createComponentSnapshot (window->getLocalBounds());
    const auto peerTop = peer->getY();
    // x 10 is left of the menu bar, whose sections cover the band from x 20.
    EXPECT_EQ (snapshot.getPixelAt (10, peerTop + 30), juce::Colour (0xff2d2d2d));
    EXPECT_EQ (snapshot.getPixelAt (30, peerTop + peer->getBandHeight() + 5), juce::Colour (0xff454445));
}

TEST_F (SonorellWindowTest, CloseButtonDuringABatchAsksAndStaysOpen)
{
    core->startProcessing (true);
    window->closeButtonPressed();

    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (quits, 0);
    ASSERT_NE (shownDialog(), nullptr);
    EXPECT_EQ (shownDialog()->getTitleText().getText(), "Exit");
    EXPECT_EQ (shownDialog()->getMessageText().getText(), sonorell::QuitQuestions::batchText);

    core->stopProcessing (true);
    window->closeButtonPressed();
    EXPECT_EQ (quits, 1);
}

TEST_F (SonorellWindowTest, KeysAnywhereInTheWindowReachTheCommands)
{
    ASSERT_NE (window->getPeer(), nullptr);
    EXPECT_TRUE (window->getPeer()->handleKeyPress (juce::KeyPress ('s', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (core->isUserBatchRunning());

    window->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::deleteKey));
    ASSERT_NE (shownDialog(), nullptr);
    EXPECT_EQ (shownDialog()->getTitleText().getText(), "Remove entry");
}

// Two causes told at once through the window's message path (the watch folder tells the
// Core's message sink, the window's content) are both seen, one after the other, each
// closed by a real click; the quit question asked meanwhile is shown at once, and the
// message it covered is shown again after it.
TEST_F (SonorellWindowTest, TwoMessagesAtOnceAreBothSeenAndTheQuitQuestionGoesFirst)
{
    ASSERT_TRUE (showsWithTheFocus());

    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("in");
    ASSERT_TRUE (folder.createDirectory());
    const auto first = folder.getChildFile ("first.wav");
    const auto second = folder.getChildFile ("second.wav");
    ASSERT_TRUE (first.replaceWithText ("a take") && second.replaceWithText ("another take"));

    WatchFolder watch (*core);
    watch.watchJobFailed ({first.getFullPathName()}, "the output folder could not be synced: Input/output error", true,
                          FailedStep::of (FailedStep::Step::sync, folder, EIO));
    auto refusedName = FailedStep::of (FailedStep::Step::move, folder.getChildFile ("aaa_Compliant.wav"), ENAMETOOLONG);
    refusedName.nameRefused = true;
    watch.watchJobFailed ({second.getFullPathName()}, "the output aaa_Compliant.wav could not be written: " + FailedStep::refusedNameText (folder), true,
                          refusedName);

    const auto shownText = [this]
    {
        auto* dialog = shownDialog();
        return dialog != nullptr ? dialog->getMessageText().getText() : juce::String();
    };

    const auto clickButton = [this] (int returnValue)
    {
        auto* dialog = shownDialog();
        ASSERT_NE (dialog, nullptr);

        for (auto* button : dialog->getButtons())
        {
            if (button->getComponentID().getIntValue() == returnValue)
            {
                const auto target = button->localPointToGlobal (button->getLocalBounds().getCentre());
                ASSERT_TRUE (fake_input::click (target.x, target.y, 10000));
                return;
            }
        }

        FAIL() << "no button with return value " << returnValue;
    };

    ASSERT_TRUE (shownText().startsWith ("first.wav was not processed: the output folder could not be synced")) << shownText();
    EXPECT_EQ (window->getPeerContent()->getWaitingMessages().size(), 1u);

    // The question comes first; cancelled, the message it covered is back.
    core->startProcessing (true);
    window->closeButtonPressed();
    ASSERT_NE (shownDialog(), nullptr);
    EXPECT_EQ (shownDialog()->getTitleText().getText(), "Exit");
    clickButton (0);
    ASSERT_TRUE (fake_input::waitFor ([&]
                                      { return shownText().startsWith ("first.wav was not processed"); },
                                      10000))
        << shownText();
    EXPECT_EQ (quits, 0);

    clickButton (1);
    ASSERT_TRUE (fake_input::waitFor ([&]
                                      { return shownText().startsWith ("second.wav was not processed: the output aaa_Compliant.wav could not be written: the disk of"); },
                                      10000))
        << shownText();

    clickButton (1);
    EXPECT_TRUE (fake_input::waitFor ([this]
                                      { return shownDialog() == nullptr; },
                                      10000));
    EXPECT_TRUE (window->getPeerContent()->getWaitingMessages().empty());
}

namespace
{
/** How the watch folder is told of the files a cause hit, one job's end at a time. */
enum class FailureCause
{
    leftForTheirContent, ///< cut takes: each job ends with an error of its own input
    outputFolderMissing  ///< every try fails outside the input, for the same folder
};

class ManyFailuresWindowTest : public SonorellWindowTest, public testing::WithParamInterface<FailureCause>
{
};
} // namespace

// 300 files that one cause hits, told job by job as their jobs end (the watch folder's
// path to the window): a few dialogs, never one per file, each no taller than the window,
// its "OK" on the screen and closed by a real click on it. One name holds line feeds and
// terminal escapes: the dialog shows it escaped, on one line.
TEST_P (ManyFailuresWindowTest, AreAFewDialogsEachClosedByAClickOnItsButtonOnTheScreen)
{
    ASSERT_TRUE (showsWithTheFocus());

    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("in");
    ASSERT_TRUE (folder.createDirectory());
    const auto escape = juce::String::charToString (0x1b);
    const auto evilName = "evil\nname" + escape + "]0;title" + juce::String::charToString (0x07) + escape + "[2J.wav";
    juce::StringArray paths;

    for (int i = 0; i < 300; ++i)
    {
        const auto file = folder.getChildFile (i == 150 ? evilName : "take " + juce::String (i) + ".wav");
        ASSERT_TRUE (file.replaceWithText ("a take " + juce::String (i)));
        paths.add (file.getFullPathName());
    }

    WatchFolder watch (*core);
    const auto gone = folder.getSiblingFile ("out");

    for (const auto& path : paths)
    {
        if (GetParam() == FailureCause::leftForTheirContent)
            watch.watchJobFailed ({path}, "the file ends at 00:00:10 of the 00:00:20 its header gives", false, {});
        else
            watch.watchJobFailed ({path}, "the output folder " + gone.getFullPathName() + " is missing: is its disk or share connected?", true,
                                  FailedStep::of (FailedStep::Step::makeFolder, gone, ENOENT));
    }

    auto* nativePeer = window->getPeer();
    ASSERT_NE (nativePeer, nullptr);
    const auto handle = (unsigned long)(juce::pointer_sized_uint)nativePeer->getNativeHandle();
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE (fake_input::waitFor ([&]
                                      { return fake_input::getWindowScreenBounds (handle, x, y, width, height); },
                                      5000));
    const juce::Rectangle<int> windowOnScreen (x, y, width, height);
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;

    int numDialogs = 0;
    juce::StringArray told;

    while (auto* dialog = shownDialog())
    {
        ASSERT_LT (++numDialogs, 5) << "one dialog per file";
        const auto text = dialog->getMessageText().getText();
        told.addArray (juce::StringArray::fromLines (text));
        EXPECT_FALSE (text.contains ("?.")) << text;

        const auto dialogOnScreen = dialog->getScreenBounds();
        EXPECT_TRUE (windowOnScreen.contains (dialogOnScreen)) << dialogOnScreen.toString() << " in " << windowOnScreen.toString();

        auto* ok = dialog->getConfirmButton();
        ASSERT_NE (ok, nullptr);
        const auto button = ok->getScreenBounds();
        EXPECT_TRUE (screen.contains (button) && windowOnScreen.contains (button)) << button.toString();

        const auto target = button.getCentre();
        ASSERT_TRUE (fake_input::click (target.x, target.y, 10000));
        // Closed, and the next message, if one waits, shown (it follows the click's return).
        ASSERT_TRUE (fake_input::waitFor ([&]
                                          { return shownDialog() != dialog && (shownDialog() != nullptr || window->getPeerContent()->getWaitingMessages().empty()); },
                                          10000))
            << "the click did not close the dialog";
    }

    EXPECT_GE (numDialogs, 1);
    EXPECT_TRUE (window->getPeerContent()->getWaitingMessages().empty());

    // Every file named, the escaped name on a line of its own text.
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ (countLinesNaming (told, "take " + juce::String (i) + ".wav"), i == 150 ? 0 : 1) << i;

    const auto escapedName = "evil\\nname\\x1B]0;title\\x07\\x1B[2J.wav";
    EXPECT_EQ (countLinesNaming (told, escapedName), 1) << told.joinIntoString ("\n").substring (0, 2000);
    EXPECT_FALSE (told.joinIntoString ("\n").containsChar (0x1b));
}

INSTANTIATE_TEST_SUITE_P (Causes, ManyFailuresWindowTest,
                          testing::Values (FailureCause::leftForTheirContent, FailureCause::outputFolderMissing));

TEST_F (SonorellWindowTest, ResetsTheDefaultLookWhenItGoes)
{
    window.reset();
    EXPECT_EQ (sonorell::getPeer(), nullptr);
    EXPECT_EQ (dynamic_cast<sonorell::SonorellLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

namespace
{
/** A box over the main window: opaque, one colour, taking the keyboard focus when shown (as
    the import's progress box does) or never (as tooltips and menus). */
class CoveringBox : public juce::Component
{
public:
    static constexpr juce::uint32 colour = 0xffff00ff; // found nowhere in the product look

    explicit CoveringBox (bool takesFocus)
    {
        setOpaque (true);
        setWantsKeyboardFocus (takesFocus);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (colour)); }
};

enum class Closing
{
    hidden,
    takenOffTheDesktop,
    deleted
};

class UncoveredAreaTest : public SonorellWindowTest, public testing::WithParamInterface<std::tuple<Closing, bool>>
{
};
} // namespace

TEST_P (UncoveredAreaTest, WhatAClosedBoxUncoveredIsDrawnAtOnce)
{
    ASSERT_TRUE (fake_input::isAvailable());
    auto* nativePeer = window->getPeer();
    ASSERT_NE (nativePeer, nullptr);
    const auto handle = (unsigned long)(juce::pointer_sized_uint)nativePeer->getNativeHandle();

    const auto screenColourAt = [] (juce::Point<int> point)
    {
        unsigned int rgb = 0;
        return fake_input::readScreenPixel (point.x, point.y, rgb) ? juce::Colour ((juce::uint32)rgb | 0xff000000u)
                                                                   : juce::Colour();
    };

    // The main window drawn on the screen: its centre shows what the window paints there.
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_TRUE (fake_input::waitFor ([&]
                                      { return fake_input::getWindowScreenBounds (handle, x, y, width, height); },
                                      5000));
    const juce::Point<int> centre (x + width / 2, y + height / 2);
    const auto local = centre - juce::Point<int> (x, y);
    const auto expected = window->createComponentSnapshot (window->getLocalBounds()).getPixelAt (local.x, local.y);
    ASSERT_NE (expected, juce::Colour (CoveringBox::colour));
    ASSERT_TRUE (fake_input::waitFor ([&]
                                      { return screenColourAt (centre) == expected; },
                                      5000));

    // The window quiet: while its logo fades in (its first second), each step's paint
    // brings the server's completion event, which wakes JUCE's connection and would deliver
    // the Expose the round trip below leaves queued. Nothing else paints the idle window.
    ASSERT_TRUE (fake_input::waitFor ([&]
                                      { return window->getPeerContent()->getTitleLogo().getAlpha() == 1.0f; },
                                      5000));

    // The box over the centre (under the pointer, where the server left it), drawn.
    const auto takesFocus = std::get<1> (GetParam());
    auto box = std::make_unique<CoveringBox> (takesFocus);
    box->setBounds (juce::Rectangle<int> (240, 160).withCentre (window->getScreenBounds().getCentre()));
    box->addToDesktop (0);
    box->setVisible (true);
    box->toFront (takesFocus);
    ASSERT_TRUE (fake_input::waitFor ([&]
                                      { return screenColourAt (centre) == juce::Colour (CoveringBox::colour); },
                                      5000));

    // Followed at once when it takes the focus, else once the repainter next looks.
    EXPECT_TRUE (test_support::pumpUntil ([&]
                                          { return window->getUncoveredAreaRepainter().isFollowing (*box); },
                                          2000));

    switch (std::get<0> (GetParam()))
    {
        case Closing::hidden:
            box->setVisible (false);
            break;
        case Closing::takenOffTheDesktop:
            box->removeFromDesktop();
            break;
        case Closing::deleted:
            box.reset();
            break;
    }

    // A round trip takes the server's Expose into Xlib's queue, where JUCE would leave it
    // until the next event; no pointer motion or other input comes to deliver it. 200 ms:
    // at once for the eye, yet many paint cycles of the window.
    fake_input::syncProgramConnection();
    EXPECT_TRUE (test_support::pumpUntil ([&]
                                          { return screenColourAt (centre) == expected; },
                                          200))
        << "the screen still shows " << screenColourAt (centre).toDisplayString (false);
}

INSTANTIATE_TEST_SUITE_P (Closings, UncoveredAreaTest,
                          testing::Combine (testing::Values (Closing::hidden, Closing::takenOffTheDesktop, Closing::deleted),
                                            testing::Bool()),
                          [] (const auto& testInfo)
                          {
                              const auto focus = std::get<1> (testInfo.param) ? "_withFocus" : "_withoutFocus";
                              switch (std::get<0> (testInfo.param))
                              {
                                  case Closing::hidden:
                                      return std::string ("hidden") + focus;
                                  case Closing::takenOffTheDesktop:
                                      return std::string ("takenOffTheDesktop") + focus;
                                  case Closing::deleted:
                                      break;
                              }
                              return std::string ("deleted") + focus;
                          });
