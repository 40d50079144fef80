#include "toolkit/components/Panel.h"
#include "toolkit/components/BasePeer.h"
#include "toolkit/look/qrxLookAndFeel.h"

#include "ModalTestSupport.h"

#include <gtest/gtest.h>

namespace
{
using namespace quorix::test;
using quorix::Panel;

/** Counts its deletions, so a test sees that a panel went exactly once. */
class CountedPanel : public Panel
{
public:
    CountedPanel (int& deletionCount, bool closeOnOutsideClick, bool modal, juce::Component* owner,
                  juce::Rectangle<int> bounds = {0, 0, 300, 300})
        : Panel (nullptr, closeOnOutsideClick, modal, owner, bounds)
        , deletions (deletionCount)
    {
    }
    ~CountedPanel() override { ++deletions; }

private:
    int& deletions;
};

/** Needs a display: real windows, the pointer and keyboard focus. */
class PanelTest : public testing::Test
{
protected:
    PanelTest()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        window.setBounds (100, 80, 1000, 600);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~PanelTest() override
    {
        window.removeFromDesktop();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    static void movePointerTo (juce::Point<int> screenPosition)
    {
        juce::Desktop::setMousePosition (screenPosition);
        ASSERT_TRUE (dispatchUntil ([&]
                                    { return juce::Desktop::getMousePosition() == screenPosition; }));
    }

    juce::ScopedJuceInitialiser_GUI juce;
    quorix::qrxLookAndFeel lookAndFeel;
    juce::Component window;
    juce::int64 now = juce::Time::currentTimeMillis();
};

TEST_F (PanelTest, PlacementByAreaOwnerHostOrDisplay)
{
    // A given area, centred at the constructor's size, in the owner's coordinates.
    {
        Panel panel (nullptr, false, false, &window, {0, 0, 300, 300});
        panel.setSize (10, 10); // the constructor's size counts, not the current one
        panel.show ({100, 100, 200, 100});
        EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (50, 0, 300, 300));
        EXPECT_EQ (panel.getParentComponent(), &window);
        EXPECT_TRUE (panel.isAlwaysOnTop());
        EXPECT_EQ (panel.getName(), "Panel");
    }
    // Centred in a 1000 x 600 owner.
    {
        Panel panel (nullptr, false, false, &window, {0, 0, 300, 300});
        panel.show ({});
        EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (350, 150, 300, 300));
        EXPECT_TRUE (panel.isShowing());
    }
    // No owner and no application content: the display under the pointer.
    {
        movePointerTo ({20, 20});
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        ASSERT_NE (display, nullptr);
        Panel panel (nullptr, false, false, nullptr, {0, 0, 300, 300});
        panel.setSize (200, 100); // the current size is kept
        panel.show ({});
        EXPECT_TRUE (panel.isOnDesktop());
        EXPECT_EQ (panel.getScreenBounds().getCentre(), display->userArea.getCentre());
        EXPECT_EQ (panel.getWidth(), 200);
    }
    // No owner, with the application's content under the pointer: centred on it.
    {
        juce::Component main;
        main.setBounds (300, 200, 400, 300);
        quorix::BasePeer content (nullptr);
        content.setBounds (main.getLocalBounds());
        main.addAndMakeVisible (content);
        main.addToDesktop (0);
        main.setVisible (true);
        movePointerTo ({500, 350});
        ASSERT_EQ (quorix::BasePeer::findBasePeer(), &content);

        Panel panel (nullptr, false, false, nullptr, {0, 0, 100, 60});
        panel.show ({});
        EXPECT_EQ (panel.getScreenBounds(), juce::Rectangle<int> (450, 320, 100, 60));
        panel.removeFromDesktop();
    }
}

TEST_F (PanelTest, EscapeEndsAModalPanelAndIsConsumedByOthers)
{
    {
        Panel panel (nullptr, false, true, &window, {0, 0, 300, 300});
        ModalWatchdog watchdog;
        ModalAnswerer<Panel> escape ([] (Panel& p)
                                     { pressKey (p, juce::KeyPress (juce::KeyPress::escapeKey)); });
        EXPECT_EQ (panel.runModal ({}), 0);
        EXPECT_TRUE (escape.hasAnswered());
        EXPECT_FALSE (watchdog.hasFired());
        EXPECT_FALSE (panel.isCurrentlyModal());
    }
    {
        Panel panel (nullptr, false, false, &window, {0, 0, 300, 300});
        panel.show ({});
        EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        EXPECT_TRUE (panel.keyPressed (juce::KeyPress ('a')));
        EXPECT_TRUE (panel.isShowing());
    }
}

TEST_F (PanelTest, DoubleClickClosesOnlyWhenEnabled)
{
    for (const bool enabled : {true, false})
    {
        Panel panel (nullptr, false, true, &window, {0, 0, 300, 300});
        if (enabled)
            panel.enableCloseOnDoubleClick();

        ModalWatchdog watchdog;
        ModalAnswerer<Panel> doubleClick ([this] (Panel& p)
                                          {
            clickAt (p, {150, 150}, now);
            clickAt (p, {150, 150}, now + 60);
            // Still open after the double click: close it with a result of our own.
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<Panel> (&p)]
                                             { if (safe != nullptr && safe->isCurrentlyModal()) safe->closeWithResult (7); }); });
        EXPECT_EQ (panel.runModal ({}), enabled ? 0 : 7) << enabled;
        EXPECT_FALSE (watchdog.hasFired());
    }
}

