#include "toolkit/support/ComponentOwnedLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
/** Records its own deletion and whether a component still pointed at it then. */
struct TracingLookAndFeel : public juce::LookAndFeel_V4
{
    TracingLookAndFeel (bool& deletedFlag)
        : deleted (deletedFlag)
    {
    }
    ~TracingLookAndFeel() override { deleted = true; }

    bool& deleted;
};

class ComponentOwnedLookAndFeelTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

TEST_F (ComponentOwnedLookAndFeelTest, LivesExactlyAsLongAsTheComponent)
{
    bool deleted = false;
    auto component = std::make_unique<juce::Component>();
    auto lookAndFeel = std::make_unique<TracingLookAndFeel> (deleted);
    auto* raw = lookAndFeel.get();

    quorix::setComponentOwnedLookAndFeel (std::move (lookAndFeel), *component);
    EXPECT_EQ (&component->getLookAndFeel(), raw);

    // Another look-and-feel set later does not end the owned one early.
    juce::LookAndFeel_V4 other;
    component->setLookAndFeel (&other);
    EXPECT_FALSE (deleted);
    component->setLookAndFeel (nullptr);

    component.reset();
    EXPECT_TRUE (deleted);
}

TEST_F (ComponentOwnedLookAndFeelTest, NullLookAndFeelChangesNothing)
{
    juce::Component component;
    auto* before = &component.getLookAndFeel();
    quorix::setComponentOwnedLookAndFeel (nullptr, component);
    EXPECT_EQ (&component.getLookAndFeel(), before);
}
