#pragma once

#include "toolkit/components/SvgButtonImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** A drawable button whose images are built from SVG text, like SvgButton, drawn at a chosen
    scale and faded to 0.7 of its opacity while hovered or disabled. Message thread. */
class IconButton : public juce::DrawableButton
{
public:
    /** Where the images come from and where they sit (see SvgButtonOptions), and the scale
        they are drawn at. */
    struct Properties : SvgButtonOptions
    {
        /** As SvgButtonOptions, at scale 1. */
        using SvgButtonOptions::SvgButtonOptions;

        /** A copy with another scale. */
        Properties withScale (float newScale) const;

        float scale = 1.0f; ///< drawn size over natural size
    };

    /** Transparent backgrounds; builds no images yet (they come with the first parent). */
    explicit IconButton (const Properties& properties);
    ~IconButton() override;

    /** Replaces the properties and rebuilds the images at once. */
    void setProperties (const Properties& properties);

    /** Rebuilds the images, attaches the hover-and-disable fading (0.7), and lets the button
        follow its new top-level component for its keyboard shortcuts. */
    void parentHierarchyChanged() override;

    /** Rebuilds the images. */
    void lookAndFeelChanged() override;

    /** The current image's bounds grown by (scale - 1) / 2 of their size on every side and
        placed by the justification inside the edge indent; empty without a current image. */
    juce::Rectangle<float> getImageBounds() const override;

private:
    void rebuildImages();

    Properties properties;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IconButton)
};
} // namespace quorix
