#include "toolkit/components/BasePeer.h"

#include <gtest/gtest.h>

namespace
{
/** Needs a display: the desktop's windows and the global pointer. */
class BasePeerTest : public testing::Test
{
protected:
    static void movePointerTo (juce::Point<int> screenPosition)
    {
        juce::Desktop::setMousePosition (screenPosition);
        // The pointer moves through the X server; wait (ten seconds at most, for a loaded
        // machine) until it reports the new place.
        const auto end = juce::Time::getMillisecondCounter() + 10000;
        while (juce::Desktop::getMousePosition() != screenPosition && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        ASSERT_EQ (juce::Desktop::getMousePosition(), screenPosition);
    }

    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (BasePeerTest, WindowContentIsFoundWhereverThePointerIs)
{
    juce::DocumentWindow window ("main", juce::Colours::black, 0);
    auto* content = new quorix::BasePeer (&window);
    content->setSize (200, 150);
    window.setContentOwned (content, true);
    window.setTopLeftPosition (100, 100);
    window.addToDesktop (0); // no title bar: Xvfb runs without a window manager
    window.setVisible (true);

    EXPECT_EQ (content->getComponentID(), "BasePeer");
    EXPECT_EQ (content->getOwnerObject(), &window);
    EXPECT_EQ (content->getExtension(), nullptr);

    for (const auto& pointer : {juce::Point<int> (0, 0), juce::Point<int> (150, 150), juce::Point<int> (700, 500)})
    {
        movePointerTo (pointer);
        EXPECT_EQ (quorix::BasePeer::findBasePeer(), content) << pointer.toString();
    }
}

TEST_F (BasePeerTest, NestedPeerCountsOnlyWhileThePointerIsOverIt)
{
    juce::Component window;
    window.setBounds (100, 100, 300, 200);
    quorix::BasePeer nested (nullptr);
    nested.setBounds (50, 40, 100, 80); // on screen: (150, 140) to (250, 220), right and bottom exclusive
    juce::Component holder;
    holder.setBounds (window.getLocalBounds());
    holder.addAndMakeVisible (nested);
    window.addAndMakeVisible (holder);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_EQ (nested.getScreenBounds(), juce::Rectangle<int> (150, 140, 100, 80));

    struct PointerCase
    {
        juce::Point<int> pointer;
        bool found;
    };
    for (const auto& c : {PointerCase{{150, 140}, true}, PointerCase{{249, 219}, true},
                          PointerCase{{250, 180}, false}, PointerCase{{200, 220}, false},
                          PointerCase{{120, 120}, false}, PointerCase{{10, 10}, false}})
    {
        movePointerTo (c.pointer);
        EXPECT_EQ (quorix::BasePeer::findBasePeer(), c.found ? &nested : nullptr) << c.pointer.toString();
    }
}
} // namespace
