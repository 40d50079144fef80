#include "toolkit/components/MultiStateButton.h"
#include "toolkit/components/CyclingSelectorButton.h"
#include "toolkit/components/LabelWithoutTextEditorPopup.h"

#include "toolkit/input/MouseEventFactory.h"

#include <gtest/gtest.h>

namespace
{
using quorix::MultiStateButton;

/** A state that writes what happens to it into a shared log. */
class LoggingState : public MultiStateButton::State
{
public:
    LoggingState (juce::String nameToUse, std::vector<juce::String>& logToUse, int rateHz = 0)
        : name (std::move (nameToUse))
        , log (logToUse)
        , rate (rateHz)
    {
    }

    void paint (juce::Graphics&, juce::Rectangle<float>, bool, bool) override { log.push_back (name + " paint"); }
    int getAnimationRateHz() override { return rate; }
    float getTransitionProgress() override { return progress; }
    void beginTransitionOut() override { log.push_back (name + " out"); }
    void stateEntered() override { log.push_back (name + " entered"); }
    void stateLeft() override { log.push_back (name + " left"); }

    juce::String name;
    std::vector<juce::String>& log;
    int rate;
    float progress = 0.0f;
};

struct LoggingListener : MultiStateButton::Listener
{
    explicit LoggingListener (std::vector<juce::String>& logToUse)
        : log (logToUse)
    {
    }

    void multiStateButtonClicked (MultiStateButton* button) override { log.push_back ("clicked " + juce::String (button->getCurrentStateIndex())); }
    void multiStateButtonStateChanged (MultiStateButton* button) override { log.push_back ("changed " + juce::String (button->getCurrentStateIndex())); }

    std::vector<juce::String>& log;
};

class MultiStateButtonTest : public testing::Test
{
protected:
    void click (MultiStateButton& button)
    {
        button.mouseUp (quorix::test::makePress (button, {5.0f, 5.0f}, 0));
    }

