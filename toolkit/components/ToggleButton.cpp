#include "toolkit/components/ToggleButton.h"

#include "toolkit/look/TextStyle.h"

namespace quorix
{
namespace Components
{
    ToggleButton::ToggleButton (PaintFunction paintFunctionToUse, juce::String onText, juce::String offText)
        : juce::Button (onText)
        , paintFunction (paintFunctionToUse)
    {
        setClickingTogglesState (true);
        setTexts (onText, offText);
    }

    ToggleButton::~ToggleButton() = default;

    void ToggleButton::setTexts (const juce::String& onText, const juce::String& offText)
    {
        getProperties().set (ComponentPropertyIds::onText, onText);
        getProperties().set (ComponentPropertyIds::offText, offText);
    }

    void ToggleButton::paintButton (juce::Graphics& g, bool, bool) { paintFunction (g, *this); }

    juce::Array<int> ToggleButton::getColourIds (Element element, bool isOn)
    {
        const auto list = [isOn] (int base, int on, int off) -> juce::Array<int>
        {
            if (isOn)
                return {on, base};
            return {off, on, base};
        };

        switch (element)
        {
            case Element::text:
                return list (textColourId, textColourOnId, textColourOffId);
            case Element::background:
                return list (backgroundColourId, backgroundColourOnId, backgroundColourOffId);
            case Element::outline:
                return list (outlineColourId, outlineColourOnId, outlineColourOffId);
            case Element::outlineOver:
                if (isOn)
                    return {outlineOverColourOnId, outlineColourOnId, outlineColourId};
                return {outlineOverColourOffId, outlineColourOffId, outlineColourOnId, outlineColourId};
            case Element::shadow:
                return list (shadowColourId, shadowColourOnId, shadowColourOffId);
            case Element::verticalThumb:
                if (isOn)
                    return {verticalThumbColourId};
                return {verticalThumbColourOffId, verticalThumbColourId};
            case Element::horizontalThumb:
                if (isOn)
                    return {horizontalThumbColourId};
                return {horizontalThumbColourOffId, horizontalThumbColourId};
        }
        return {};
    }
} // namespace Components

juce::Colour findFirstSpecifiedColour (juce::WeakReference<juce::Component> component, const juce::Array<int>& ids,
                                       juce::Colour fallback)
{
    auto* target = component.get();
    if (target == nullptr)
        return fallback; // the component is gone: nothing to ask

    for (const auto id : ids)
    {
        if (target->isColourSpecified (id))
            return target->findColour (id, false);

        auto& lookAndFeel = target->getLookAndFeel();
        if (lookAndFeel.isColourSpecified (id))
            return lookAndFeel.findColour (id);
    }
    return fallback;
}

juce::Colour findStateColour (juce::Button& button, Components::ToggleButton::Element element, juce::Colour fallback)
{
    const auto colour = findFirstSpecifiedColour (&button,
                                                  Components::ToggleButton::getColourIds (element, button.getToggleState()),
                                                  fallback);
    return button.isEnabled() ? colour : colour.withMultipliedBrightness (0.5f);
}
} // namespace quorix
