#include "toolkit/components/HoverAndDisableStateEffectSetter.h"

namespace quorix
{
namespace
{
    const juce::Identifier effectKey ("_qrx_HoverImageEffect");
    const juce::Identifier setterKey ("_qrx_HoverAndDisableStateEffectSetter");
} // namespace

HoverImageEffect::HoverImageEffect (float opacityFactorToUse)
    : opacityFactor (opacityFactorToUse)
{
}

HoverImageEffect::~HoverImageEffect() = default;

void HoverImageEffect::applyEffect (juce::Image& sourceImage, juce::Graphics& destContext, float, float alpha)
{
    sourceImage.multiplyAllAlphas (alpha * opacityFactor);
    if (sourceImage.isValid() && !destContext.isClipEmpty())
        destContext.drawImageAt (sourceImage, 0, 0);
}

void applyHoverImageEffect (juce::Component& component, float opacityFactor)
{
    auto& properties = component.getProperties();
    auto* effect = dynamic_cast<HoverImageEffect*> (properties[effectKey].getObject());
    if (effect == nullptr)
    {
        properties.set (effectKey, juce::var (new HoverImageEffect (opacityFactor)));
        effect = dynamic_cast<HoverImageEffect*> (properties[effectKey].getObject());
    }

    if (component.getComponentEffect() != effect)
    {
        component.setComponentEffect (effect);
        component.repaint();
    }
}

HoverAndDisableStateEffectSetter::HoverAndDisableStateEffectSetter (juce::WeakReference<juce::Component> targetToUse,
                                                                    bool effectOnHoverToUse,
                                                                    bool effectWhenDisabledToUse,
                                                                    float opacityFactorToUse)
    : target (targetToUse)
    , effectOnHover (effectOnHoverToUse)
    , effectWhenDisabled (effectWhenDisabledToUse)
    , opacityFactor (opacityFactorToUse)
{
    if (auto* component = target.get())
    {
        component->addMouseListener (this, true);
        component->addComponentListener (this); // JUCE ignores a second registration
    }
}

HoverAndDisableStateEffectSetter::~HoverAndDisableStateEffectSetter()
{
    if (auto* component = target.get())
    {
        component->removeMouseListener (this);
        component->removeComponentListener (this);
    }
}

void HoverAndDisableStateEffectSetter::attachTo (juce::Component& component, float opacityFactor)
{
    auto& properties = component.getProperties();
    if (dynamic_cast<HoverAndDisableStateEffectSetter*> (properties[setterKey].getObject()) != nullptr)
        return;

    properties.set (setterKey, juce::var (new HoverAndDisableStateEffectSetter (&component, true, true, opacityFactor)));
}

void HoverAndDisableStateEffectSetter::mouseEnter (const juce::MouseEvent&) { update(); }

void HoverAndDisableStateEffectSetter::mouseExit (const juce::MouseEvent&) { update(); }

void HoverAndDisableStateEffectSetter::componentEnablementChanged (juce::Component&) { update(); }

void HoverAndDisableStateEffectSetter::update()
{
    auto* component = target.get();
    if (component == nullptr)
        return;

    const auto wanted = (effectWhenDisabled && !component->isEnabled()) || (effectOnHover && component->isMouseOver (true));
    if (wanted)
        applyHoverImageEffect (*component, opacityFactor);
    else if (component->getComponentEffect() != nullptr)
    {
        component->setComponentEffect (nullptr);
        component->repaint();
    }
}
} // namespace quorix
