#include "support/ShellFixture.h"

#include "ui/dialogs/OverlayHost.h"
#include "ui/preferences/CustomPreferencesPanel.h"

#include <gtest/gtest.h>

using namespace shell_test;

namespace
{
struct LayoutCase
{
    int width, height;
    juce::Rectangle<int> switcher, menuBar, toolFrame;
    int band;
};

class PeerLayoutTest : public ShellFixture, public testing::WithParamInterface<LayoutCase>
{
};

/** Content that counts its destructions. */
struct CountedContent : public sonorell::OverlayContainer::Content
{
    explicit CountedContent (int& counter)
        : destroyed (counter)
    {
    }
    ~CountedContent() override { ++destroyed; }
    int& destroyed;
};

class PeerTest : public ShellFixture
{
};
} // namespace

TEST_P (PeerLayoutTest, PlacesItsChildrenAndPaintsTheBand)
{
    const auto& c = GetParam();
    auto& peer = makePeer (c.width, c.height);

    EXPECT_EQ (peer.getTitleLogo().getLogicalImageBounds().getWidth(), 174);
    EXPECT_EQ (peer.getComponentSwitcher().getBounds(), c.switcher);
    EXPECT_EQ (peer.getMenuBar().getBounds(), c.menuBar);
    EXPECT_EQ (peer.getToolFrame().getBounds(), c.toolFrame);
    EXPECT_EQ (peer.getBandHeight(), c.band);

    // The band is painted in 0xff2d2d2d; below it the window's background shows through.
    const auto image = ui_test::drawImage (c.width, c.height, [&] (juce::Graphics& g)
                                           { peer.paint (g); });
    EXPECT_EQ (image.getPixelAt (c.width / 3, c.band - 1), juce::Colour (0xff2d2d2d));
    if (c.band < c.height)
    {
        EXPECT_EQ (image.getPixelAt (c.width / 3, c.band).getAlpha(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes, PeerLayoutTest,
                          testing::Values (
                              // The logo is 174 x 54: band 62, frame from 82 to 20 above the bottom.
                              LayoutCase{1000, 700, {806, 4, 174, 54}, {20, 4, 786, 54}, {0, 82, 1000, 598}, 62},
                              // Narrower than logo + 40: the switcher takes the inner width, the menu bar none.
                              LayoutCase{150, 700, {20, 4, 110, 54}, {20, 4, 0, 54}, {0, 82, 150, 598}, 62},
                              // Lower than the band: the frame shrinks to nothing.
                              LayoutCase{1000, 40, {806, 4, 174, 32}, {20, 4, 786, 32}, {0, 60, 1000, 0}, 40}));

TEST_F (PeerTest, PreferencesPanelStaysCentredAtItsSizeAndNullEmptiesTheSlot)
{
    auto& peer = makePeer (400, 300);
    juce::Component::SafePointer<juce::Component> first;
    {
        auto panel = std::make_unique<juce::Component>();
        first = panel.get();
        peer.setPreferencesPanel (std::move (panel));
    }
    ASSERT_NE (first.getComponent(), nullptr);
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (-100, -75, 600, 450));
    EXPECT_EQ (first->getParentComponent(), &peer);
    EXPECT_TRUE (first->isVisible());

    peer.setSize (1001, 701); // halves rounded towards zero
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (200, 125, 600, 450));

    peer.setPreferencesPanel (std::make_unique<juce::Component>());
    EXPECT_EQ (first.getComponent(), nullptr);

    peer.setPreferencesPanel (nullptr);
    EXPECT_EQ (peer.getPreferencesPanel(), nullptr);
}

TEST_F (PeerTest, APanelThatArrivesClosesTheShownDialogAndOneThatLeavesKeepsIt)
{
    auto& peer = makePeer (1000, 700);
    int destroyed = 0;

    // A message shown as the panel closes (a refusal of its "OK") stays in view.
    peer.setPreferencesPanel (std::make_unique<juce::Component>());
    peer.showOverlay (std::make_unique<CountedContent> (destroyed));
    auto* message = peer.getOverlay();
    EXPECT_GT (peer.getIndexOfChildComponent (message), peer.getIndexOfChildComponent (peer.getPreferencesPanel()));
    peer.setPreferencesPanel (nullptr);
    EXPECT_EQ (message->getParentComponent(), &peer);

    // The next panel would cover it and bring it back when it closes: it is closed as its
    // own button closes it (off the screen, still owned).
    peer.setPreferencesPanel (std::make_unique<juce::Component>());
    EXPECT_EQ (message->getParentComponent(), nullptr);
    EXPECT_EQ (peer.getOverlay(), message);
    peer.setPreferencesPanel (nullptr);
    EXPECT_EQ (message->getParentComponent(), nullptr);
    EXPECT_EQ (destroyed, 0);

    peerObject.reset();
    EXPECT_EQ (destroyed, 1);
}

TEST_F (PeerTest, OverlayReplacesTheOldOneWithItsContent)
{
    auto& peer = makePeer();
    int destroyed = 0;

    peer.showOverlay (nullptr);
    EXPECT_EQ (peer.getOverlay(), nullptr);

    peer.showOverlay (std::make_unique<CountedContent> (destroyed));
    auto* first = peer.getOverlay();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getBounds(), peer.getLocalBounds());
    // Above the frame, the menu bar and the logo (only the tooltip window, always on top, is higher).
    for (auto* below : {static_cast<juce::Component*> (&peer.getToolFrame()), static_cast<juce::Component*> (&peer.getMenuBar()), static_cast<juce::Component*> (&peer.getComponentSwitcher())})
        EXPECT_GT (peer.getIndexOfChildComponent (first), peer.getIndexOfChildComponent (below));

    peer.showOverlay (nullptr); // still nothing happens
    EXPECT_EQ (peer.getOverlay(), first);
    EXPECT_EQ (destroyed, 0);

    peer.showOverlay (std::make_unique<CountedContent> (destroyed));
    EXPECT_EQ (destroyed, 1);
    EXPECT_NE (peer.getOverlay(), nullptr);

    // A closed overlay leaves the Peer's children but stays owned until the next one.
    auto* second = peer.getOverlay();
    second->getContent()->closeOverlay();
    EXPECT_EQ (second->getParentComponent(), nullptr);
    EXPECT_EQ (peer.getOverlay(), second);
    EXPECT_EQ (destroyed, 1);

    // The Peer still owns the closed content, which counts into this test's local on its way
    // out: end the Peer while the counter lives.
    peerObject.reset();
    EXPECT_EQ (destroyed, 2);
}

