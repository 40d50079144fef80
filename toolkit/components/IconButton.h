#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** A drawable button whose images are built from SVG text, like SvgButton, drawn at a chosen
    scale and faded to 0.7 of its opacity while hovered or disabled. Message thread. */
class IconButton : public juce::DrawableButton
{
public:
    /** Where the images come from. The SVG texts are not copied: they must outlive the
        properties and the button. */
    struct Properties
    {
        /** Only a normal image, centred, scale 1. */
        Properties (juce::String name, const char* normalSvg, int normalColourId, juce::DropShadow shadow);

        /** Scale 1. */
        Properties (juce::String name, const char* normalSvg, const char* secondSvg, bool secondIsHoverImage,
                    int normalColourId, int secondColourId, juce::DropShadow shadow, int justification);

        /** A copy with another scale. */
        Properties withScale (float newScale) const;

        juce::String name;       ///< component name
        const char* normalSvg;   ///< SVG document of the normal image
        const char* secondSvg;   ///< SVG document of the second image, or null
        int normalColourId;      ///< recolours the normal image when 0 or above
        int secondColourId;      ///< recolours the second image when 0 or above
        juce::DropShadow shadow; ///< under every path of each image; alpha 0 for none
        bool secondIsHoverImage; ///< second image while hovered or pressed (else while on)
        int justification;       ///< juce::Justification flags of the image in the button
        float scale = 1.0f;      ///< drawn size over natural size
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
