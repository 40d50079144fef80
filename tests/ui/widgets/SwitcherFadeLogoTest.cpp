#include "ui/widgets/AlphaTransitionEffect.h"
#include "ui/widgets/ComponentSwitcher.h"
#include "ui/widgets/TitleLogo.h"

#include "toolkit/support/CommandTargetMap.h"
#include "ui/support/LookFixture.h"

namespace
{
using namespace ui_test;
using namespace sonorell;

TEST_F (LookFixture, HidingTheOnlyChildShowsItAgain)
{
    juce::Component only;
    ComponentSwitcher switcher;
    switcher.setSize (100, 40);
    switcher.addComponent (&only);
    EXPECT_FALSE (only.isVisible());

    switcher.showComponent (0);
    EXPECT_TRUE (only.isVisible());
    EXPECT_EQ (only.getBounds(), juce::Rectangle<int> (0, 0, 100, 40));

    only.setVisible (false);
    EXPECT_TRUE (only.isVisible());
    EXPECT_EQ (switcher.getCurrentComponent(), &only);
    switcher.removeChildComponent (&only);
    switcher.showComponent (-1);
}

TEST_F (LookFixture, SwitcherShowsOneChildAtATime)
{
    juce::Component a, b, c;
    ComponentSwitcher switcher;
    switcher.setSize (50, 20);
    for (auto* child : {&a, &b, &c})
        switcher.addComponent (child);

    switcher.showNext(); // none shown: the first
    EXPECT_EQ (switcher.getCurrentComponent(), &a);
    a.setVisible (false); // hidden by someone else: the next one
    EXPECT_EQ (switcher.getCurrentComponent(), &b);
    EXPECT_TRUE (b.isVisible());
    switcher.showComponent (2);
    switcher.showNext(); // wraps round
    EXPECT_EQ (switcher.getCurrentComponent(), &a);
    EXPECT_FALSE (c.isVisible());

    switcher.showComponent (3); // past the end: nothing
    EXPECT_EQ (switcher.getCurrentComponent(), nullptr);
    EXPECT_FALSE (a.isVisible() || b.isVisible() || c.isVisible());

    switcher.setSize (80, 30);
    switcher.showComponent (1);
    EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (0, 0, 80, 30));
    switcher.removeAllChildren();
}

//==============================================================================
class FadeTest : public LookFixture
{
protected:
    void TearDown() override { EXPECT_EQ (AlphaTransitionEffect::getNumLiveEffects(), 0); }

    /** The live effect; the tests create one at a time. */
    static void tick (AlphaTransitionEffect* effect) { effect->timerCallback(); }
};

TEST_F (FadeTest, FromZeroToOneInOneSecondTakes25Ticks)
{
    juce::Component target;
    auto* effect = new AlphaTransitionEffect (&target, 0.0f, 1.0f, 1.0f, nullptr);
    EXPECT_EQ (target.getAlpha(), 0.0f); // started at once

    for (int i = 1; i < 25; ++i)
    {
        tick (effect);
        ASSERT_EQ (AlphaTransitionEffect::getNumLiveEffects(), 1) << i;
        EXPECT_NEAR (target.getAlpha(), 0.04f * (float)i, 1.0f / 255.0f) << i; // alpha is stored in 1/255 steps
    }
    tick (effect);
    EXPECT_EQ (AlphaTransitionEffect::getNumLiveEffects(), 0);
    EXPECT_EQ (target.getAlpha(), 1.0f);
}

TEST_F (FadeTest, EndsExactlyAtTheTargetWhenTheStepDoesNotDivideIt)
{
    juce::Component target;
    auto* effect = new AlphaTransitionEffect (&target, 0.1f, 0.9f, 0.12f, nullptr); // step 1/3
    tick (effect);
    tick (effect);
    ASSERT_EQ (AlphaTransitionEffect::getNumLiveEffects(), 1);
    tick (effect);
    EXPECT_EQ (AlphaTransitionEffect::getNumLiveEffects(), 0);
    EXPECT_NEAR (target.getAlpha(), 0.9f, 0.5f / 255.0f); // stored in 1/255 steps
}

TEST_F (FadeTest, AVisibleWatchedComponentStartsTheFadeOnlyWhenItAppearsAgain)
{
    juce::Component target, watched;
    watched.setVisible (true);
    target.setAlpha (0.5f);
    const auto before = target.getAlpha();
    auto* effect = new AlphaTransitionEffect (&target, 0.0f, 1.0f, 1.0f, &watched);
    EXPECT_EQ (target.getAlpha(), before); // waiting

    watched.setVisible (false);
    EXPECT_EQ (target.getAlpha(), before);
    watched.setVisible (true);
    EXPECT_EQ (target.getAlpha(), 0.0f);
    EXPECT_EQ (AlphaTransitionEffect::getNumLiveEffects(), 1);
    effect->finish();
}

TEST_F (FadeTest, AFadeGoesWithItsWatchedComponentOrItsTarget)
{
    juce::Component target;
    {
        juce::Component neverShown;
        new AlphaTransitionEffect (&target, 0.0f, 1.0f, 1.0f, &neverShown);
        EXPECT_EQ (AlphaTransitionEffect::getNumLiveEffects(), 1);
    }
    EXPECT_EQ (AlphaTransitionEffect::getNumLiveEffects(), 0); // LeakSanitizer would report it otherwise

    juce::Component watched;
    {
        juce::Component shortLived;
        new AlphaTransitionEffect (&shortLived, 0.0f, 1.0f, 1.0f, &watched);
    }
    EXPECT_EQ (AlphaTransitionEffect::getNumLiveEffects(), 0);
}

//==============================================================================
class TitleLogoTest : public LookFixture
{
protected:
    void SetUp() override
    {
        LookFixture::SetUp();
        juce::ApplicationCommandInfo search (TitleLogo::searchCommandId);
        search.setInfo ("Search row", "Finds a row of the table", "Table", 0);
        commands.addCommand (std::make_unique<quorix::StdFunctionCommand> (
            search, quorix::StdFunctionCommand::Action ([this]
                                                        { ++invoked; return true; }),
            []
            { return true; }));
        manager.registerAllCommandsForTarget (&commands);
        manager.setFirstCommandTarget (&commands);
    }

    quorix::CommandTargetMap commands;
    juce::ApplicationCommandManager manager;
    int invoked = 0;
};

TEST_F (TitleLogoTest, CentresTheLogoAndTriggersTheSearchCommand)
{
    TitleLogo logo (manager);
    EXPECT_EQ (logo.getName(), "TitleLogo");
    EXPECT_EQ (logo.getLogicalImageBounds(), juce::Rectangle<int> (0, 0, 174, 54));
    logo.setSize (200, 60);
    EXPECT_EQ (logo.getButton().getBounds(), juce::Rectangle<int> (13, 3, 174, 54));

    juce::Component parent;
    parent.addAndMakeVisible (logo);
    EXPECT_EQ (logo.getButton().getCommandID(), 18);
    EXPECT_EQ (logo.getButton().getTooltip(), "Finds a row of the table");

    logo.getButton().setVisible (true);
    logo.getButton().triggerClick();
    for (int i = 0; i < 200 && invoked == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (invoked, 1);
    parent.removeChildComponent (&logo);
}
} // namespace