TEST_F (PeerTest, OverlayShownFromADialogsOwnCallbackDeletesThatDialog)
{
    auto& peer = makePeer();
    int destroyed = 0;
    bool calledBack = false;

    DialogMessage message;
    message.title = "First";
    auto dialog = std::make_unique<sonorell::Dialog> (message,
                                                      [&] (int, sonorell::Dialog&)
                                                      {
                                                          calledBack = true;
                                                          peer.showOverlay (std::make_unique<CountedContent> (destroyed));
                                                      });
    dialog->addButton ("OK", 1);
    juce::Component::SafePointer<sonorell::Dialog> first (dialog.get());
    peer.showOverlay (std::move (dialog));

    clickButton (*first, 1);

    EXPECT_TRUE (calledBack);
    EXPECT_EQ (first.getComponent(), nullptr);
    ASSERT_NE (peer.getOverlay(), nullptr);
    EXPECT_EQ (peer.getOverlay()->getParentComponent(), &peer); // the new one stays shown
    EXPECT_EQ (destroyed, 0);
}

TEST_F (PeerTest, IsFoundOnlyInAWindowAndActsAsTheOverlayHost)
{
    auto& peer = makePeer();
    EXPECT_EQ (sonorell::getPeer(), nullptr);
    EXPECT_EQ (peer.getCore(), core.get());
    EXPECT_EQ (peer.juce::Component::getName(), "Peer");
    EXPECT_EQ (peer.InternalStateModul::getName(), "Peer");
}

TEST_F (PeerTest, OnlyProcessingStateChangesRefreshTheCommands)
{
    auto& peer = makePeer();

    struct Counter : public juce::ApplicationCommandManagerListener
    {
        void applicationCommandInvoked (const juce::ApplicationCommandTarget::InvocationInfo&) override {}
        void applicationCommandListChanged() override { ++changes; }
        int changes = 0;
    } counter;

    pump();
    peer.getCommandManager().addListener (&counter);

    for (int code : {Core::processingStarted, Core::jobListChanged, Core::jobStatesChanged})
    {
        peer.coreChanged (code);
        pump();
        EXPECT_EQ (counter.changes, 0) << "code " << code;
    }

    peer.coreChanged (Core::processingStateChanged);
    EXPECT_TRUE (pumpUntil ([&]
                            { return counter.changes == 1; }));
    peer.getCommandManager().removeListener (&counter);
}

TEST_F (PeerTest, ShowsTheCoresMessagesAsDialogsAndLeavesTheCoreFirst)
{
    {
        auto& peer = makePeer();
        EXPECT_EQ (core->getMessageSink(), &peer);

        DialogMessage failure;
        failure.kind = DialogMessage::error;
        failure.title = "Create file report";
        failure.message = "The report could not be written.";
        core->postMessage (failure);

        ASSERT_TRUE (pumpUntil ([&]
                                { return shownDialog() != nullptr; }));
        EXPECT_EQ (titleOf (*shownDialog()), "Create file report");
        EXPECT_EQ (shownDialog()->getKind(), DialogMessage::error);
    }

    // A message posted just before the Peer goes is only logged.
    DialogMessage late;
    late.title = "Late";
    core->postMessage (late);
    peerObject.reset();
    EXPECT_EQ (core->getMessageSink(), nullptr);
    pump (50);
}

