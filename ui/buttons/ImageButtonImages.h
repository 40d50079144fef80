#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace sonorell
{
/** Gives button its artwork from one double-density PNG: the upper half is the normal
    image, the lower half the pressed one (for an odd height both are half the height,
    rounded down, the pressed one taken from the bottom). No over image; images keep their
    proportions; alpha threshold 0. The button keeps its position and takes half the
    artwork's size (width / 2 x half height / 2, truncated). PNG data that does not decode
    gives empty images and a 0 x 0 button. Thread: message thread. */
void setImageButtonImagesFromPng (juce::ImageButton& button, const void* pngData, int pngSize);
} // namespace sonorell
