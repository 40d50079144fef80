#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** A component that shows one of several self-painting states. A click can advance it to
    the next state (wrapping round); a state with an animation rate plays an exit animation,
    driven by the button's timer, before the button moves on, and clicks meanwhile are
    ignored. Listeners are called most recently added first. Message thread. */
class MultiStateButton : public juce::Component, public juce::SettableTooltipClient, private juce::Timer
{
public:
    /** One state of the button; it paints itself and may animate its exit. */
    class State
    {
    public:
        virtual ~State() = default;

        /** Paints the state over bounds (the whole button). */
        virtual void paint (juce::Graphics& g, juce::Rectangle<float> bounds, bool isMouseButtonDown,
                            bool isMouseOver) = 0;

        /** 0 for a static state; otherwise the timer rate (Hz) while this state is shown, and
            the sign that it plays an exit animation before the button leaves it. */
        virtual int getAnimationRateHz() = 0;

        /** Exactly 1.0 once the exit animation has finished. */
        virtual float getTransitionProgress() = 0;

        /** Starts the exit animation. */
        virtual void beginTransitionOut() = 0;

        /** The state has become the current one. */
        virtual void stateEntered() = 0;

        /** The state is no longer the current one. */
        virtual void stateLeft() = 0;
    };

    /** Hears clicks and state changes. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A click (mouse release) on the button, after any state change it caused. */
        virtual void multiStateButtonClicked (MultiStateButton* button) = 0;

        /** The button has switched to another state. */
        virtual void multiStateButtonStateChanged (MultiStateButton* button) = 0;
    };

    /** No states, index 0, cycling off; repaints on mouse activity. */
    MultiStateButton();
    ~MultiStateButton() override;

    /** Appends a state (owned from now on) and returns its index. The first state added is
        entered at once: stateEntered, and the timer started when it is animated (no
        listener is told). */
    int addState (State* newState);

    int getNumStates() const noexcept { return states.size(); }

    /** The state at index, or null outside 0 .. getNumStates() - 1. */
    State* getState (int index) const noexcept { return states[index]; }

    int getCurrentStateIndex() const noexcept { return currentStateIndex; }

    /** Switches to index. Nothing for an invalid index or the current one. With animate and
        an animated current state, its exit animation starts and the switch happens on the
        timer tick that sees its progress at exactly 1.0. Otherwise at once: stateLeft,
        stateEntered, timer set for the new state, repaint, multiStateButtonStateChanged. */
    void setState (int index, bool animate);

    void setCycleOnClick (bool shouldCycle) noexcept { cycleOnClick = shouldCycle; }
    bool getCycleOnClick() const noexcept { return cycleOnClick; }

    /** Modifier keys and mouse buttons of the last mouse release. */
    juce::ModifierKeys getLastClickModifiers() const noexcept { return lastClickModifiers; }

    /** Adds a listener; null and a second registration are ignored. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** True while an exit animation is in progress (clicks are then ignored). */
    bool isTransitionPending() const noexcept { return pendingTransition.pending; }

    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    /** One animation tick: repaint, and finish a pending switch once the exit animation is done. */
    void timerCallback() override;

private:
    struct PendingTransition
    {
        PendingTransition (bool pendingToUse, int targetIndexToUse)
            : pending (pendingToUse)
            , targetIndex (targetIndexToUse)
        {
        }

        bool pending;
        int targetIndex;
    };

    void enterState (State& state);

    int currentStateIndex = 0;
    bool cycleOnClick = false;
    juce::OwnedArray<State> states;
    juce::ListenerList<Listener> listeners;
    juce::ModifierKeys lastClickModifiers;
    PendingTransition pendingTransition{false, 0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiStateButton)
};
} // namespace quorix
