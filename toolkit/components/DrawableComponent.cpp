#include "toolkit/components/DrawableComponent.h"

namespace quorix
{
DrawableComponent::DrawableComponent (std::unique_ptr<juce::Drawable> drawableToOwn)
    : drawable (std::move (drawableToOwn))
{
    if (drawable != nullptr)
        addAndMakeVisible (drawable.get());
}

DrawableComponent::~DrawableComponent() { drawable.reset(); }

void DrawableComponent::resized()
{
    if (drawable != nullptr && getWidth() > 0 && getHeight() > 0)
        drawable->setTransformToFit (getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}
} // namespace quorix