TEST_F (PeerTest, StoresTheTableModelAndTheAccessManagerAsItsChildren)
{
    auto& peer = makePeer();
    juce::XmlElement element ("Peer");
    peer.storeTree (element);

    EXPECT_EQ (element.getNumAttributes(), 0);
    ASSERT_EQ (element.getNumChildElements(), 2);
    EXPECT_EQ (element.getChildElement (0)->getTagName(), "TableModel");
    EXPECT_EQ (element.getChildElement (1)->getTagName(), "AccessManager");
}

TEST_F (PeerTest, CtrlPOpensThePreferencesThroughTheLockIntoTheSlot)
{
    auto& peer = makePeer (1000, 700);
    sonorell::setOverlayHostOverride (&peer);

    // No password is set in a fresh settings tree, so the lock grants at once.
    EXPECT_TRUE (press (juce::KeyPress ('p', juce::ModifierKeys::commandModifier, 0)));
    pumpUntil ([&]
               { return peer.getPreferencesPanel() != nullptr; });

    auto* panel = dynamic_cast<sonorell::CustomPreferencesPanel*> (peer.getPreferencesPanel());
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getBounds(), sonorell::CustomPreferencesPanel::getBoundsInHost (peer.getLocalBounds()));

    peer.setPreferencesPanel (nullptr);
    sonorell::setOverlayHostOverride (nullptr);
}

// A cause met file after file (a missing output folder, files left in the watch input) is
// told as one message however many turns tell it: what comes while a message of its cause
// waits joins that message; the one shown is left as it is read; another cause, or a
// message of no cause, waits on its own. A message that a question covers waits again
// with what of its cause came meanwhile.
TEST_F (PeerTest, MessagesOfACauseThatWaitsJoinIt)
{
    auto& peer = makePeer (1000, 700);
    const auto retried = [] (const juce::String& name)
    {
        return DialogMessage::list (DialogMessage::error, "Watch folder", "output folder gone", "These files wait:", {name},
                                    name + " waits.");
    };

    peer.showMessage (retried ("a.wav"));
    ASSERT_NE (shownDialog(), nullptr);
    EXPECT_EQ (messageOf (*shownDialog()), "a.wav waits.");

    for (const auto* name : {"b.wav", "c.wav", "b.wav"})
        peer.showMessage (retried (name));
    peer.showMessage ({DialogMessage::error, "Watch folder", "The input folder can be listed again."});
    peer.showMessage (retried ("d.wav"));
    peer.showMessage (DialogMessage::list (DialogMessage::error, "Watch folder", "files left", "These files were not processed:",
                                           {"x.txt was moved to \"Unreadable\""}));

    // The shown one is unchanged; one waiting message per cause, in the order they came.
    EXPECT_EQ (messageOf (*shownDialog()), "a.wav waits.");
    const auto& waiting = peer.getWaitingMessages();
    ASSERT_EQ (waiting.size(), 3u);
    EXPECT_EQ (waiting[0].message, "These files wait:\nb.wav\nc.wav\nd.wav");
    EXPECT_EQ (waiting[1].message, "The input folder can be listed again.");
    EXPECT_EQ (waiting[2].message, "x.txt was moved to \"Unreadable\"");

    // Covered by a question, the shown message waits again, first, with b, c and d.
    peer.showOverlay (sonorell::createMessageDialog ({DialogMessage::warning, "Exit", "Quit?"}));
    ASSERT_EQ (waiting.size(), 3u);
    EXPECT_EQ (waiting[0].message, "These files wait:\na.wav\nb.wav\nc.wav\nd.wav");
    EXPECT_EQ (waiting[1].message, "The input folder can be listed again.");

    // Each is seen once, in turn.
    juce::StringArray seen;
    for (int i = 0; i < 4 && shownDialog() != nullptr; ++i)
    {
        clickButton (*shownDialog(), 1);
        pumpUntil ([&]
                   { return shownDialog() != nullptr || peer.getWaitingMessages().empty(); });
        if (auto* dialog = shownDialog())
            seen.add (messageOf (*dialog));
    }
    EXPECT_EQ (seen, juce::StringArray ({"These files wait:\na.wav\nb.wav\nc.wav\nd.wav", "The input folder can be listed again.",
                                         "x.txt was moved to \"Unreadable\""}));
}