TEST_F (PanelTest, OutsideClickDeletesShownPanelOrBringsItToFront)
{
    {
        int deletions = 0;
        auto* panel = new CountedPanel (deletions, true, true, &window);
        juce::Component::SafePointer<Panel> safe (panel);
        panel->show ({});
        ASSERT_TRUE (panel->isCurrentlyModal());
        clickAt (window, {20, 20}, now);
        EXPECT_TRUE (dispatchUntil ([&]
                                    { return safe == nullptr; }));
        EXPECT_EQ (deletions, 1);
    }
    {
        int deletions = 0;
        auto* panel = new CountedPanel (deletions, false, true, &window);
        juce::Component::SafePointer<Panel> safe (panel);
        panel->show ({});
        juce::Component sibling;
        sibling.setBounds (0, 0, 50, 50);
        window.addAndMakeVisible (sibling);
        sibling.setAlwaysOnTop (true);
        ASSERT_EQ (window.getChildren().getLast(), &sibling);

        clickAt (window, {20, 20}, now);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        ASSERT_NE (safe, nullptr);
        EXPECT_EQ (deletions, 0);
        EXPECT_TRUE (panel->isCurrentlyModal());
        EXPECT_EQ (window.getChildren().getLast(), panel); // back in front
        delete panel;
        EXPECT_EQ (deletions, 1);
    }
}

/** A resizable window whose content is the application's main content. */
struct MainWindow
{
    MainWindow()
    {
        content = new quorix::BasePeer (&window);
        content->setSize (400, 300);
        window.setContentOwned (content, true);
        window.setTopLeftPosition (200, 150);
        window.addToDesktop (0); // no title bar: Xvfb runs without a window manager
        window.setVisible (true);
    }
    juce::DocumentWindow window{"main", juce::Colours::black, 0};
    quorix::BasePeer* content;
};

TEST_F (PanelTest, HidingTheHostDeletesAShownPanelAndEndsARunOne)
{
    {
        MainWindow main;
        int deletions = 0;
        juce::Component::SafePointer<Panel> safe (new CountedPanel (deletions, false, false, nullptr));
        safe->show ({});
        main.content->setVisible (false);
        EXPECT_EQ (safe, nullptr);
        EXPECT_EQ (deletions, 1);
        main.content->setVisible (true); // nothing left to tell
        EXPECT_EQ (deletions, 1);
    }
    {
        MainWindow main;
        int deletions = 0;
        auto panel = std::make_unique<CountedPanel> (deletions, false, true, nullptr);
        ModalWatchdog watchdog;
        ModalAnswerer<Panel> hideHost ([&] (Panel&)
                                       { main.content->setVisible (false); });
        EXPECT_EQ (panel->runModal ({}), 0);
        EXPECT_FALSE (watchdog.hasFired());
        EXPECT_EQ (deletions, 0); // the caller's panel stays until the caller deletes it
        EXPECT_TRUE (panel->isDetachedFromHost());
        panel.reset();
        EXPECT_EQ (deletions, 1);
    }
}

TEST_F (PanelTest, DeletingTheHostSparesAKeptPanel)
{
    {
        auto main = std::make_unique<MainWindow>();
        int deletions = 0;
        juce::Component::SafePointer<Panel> safe (new CountedPanel (deletions, false, false, nullptr));
        safe->show ({});
        main.reset();
        EXPECT_EQ (safe, nullptr);
        EXPECT_EQ (deletions, 1);
    }
    {
        auto main = std::make_unique<MainWindow>();
        int deletions = 0;
        CountedPanel panel (deletions, false, true, nullptr);
        ModalWatchdog watchdog;
        ModalAnswerer<Panel> deleteHost ([&] (Panel& p)
                                         {
            main.reset();
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<Panel> (&p)]
                                             { if (safe != nullptr) safe->closeWithResult (4); }); });
        EXPECT_EQ (panel.runModal ({}), 4); // still open after its host went
        EXPECT_EQ (deletions, 0);
        EXPECT_FALSE (watchdog.hasFired());
    }
}

TEST_F (PanelTest, DraggingStaysWithinTheParent)
{
    Panel panel (nullptr, false, false, &window, {0, 0, 100, 80});
    panel.show ({});
    ASSERT_EQ (panel.getPosition(), juce::Point<int> (450, 260));

    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    const auto down = juce::ModifierKeys::leftButtonModifier;
    struct Step
    {
        juce::Point<float> to;
        juce::Point<int> expected;
    };
    peer->handleMouseEvent (mouse, {460.0f, 270.0f}, down, 1.0f, 0.0f, now); // 10, 10 into the panel
    for (const auto& step : {Step{{560.0f, 300.0f}, {550, 290}}, Step{{2000.0f, 300.0f}, {900, 290}},
                             Step{{-50.0f, -50.0f}, {0, 0}}, Step{{500.0f, 900.0f}, {490, 520}}})
    {
        peer->handleMouseEvent (mouse, step.to, down, 1.0f, 0.0f, now += 20);
        EXPECT_EQ (panel.getPosition(), step.expected) << step.to.toString();
    }
    peer->handleMouseEvent (mouse, {500.0f, 900.0f}, {}, 1.0f, 0.0f, now += 20);
}
} // namespace
