#include "ui/widgets/AlphaTransitionEffect.h"

namespace sonorell
{
namespace
{
    constexpr int tickMs = 40;
    int numLiveEffects = 0;
} // namespace

AlphaTransitionEffect::AlphaTransitionEffect (juce::Component* targetToFade, float from, float to, float duration,
                                              juce::Component* componentToWatch)
    : target (targetToFade)
    , watched (componentToWatch)
    , fromAlpha (from)
    , toAlpha (to)
    , durationSeconds (duration)
    , step ((float)tickMs / (duration * 1000.0f))
{
    ++numLiveEffects;

    if (target != nullptr)
        target->addComponentListener (this);

    if (watched != nullptr)
        watched->addComponentListener (this);
    else
        start();
}

AlphaTransitionEffect::~AlphaTransitionEffect()
{
    stopTimer();
    stopListening();
    --numLiveEffects;
}

int AlphaTransitionEffect::getNumLiveEffects() noexcept
{
    return numLiveEffects;
}

void AlphaTransitionEffect::stopListening()
{
    if (watched != nullptr)
        watched->removeComponentListener (this);
    if (target != nullptr)
        target->removeComponentListener (this);
}

void AlphaTransitionEffect::start()
{
    currentAlpha = fromAlpha;
    if (target != nullptr)
        target->setAlpha (fromAlpha);
    startTimer (tickMs);
}

void AlphaTransitionEffect::finish()
{
    stopTimer();
    stopListening();
    delete this;
}

void AlphaTransitionEffect::timerCallback()
{
    if (target == nullptr)
    {
        finish();
        return;
    }

    // The fade keeps its own alpha: the component stores alpha in 1/255 steps, and reading
    // that back would lose part of every step. What float rounding leaves short of the end
    // in the sum of the steps counts as the end, so that it costs no extra tick.
    currentAlpha = juce::jmin (toAlpha, currentAlpha + step);
    const auto done = currentAlpha >= toAlpha - step * 1.0e-3f;
    target->setAlpha (done ? toAlpha : currentAlpha);
    if (done)
        finish();
}

void AlphaTransitionEffect::componentVisibilityChanged (juce::Component& component)
{
    if (&component == watched.getComponent() && component.isVisible() && !isTimerRunning())
        start();
}

void AlphaTransitionEffect::componentBeingDeleted (juce::Component& component)
{
    // Without its target or the component that starts it, the fade has nothing left to do.
    component.removeComponentListener (this);
    finish();
}
} // namespace sonorell
