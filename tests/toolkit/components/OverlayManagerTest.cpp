#include "toolkit/components/OverlayManager.h"
#include "toolkit/components/ColoredBox.h"

#include <gtest/gtest.h>

namespace
{
using quorix::OverlayManager;

class OverlayManagerTest : public testing::Test
{
protected:
    OverlayManagerTest() { parent.setSize (300, 200); }

    juce::Component& layer() { return manager.getLayoutRoot().getLayoutComponent(); }

    /** The background box of the content root, or null. */
    quorix::ColoredBox* background()
    {
        return dynamic_cast<quorix::ColoredBox*> (manager.getLayoutRoot().getContentRoot()->getComponent());
    }

    /** Adds a section named name holding a new owned component to "Content"; returns the component. */
    juce::Component* addCallerSection (const juce::String& name)
    {
        auto* section = manager.getContentSection()->addChild (name);
        return section->setComponent (std::make_unique<juce::Component> (name));
    }

    bool hasCallerSection (const juce::String& name)
    {
        return manager.getContentSection()->findSectionOrNull (name) != nullptr;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component parent;
    OverlayManager manager;
};

TEST_F (OverlayManagerTest, NewManagerIsDetachedWithEmptyContentAndDarkBackground)
{
    EXPECT_EQ (layer().getParentComponent(), nullptr);
    EXPECT_FALSE (manager.isVisible());
    auto* content = manager.getContentSection();
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getNumChildren(), 0);
    EXPECT_EQ (content->getComponent(), nullptr);
    ASSERT_NE (background(), nullptr);
    EXPECT_EQ (background()->findColour (quorix::ColoredBox::backgroundColourId), juce::Colour (0xb2000000));
}

TEST_F (OverlayManagerTest, ShowCoversTheParentWithTheBackgroundBehindTheContent)
{
    auto* child = addCallerSection ("Child");
    manager.show (&parent, false);
    EXPECT_TRUE (manager.isVisible());
    EXPECT_EQ (layer().getParentComponent(), &parent);
    EXPECT_EQ (layer().getBounds(), parent.getLocalBounds());
    ASSERT_NE (background(), nullptr);
    EXPECT_EQ (background()->getBounds(), parent.getLocalBounds());
    EXPECT_LT (layer().getIndexOfChildComponent (background()), layer().getIndexOfChildComponent (child));

    juce::Image image (juce::Image::ARGB, 300, 200, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        background()->paintEntireComponent (g, false);
    }
    EXPECT_EQ (image.getPixelAt (150, 100), juce::Colour (0xb2000000));

    parent.setSize (400, 250); // the layer follows its parent
    EXPECT_EQ (layer().getBounds(), parent.getLocalBounds());
    EXPECT_EQ (background()->getBounds(), parent.getLocalBounds());

    juce::Component other;
    other.setSize (50, 60);
    manager.show (&other, false); // moves over
    EXPECT_EQ (layer().getParentComponent(), &other);
    EXPECT_EQ (parent.getNumChildComponents(), 0);
    EXPECT_EQ (layer().getBounds(), other.getLocalBounds());
    manager.hide (false);
    EXPECT_FALSE (manager.isVisible());
    EXPECT_EQ (other.getNumChildComponents(), 0);
}

TEST_F (OverlayManagerTest, BackgroundColourReplacesOrRemovesTheBox)
{
    manager.show (&parent, false);
    juce::Component::SafePointer<juce::Component> old (background());
    manager.setBackgroundColour (juce::Colour (0x80ff0000));
    EXPECT_EQ (old.getComponent(), nullptr) << "the old box is deleted";
    ASSERT_NE (background(), nullptr);
    EXPECT_EQ (background()->findColour (quorix::ColoredBox::backgroundColourId), juce::Colour (0x80ff0000));
    EXPECT_EQ (background()->getBounds(), parent.getLocalBounds());

    old = background();
    manager.setBackgroundColour (juce::Colour (0x00ff0000));
    EXPECT_EQ (background(), nullptr);
    EXPECT_EQ (old.getComponent(), nullptr);
    EXPECT_EQ (layer().getNumChildComponents(), 0);
}

TEST_F (OverlayManagerTest, ResetDecidesWhetherCallerSectionsSurvive)
{
    struct Case
    {
        const char* what;
        bool resetOnShow, resetOnHide, survives;
    };
    for (const auto& c : {Case{"no reset", false, false, true}, Case{"reset on show", true, false, false},
                          Case{"reset on hide", false, true, false}})
    {
        manager.reset();
        manager.setBackgroundColour (juce::Colours::transparentBlack);
        juce::Component::SafePointer<juce::Component> child (addCallerSection ("Child"));
        manager.show (&parent, false);
        manager.hide (c.resetOnHide);
        manager.show (&parent, c.resetOnShow);
        EXPECT_EQ (hasCallerSection ("Child"), c.survives) << c.what;
        EXPECT_EQ (child.getComponent() != nullptr, c.survives) << c.what;
        EXPECT_EQ (background() != nullptr, !c.survives) << c.what << ": a reset restores the background";
        manager.hide (false);
    }
}

TEST_F (OverlayManagerTest, ShowOnDesktopWindowPastTheLastLeavesTheLayerDetached)
{
    const auto count = juce::Desktop::getInstance().getNumComponents();
    for (const auto index : {count, count + 3, -1})
    {
        manager.show (&parent, false);
        manager.showOnDesktopWindow (index, false);
        EXPECT_EQ (layer().getParentComponent(), nullptr) << index;
        EXPECT_FALSE (manager.isVisible()) << index;
    }
}

TEST_F (OverlayManagerTest, HideButtonHidesAndSurvivesItsOwnReset)
{
    struct Case
    {
        const char* what;
        bool resetOnHide;
        bool inContent;
    };
    for (const auto& c : {Case{"kept content", false, true}, Case{"reset, button outside", true, false},
                          Case{"reset deletes the button itself", true, true}})
    {
        manager.reset();
        juce::Component::SafePointer<juce::Component> child (addCallerSection ("Child"));
        std::unique_ptr<OverlayManager::HideButton> outside;
        juce::Component::SafePointer<OverlayManager::HideButton> button;
        if (c.inContent)
        {
            auto* section = manager.getContentSection()->addChild ("Hide");
            button = dynamic_cast<OverlayManager::HideButton*> (
                section->setComponent (std::make_unique<OverlayManager::HideButton> (manager, "Close", c.resetOnHide)));
        }
        else
        {
            outside = std::make_unique<OverlayManager::HideButton> (manager, "Close", c.resetOnHide);
            button = outside.get();
        }
        ASSERT_NE (button.getComponent(), nullptr);
        EXPECT_EQ (button->getButtonText(), "Close");
        EXPECT_EQ (button->getName(), "Close");
        manager.show (&parent, false);

        button->triggerClick(); // posted, as a real click would run outside any caller's code
        for (int i = 0; i < 100 && manager.isVisible(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        EXPECT_FALSE (manager.isVisible()) << c.what;
        EXPECT_EQ (hasCallerSection ("Child"), !c.resetOnHide) << c.what;
        EXPECT_EQ (child.getComponent() != nullptr, !c.resetOnHide) << c.what;
        EXPECT_EQ (button.getComponent() != nullptr, !(c.resetOnHide && c.inContent)) << c.what;
    }
}
} // namespace
