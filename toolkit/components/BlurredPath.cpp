#include "toolkit/components/BlurredPath.h"

namespace quorix
{
BlurredPath::BlurredPath (const juce::Path& pathToUse, const juce::DropShadow& shadowToUse)
    : path (pathToUse)
    , shadowPath (pathToUse)
    , shadow (shadowToUse)
{
    // The component sits at the path's rounded top-left corner once it joins its parent
    // (Drawable::parentHierarchyChanged), so the shadow is painted from that origin.
    const auto bounds = path.getBounds();
    shadowPath.applyTransform (juce::AffineTransform::translation ((float)-juce::roundToInt (bounds.getX()),
                                                                   (float)-juce::roundToInt (bounds.getY())));
}

BlurredPath::BlurredPath (const juce::Path& pathToUse, const juce::Path& shadowPathToUse,
                          const juce::DropShadow& shadowToUse)
    : path (pathToUse)
    , shadowPath (shadowPathToUse)
    , shadow (shadowToUse)
{
}

BlurredPath::~BlurredPath() = default;

void BlurredPath::paint (juce::Graphics& g)
{
    shadow.drawForPath (g, shadowPath);
}

std::unique_ptr<juce::Drawable> BlurredPath::createCopy() const
{
    return std::make_unique<BlurredPath> (path, shadowPath, shadow);
}

juce::Path BlurredPath::getOutlineAsPath() const
{
    return path;
}

juce::Rectangle<float> BlurredPath::getDrawableBounds() const
{
    return path.getBounds();
}
} // namespace quorix
