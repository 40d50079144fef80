#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** A drawable button whose images are built from SVG text: a normal image and optionally a
    second one for hover and press or for the on state, each recoloured from a colour id and
    given a drop shadow, placed at its natural size by a justification. The images are
    rebuilt when the options, the parents or the look-and-feel change, so colours follow
    those. Message thread. */
class SvgButton : public juce::DrawableButton
{
public:
    /** Where the images come from. The SVG texts are not copied: they must outlive the
        options and the button. */
    struct Options
    {
        /** Only a normal image, centred. */
        Options (juce::String name, const char* normalSvg, int normalColourId, juce::DropShadow shadow);

        Options (juce::String name, const char* normalSvg, const char* secondSvg, bool secondIsHoverImage,
                 int normalColourId, int secondColourId, juce::DropShadow shadow, int justification);

        juce::String name;       ///< component name
        const char* normalSvg;   ///< SVG document of the normal image
        const char* secondSvg;   ///< SVG document of the second image, or null
        int normalColourId;      ///< recolours the normal image when 0 or above
        int secondColourId;      ///< recolours the second image when 0 or above
        juce::DropShadow shadow; ///< under every path of each image; alpha 0 for none
        bool secondIsHoverImage; ///< second image while hovered or pressed (else while on)
        int justification;       ///< juce::Justification flags of the image in the button
    };

    /** Transparent backgrounds; builds no images yet (they come with the first parent). */
    explicit SvgButton (const Options& options);
    ~SvgButton() override;

    /** Replaces the options and rebuilds the images at once. */
    void setOptions (const Options& options);

    /** Rebuilds the images and lets the button follow its new top-level component for its
        keyboard shortcuts. */
    void parentHierarchyChanged() override;

    /** Rebuilds the images. */
    void lookAndFeelChanged() override;

    /** The current image's own bounds placed by the justification inside the edge indent;
        empty without a current image. */
    juce::Rectangle<float> getImageBounds() const override;

private:
    void rebuildImages();

    Options options;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SvgButton)
};
} // namespace quorix
