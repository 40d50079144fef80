#include "toolkit/components/DropShadowFX.h"

#include <gtest/gtest.h>

namespace
{
/** A shown desktop window holding a background and the owner, 200 x 100 at (50, 60). */
class DropShadowFXTest : public testing::Test
{
protected:
    DropShadowFXTest()
    {
        window.setBounds (100, 100, 500, 400);
        background.setBounds (window.getLocalBounds());
        window.addAndMakeVisible (background);
        owner.setBounds (50, 60, 200, 100);
        window.addAndMakeVisible (owner);
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~DropShadowFXTest() override { window.removeFromDesktop(); }

    /** The "Shadow" children of parent. */
    static juce::Array<juce::Component*> shadowsIn (juce::Component& parent)
    {
        juce::Array<juce::Component*> shadows;
        for (auto* child : parent.getChildren())
            if (child->getName() == "Shadow")
                shadows.add (child);
        return shadows;
    }

    /** True when there is exactly one shadow, 40 pixels larger than the owner on every side,
        directly behind it in its parent. */
    ::testing::AssertionResult shadowFollowsOwner()
    {
        auto* parent = owner.getParentComponent();
        const auto shadows = shadowsIn (*parent);
        if (shadows.size() != 1)
            return ::testing::AssertionFailure() << shadows.size() << " shadows";
        auto* shadow = shadows.getFirst();
        if (shadow->getBounds() != owner.getBounds().expanded (40))
            return ::testing::AssertionFailure() << "bounds " << shadow->getBounds().toString();
        if (parent->getIndexOfChildComponent (shadow) != parent->getIndexOfChildComponent (&owner) - 1)
            return ::testing::AssertionFailure() << "not directly behind the owner";
        return ::testing::AssertionSuccess();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component window, background, owner;
};

TEST_F (DropShadowFXTest, ShadowFollowsMovesResizesAndVisibility)
{
    quorix::DropShadowFX shadow;
    shadow.setOwner (&owner);
    ASSERT_TRUE (shadowFollowsOwner());
    EXPECT_EQ (shadowsIn (window).getFirst()->getBounds(), juce::Rectangle<int> (10, 20, 280, 180));

    owner.setTopLeftPosition (120, 30);
    EXPECT_TRUE (shadowFollowsOwner());
    owner.setSize (90, 70);
    EXPECT_TRUE (shadowFollowsOwner());

    owner.setVisible (false);
    EXPECT_TRUE (shadowsIn (window).isEmpty());
    EXPECT_EQ (shadow.getShadowWindow(), nullptr);
    owner.setVisible (true);
    EXPECT_TRUE (shadowFollowsOwner());

    owner.setSize (0, 70);
    EXPECT_TRUE (shadowsIn (window).isEmpty());
    owner.setSize (90, 70);
    EXPECT_TRUE (shadowFollowsOwner());

    window.setVisible (false); // hidden further up: the owner is no longer showing
    owner.setTopLeftPosition (10, 10);
    EXPECT_TRUE (shadowsIn (window).isEmpty());
    window.setVisible (true);
    owner.setTopLeftPosition (60, 60);
    EXPECT_TRUE (shadowFollowsOwner());

    shadow.setOwner (&owner); // the same owner again changes nothing
    EXPECT_TRUE (shadowFollowsOwner());
}

TEST_F (DropShadowFXTest, ShadowStaysDirectlyBehindWhenSiblingsChange)
{
    quorix::DropShadowFX shadow;
    shadow.setOwner (&owner);

    juce::Component sibling, later;
    sibling.setBounds (0, 0, 30, 30);
    window.addAndMakeVisible (sibling);
    EXPECT_TRUE (shadowFollowsOwner());

    owner.toFront (false);
    EXPECT_TRUE (shadowFollowsOwner());
    sibling.toFront (false);
    EXPECT_TRUE (shadowFollowsOwner());
    window.addAndMakeVisible (later, 0);
    EXPECT_TRUE (shadowFollowsOwner());
    owner.toBack();
    EXPECT_TRUE (shadowFollowsOwner());
}

TEST_F (DropShadowFXTest, ClicksInTheMarginGoToTheComponentBelow)
{
    quorix::DropShadowFX shadow;
    shadow.setOwner (&owner);
    ASSERT_TRUE (shadowFollowsOwner());

    for (const auto& point : {juce::Point<int> (20, 30), juce::Point<int> (45, 100), juce::Point<int> (280, 190)})
        EXPECT_EQ (window.getComponentAt (point), &background) << point.toString();
    EXPECT_EQ (window.getComponentAt (100, 100), &owner);
}

TEST_F (DropShadowFXTest, ReparentingMovesTheShadowAndItsListener)
{
    juce::Component otherParent;
    otherParent.setBounds (0, 200, 400, 200);
    window.addAndMakeVisible (otherParent);

    quorix::DropShadowFX shadow;
    shadow.setOwner (&owner);
    otherParent.addAndMakeVisible (owner);
    ASSERT_TRUE (shadowFollowsOwner());
    EXPECT_TRUE (shadowsIn (window).isEmpty());

    // The new parent is listened to: a new child there keeps the shadow behind the owner.
    juce::Component sibling;
    otherParent.addAndMakeVisible (sibling);
    EXPECT_TRUE (shadowFollowsOwner());

    // The old parent is not: changes there make no shadow in it.
    juce::Component oldSibling;
    window.addAndMakeVisible (oldSibling);
    EXPECT_TRUE (shadowsIn (window).isEmpty());
    otherParent.removeChildComponent (&owner);
}

TEST_F (DropShadowFXTest, ChangingOwnerRemakesTheWindowForTheNewOwner)
{
    juce::Component second;
    second.setBounds (300, 250, 100, 50);
    window.addAndMakeVisible (second);

    quorix::DropShadowFX shadow;
    shadow.setOwner (&owner);
    shadow.setOwner (&second);

    const auto shadows = shadowsIn (window);
    ASSERT_EQ (shadows.size(), 1);
    EXPECT_EQ (shadows.getFirst()->getBounds(), second.getBounds().expanded (40));

    owner.setTopLeftPosition (0, 0); // the old owner is no longer followed
    EXPECT_EQ (shadowsIn (window).getFirst()->getBounds(), second.getBounds().expanded (40));
}

TEST_F (DropShadowFXTest, DestroyingLeavesNoWindowAndNoListener)
{
    {
        quorix::DropShadowFX shadow;
        shadow.setOwner (&owner);
        ASSERT_TRUE (shadowFollowsOwner());
    }
    EXPECT_TRUE (shadowsIn (window).isEmpty());

    // Callbacks to a listener left behind would touch the destroyed object.
    owner.setTopLeftPosition (70, 70);
    juce::Component sibling;
    window.addAndMakeVisible (sibling);
    EXPECT_TRUE (shadowsIn (window).isEmpty());
}

TEST_F (DropShadowFXTest, DesktopWindowOwnerGetsNoShadowWithoutTranslucentWindows)
{
    ASSERT_FALSE (juce::Desktop::canUseSemiTransparentWindows()); // this build has no XRender support

    juce::Component panel;
    panel.setBounds (200, 200, 150, 100);
    panel.addToDesktop (0);
    panel.setVisible (true);
    const auto numDesktopComponents = juce::Desktop::getInstance().getNumComponents();

    quorix::DropShadowFX shadow;
    shadow.setOwner (&panel);
    panel.setTopLeftPosition (220, 220);
    EXPECT_EQ (shadow.getShadowWindow(), nullptr);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), numDesktopComponents);
}
} // namespace
