#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quorix
{
/** Shows one owned drawable scaled to fit the component, centred, proportions kept.
    Message thread. */
class DrawableComponent : public juce::Component
{
public:
    /** Takes the drawable over (null shows nothing) and adds it as a visible child. */
    explicit DrawableComponent (std::unique_ptr<juce::Drawable> drawable);
    ~DrawableComponent() override;

    juce::Drawable* getDrawable() const noexcept { return drawable.get(); }

    /** Fits the drawable's bounds into the component; an empty component leaves it alone. */
    void resized() override;

private:
    std::unique_ptr<juce::Drawable> drawable;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrawableComponent)
};
} // namespace quorix
