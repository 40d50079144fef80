#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** What the SVG and icon buttons build their images from. The texts are not owned. */
struct SvgButtonImageSources
{
    const char* normalSvg;   ///< SVG document of the normal image, or null
    const char* secondSvg;   ///< SVG document of the second image, or null
    bool secondIsHoverImage; ///< second image for hover and press (true) or for the on state (false)
    int normalColourId;      ///< recolours the normal image when 0 or above
    int secondColourId;      ///< recolours the second image when 0 or above
    juce::DropShadow shadow; ///< put under every path of each image; alpha 0 for none
};

/** Everything an SVG or icon button is made from: its component name, the sources of its
    images and where the image sits. The SVG texts are not copied: they must outlive the
    options and the button. */
struct SvgButtonOptions : SvgButtonImageSources
{
    /** Only a normal image, centred. */
    SvgButtonOptions (juce::String name, const char* normalSvg, int normalColourId, juce::DropShadow shadow);

    SvgButtonOptions (juce::String name, const char* normalSvg, const char* secondSvg, bool secondIsHoverImage,
                      int normalColourId, int secondColourId, juce::DropShadow shadow, int justification);

    juce::String name; ///< component name
    int justification; ///< juce::Justification flags of the image in the button
};

/** Builds the button's images from sources (colours looked up on the button, inheriting from
    its parents and look-and-feel) and hands them to setImages. A text that is not an SVG
    document gives no image. Message thread. */
void setSvgButtonImages (juce::DrawableButton& button, const SvgButtonImageSources& sources);

/** Where a button places its image: area (the image's rectangle at the size it is drawn)
    moved by the justification into the button's size less edgeIndent on every side;
    corners exactly, centred placements cut to whole pixels. Any other justification leaves
    area where it is. */
juce::Rectangle<float> placeSvgButtonImage (juce::Rectangle<float> area, int edgeIndent, int buttonWidth,
                                            int buttonHeight, int justification);
} // namespace quorix
