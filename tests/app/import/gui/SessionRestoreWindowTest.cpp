// The session restorer's own window and its dialog over the Peer. The window is a desktop
// window: these need a display.

#include "app/import/BackgroundTasks.h"
#include "app/import/ThreadedSessionRestorer.h"
#include "app/import/support/SessionRestoreFixtures.h"
#include "app/shell/support/ShellFixture.h"
#include "core/settings/Session.h"

#include <gtest/gtest.h>

using namespace sonorell;
using shell_test::pumpUntil;

namespace
{
class SessionRestoreWindow : public shell_test::ShellFixture
{
protected:
    SessionRestoreWindow()
    {
        makePeer();
        setOverlayHostOverride (peerObject.get());
    }

    ~SessionRestoreWindow() override
    {
        BackgroundTasks::getInstance().stopAndDeleteAll();
        setOverlayHostOverride (nullptr);
    }
};

TEST_F (SessionRestoreWindow, StaysUpWithoutButtonsWhileTheThreadRunsThenTheDialogShowsOverThePeer)
{
    juce::XmlElement session (Session::moduleName);
    {
        Core source (nullptr, nullptr);
        for (int i = 0; i < 3; ++i)
            source.addJob (JobFixtures::makeScannedStereoJob ("/in/" + juce::String (i) + ".wav", JobFixtures::compliantStereo()),
                           false);
        Session (source, nullptr).storeState (session);
    }
    session.addChildElement (new juce::XmlElement ("broken"));

    restore_test::RestoreProbe probe;
    ThreadedSessionRestorer::launch (std::make_unique<ThreadedSessionRestorer> (
        std::make_unique<restore_test::HeldCoreTarget> (*core, probe), session));
    ASSERT_TRUE (pumpUntil ([&]
                            { return probe.reached.load() >= restore_test::RestoreProbe::holdBefore; }));

    // Held in the middle: the window is modal on the desktop, offers no button, and the
    // escape key does not interrupt the restore.
    auto* window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Restore session");
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getNumButtons(), 0);
    static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    shell_test::pump (150); // the task polls its thread every 100 ms
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), window);

    probe.release();
    ASSERT_TRUE (pumpUntil ([]
                            { return BackgroundTasks::getInstance().getNumTasks() == 0; }));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (core->getNumJobs(), 3);
    ASSERT_TRUE (pumpUntil ([&]
                            { return peerObject->getTableModel().getNumRows() == 3; }));

    auto* dialog = shownDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (titleOf (*dialog), "Restore session");
    EXPECT_EQ (messageOf (*dialog), "Could not restore previous session.");
    auto* notes = dynamic_cast<juce::TextEditor*> (dialog->getCustomComponent());
    ASSERT_NE (notes, nullptr);
    EXPECT_EQ (notes->getText(), "broken: not a job");
}
} // namespace