    std::vector<juce::String> take()
    {
        auto copy = log;
        log.clear();
        return copy;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<juce::String> log;
};

TEST_F (MultiStateButtonTest, StaticStatesCycleAndListenersHearTheChangeBeforeTheClick)
{
    MultiStateButton button;
    LoggingListener listener (log);
    button.addListener (&listener);
    button.addListener (&listener); // a second registration is ignored
    button.addListener (nullptr);
    for (const auto* name : {"a", "b", "c"})
        button.addState (new LoggingState (name, log));
    EXPECT_EQ (take(), (std::vector<juce::String>{"a entered"})); // the first state is entered, nobody is told
    EXPECT_EQ (button.getState (3), nullptr);

    click (button); // cycling off: only the click
    EXPECT_EQ (take(), (std::vector<juce::String>{"clicked 0"}));

    button.setCycleOnClick (true);
    std::vector<int> indices;
    for (int i = 0; i < 4; ++i)
    {
        click (button);
        indices.push_back (button.getCurrentStateIndex());
    }
    EXPECT_EQ (indices, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ (take(), (std::vector<juce::String>{"a left", "b entered", "changed 1", "clicked 1", "b left", "c entered", "changed 2", "clicked 2", "c left", "a entered", "changed 0", "clicked 0", "a left", "b entered", "changed 1", "clicked 1"}));

    for (const auto index : {1, -1, 3, 99})
        button.setState (index, false); // the current one, or out of range: nobody hears of it
    EXPECT_TRUE (take().empty());
    button.removeListener (&listener);
}

TEST_F (MultiStateButtonTest, AnimatedStateHoldsClicksUntilItsExitIsDone)
{
    MultiStateButton button;
    LoggingListener listener (log);
    button.addListener (&listener);
    auto* animated = new LoggingState ("anim", log, 50);
    button.addState (animated);
    button.addState (new LoggingState ("still", log));
    button.setCycleOnClick (true);
    EXPECT_EQ (take(), (std::vector<juce::String>{"anim entered"}));

    click (button);
    EXPECT_TRUE (button.isTransitionPending());
    EXPECT_EQ (take(), (std::vector<juce::String>{"anim out", "clicked 0"}));

    click (button); // ignored: nobody hears of it
    animated->progress = 0.999f;
    button.timerCallback();
    EXPECT_EQ (button.getCurrentStateIndex(), 0);
    EXPECT_TRUE (take().empty());

    animated->progress = 1.0f;
    button.timerCallback();
    EXPECT_EQ (button.getCurrentStateIndex(), 1);
    EXPECT_FALSE (button.isTransitionPending());
    EXPECT_EQ (take(), (std::vector<juce::String>{"anim left", "still entered", "changed 1"}));
    button.removeListener (&listener);
}

TEST_F (MultiStateButtonTest, AnimatedFirstStateRunsTheTimerFromTheStart)
{
    MultiStateButton button;
    auto* animated = new LoggingState ("anim", log, 100);
    button.addState (animated);
    button.addState (new LoggingState ("still", log));
    button.setCycleOnClick (true);
    click (button);
    animated->progress = 1.0f;

    // The timer started with the first state finishes the switch by itself.
    for (int i = 0; i < 200 && button.getCurrentStateIndex() != 1; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (button.getCurrentStateIndex(), 1);
}

TEST_F (MultiStateButtonTest, CyclingWithoutStatesOnlyReportsTheClick)
{
    MultiStateButton button;
    LoggingListener listener (log);
    button.addListener (&listener);
    button.setCycleOnClick (true);
    click (button);
    EXPECT_EQ (take(), (std::vector<juce::String>{"clicked 0"}));
    EXPECT_EQ (button.getCurrentStateIndex(), 0);
    button.removeListener (&listener);
}

struct SelectionLog : quorix::CyclingSelectorButton::Listener
{
    void selectedOptionChanged (quorix::CyclingSelectorButton* button) override { shown.add (button->getButtonText()); }
    juce::StringArray shown;
};

TEST_F (MultiStateButtonTest, CyclingSelectorShowsItsOptionsInTurn)
{
    quorix::CyclingSelectorButton selector;
    SelectionLog selection;
    selector.addListener (&selection);
    selector.setSize (60, 20);

    EXPECT_EQ (selector.getIdealWidth(), 16);
    EXPECT_EQ (selector.getSelectedText(), "");
    selector.triggerClick(); // no options: nothing happens
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (selection.shown.isEmpty());

    selector.addOption ("dB");
    EXPECT_EQ (selector.getButtonText(), "dB"); // shown at once
    selector.addOption ("%");
    selector.addOption ("x");
    for (int i = 0; i < 3; ++i)
    {
        const auto before = selection.shown.size();
        selector.triggerClick();
        for (int j = 0; j < 100 && selection.shown.size() == before; ++j)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    EXPECT_EQ (selection.shown, juce::StringArray ({"dB", "%", "x", "dB"}));

    selector.setSelectedText ("%");
    EXPECT_EQ (selector.getSelectedIndex(), 1);
    selector.setSelectedText ("DB"); // case matters
    EXPECT_EQ (selector.getSelectedIndex(), 1);

    const auto font = selector.getLookAndFeel().getTextButtonFont (selector, 20);
    const auto widest = juce::jmax (font.getStringWidthFloat ("dB"), font.getStringWidthFloat ("%"), font.getStringWidthFloat ("x"));
    EXPECT_EQ (selector.getIdealWidth(), 16 + (int)widest);
    selector.removeListener (&selection);
}

TEST_F (MultiStateButtonTest, PopupFreeLabelEditorHasNoMenu)
{
    quorix::LabelWithoutTextEditorPopup label ("value", "-23");
    label.setSize (80, 20);
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_FALSE (editor->isPopupMenuEnabled());
    EXPECT_EQ (editor->getText(), "-23");
}
} // namespace
