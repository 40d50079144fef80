#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** A drawable that paints only the blurred drop shadow of a path, never the path itself.

    Put behind the paths of a drawable (see addPathShadows) it gives them a soft shadow.
    The drawable's bounds are the path's bounds in the parent drawable's coordinates;
    the shadow is painted from a copy of the path moved to the component's own origin.
    Message thread only. */
class BlurredPath : public juce::Drawable
{
public:
    /** Keeps path as it is and a copy moved by minus its rounded left and top. */
    BlurredPath (const juce::Path& path, const juce::DropShadow& shadow);

    /** Keeps all three unchanged (used for copies). */
    BlurredPath (const juce::Path& path, const juce::Path& shadowPath, const juce::DropShadow& shadow);

    ~BlurredPath() override;

    /** Draws the shadow of the moved copy of the path. */
    void paint (juce::Graphics& g) override;

    std::unique_ptr<juce::Drawable> createCopy() const override;
    juce::Path getOutlineAsPath() const override;
    juce::Rectangle<float> getDrawableBounds() const override;

private:
    juce::Path path;
    juce::Path shadowPath;
    juce::DropShadow shadow;
};
} // namespace quorix
