#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sonorell
{
/** Fades a component's alpha up from one value to another in 40 ms steps, starting when a
    watched component becomes visible (or at once without one).

    It owns itself: create it with new and keep no pointer. It deletes itself when the fade
    ends and also when its target or its watched component is deleted, so a fade whose
    watched component never appears does not outlive it. Thread: message thread. */
class AlphaTransitionEffect : private juce::ComponentListener, private juce::Timer
{
public:
    /** @param target          the component whose alpha changes
        @param fromAlpha       the alpha set when the fade starts
        @param toAlpha         the alpha it ends at, exactly
        @param durationSeconds the time from fromAlpha 0 to toAlpha 1 (the step is 40 ms / duration)
        @param watched         the component whose next appearance starts the fade, or null */
    AlphaTransitionEffect (juce::Component* target, float fromAlpha, float toAlpha, float durationSeconds,
                           juce::Component* watched);

    ~AlphaTransitionEffect() override;

    /** Sets the target to fromAlpha and starts the 40 ms timer. */
    void start();

    /** Stops, stops watching and deletes the effect. */
    void finish();

    /** One step: raises the alpha by the step, at most to toAlpha; finishes there or when
        the target is gone. */
    void timerCallback() override;

    /** How many effects exist now (they own themselves). */
    static int getNumLiveEffects() noexcept;

private:
    void componentVisibilityChanged (juce::Component& component) override;
    void componentBeingDeleted (juce::Component& component) override;
    void stopListening();

    juce::Component::SafePointer<juce::Component> target;
    juce::Component::SafePointer<juce::Component> watched;
    float fromAlpha, toAlpha, durationSeconds;
    float step;
    float currentAlpha = 0.0f;

    JUCE_DECLARE_NON_COPYABLE (AlphaTransitionEffect)
};
} // namespace sonorell
