#include "toolkit/layout/LayoutRoot.h"

#include <gtest/gtest.h>

using quorix::Layout::LayoutRoot;

namespace
{
class LayoutRootTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};
} // namespace

TEST_F (LayoutRootTest, NamesTheLayerAfterItsParent)
{
    const std::pair<const char*, const char*> cases[] = {{"Main", "Main::LayoutComponent"}, {"", "::LayoutComponent"}};
    for (const auto& [parentName, layerName] : cases)
    {
        juce::Component parent (parentName);
        LayoutRoot layout (&parent);
        EXPECT_EQ (layout.getLayoutComponent().getName(), layerName);
        EXPECT_EQ (layout.getLayoutComponent().getParentComponent(), &parent);
        EXPECT_EQ (layout.getContentRoot()->getPath(), "contentRoot");
    }
}

TEST_F (LayoutRootTest, FollowsResizesOfItsParentButNotMoves)
{
    juce::Component parent ("Main");
    LayoutRoot layout (&parent);
    juce::Component label;
    auto* content = layout.getContentRoot()->addChild (std::make_unique<quorix::Layout::Section> ("Label", &label));

    parent.setBounds (30, 40, 200, 100);
    EXPECT_EQ (layout.getLayoutComponent().getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    EXPECT_EQ (layout.getRootSection().getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    EXPECT_EQ (label.getParentComponent(), &layout.getLayoutComponent());
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (0, 0, 200, 100));
    EXPECT_EQ (content->getBounds(), juce::Rectangle<int> (0, 0, 200, 100));

    layout.getLayoutComponent().setBounds (0, 0, 10, 10);
    parent.setTopLeftPosition (5, 5); // a move alone leaves the layer alone
    EXPECT_EQ (layout.getLayoutComponent().getBounds(), juce::Rectangle<int> (0, 0, 10, 10));
}

TEST_F (LayoutRootTest, MovesBetweenParentsAndSurvivesADeletedParent)
{
    auto first = std::make_unique<juce::Component> ("first");
    juce::Component second ("second");
    LayoutRoot layout (first.get());

    layout.setParentComponent (&second);
    EXPECT_EQ (first->getNumChildComponents(), 0);
    EXPECT_EQ (layout.getLayoutComponent().getParentComponent(), &second);

    layout.setParentComponent (first.get());
    first.reset();
    EXPECT_EQ (layout.getParentComponent(), nullptr);
    EXPECT_EQ (layout.getLayoutComponent().getParentComponent(), nullptr);

    layout.setParentComponent (&second);
    second.setSize (50, 60);
    EXPECT_EQ (layout.getLayoutComponent().getBounds(), juce::Rectangle<int> (0, 0, 50, 60));

    layout.setParentComponent (nullptr);
    EXPECT_EQ (second.getNumChildComponents(), 0);
}
