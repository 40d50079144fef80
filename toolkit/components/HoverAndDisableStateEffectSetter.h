#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** Draws a component's rendered image with its opacity multiplied by a fixed factor.
    Stored in the component's properties ("_qrx_HoverImageEffect"), which own it. */
class HoverImageEffect : public juce::ImageEffectFilter, public juce::ReferenceCountedObject
{
public:
    explicit HoverImageEffect (float opacityFactor);
    ~HoverImageEffect() override;

    /** Multiplies the image's alpha by alpha × the factor and draws it at the origin. */
    void applyEffect (juce::Image& sourceImage, juce::Graphics& destContext, float scaleFactor, float alpha) override;

    float getOpacityFactor() const noexcept { return opacityFactor; }

private:
    const float opacityFactor;
};

/** Makes component's effect its hover image effect, creating it with opacityFactor the first
    time (a later factor is ignored) and repainting when the effect changes. Message thread. */
void applyHoverImageEffect (juce::Component& component, float opacityFactor);

/** Fades a component while the mouse is over it (or one of its children) or while it is
    disabled, by switching its HoverImageEffect on and off at each mouse entry and exit and
    enablement change. Stored in the component's properties
    ("_qrx_HoverAndDisableStateEffectSetter"), so it lives exactly as long as the component
    and a component never gets two. Message thread. */
class HoverAndDisableStateEffectSetter : public juce::MouseListener,
                                         public juce::ComponentListener,
                                         public juce::ReferenceCountedObject
{
public:
    /** Registers as mouse listener of target (children included) and component listener. */
    HoverAndDisableStateEffectSetter (juce::WeakReference<juce::Component> target, bool effectOnHover,
                                      bool effectWhenDisabled, float opacityFactor);

    /** Unregisters from the target when it still exists. */
    ~HoverAndDisableStateEffectSetter() override;

    /** Attaches a setter (on hover and when disabled) to component unless it has one; the
        effect shows only after the next mouse entry, exit or enablement change. */
    static void attachTo (juce::Component& component, float opacityFactor);

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void componentEnablementChanged (juce::Component& component) override;

    /** Switches the effect on (target disabled, or the mouse over it) or off for the target's state. */
    void update();

private:
    juce::WeakReference<juce::Component> target;
    bool effectOnHover;
    bool effectWhenDisabled;
    float opacityFactor;
};
} // namespace quorix
