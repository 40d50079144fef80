#pragma once

#include "toolkit/components/SvgButtonImages.h"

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
    /** Where the images come from and where they sit (see SvgButtonOptions). */
    using Options = SvgButtonOptions;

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
