#pragma once

#include <juce_core/juce_core.h>

/** Texts that every part of the program shows the same way. Thread: any. */
namespace CommonHeaderConstants
{
/** "-" followed by U+221E: the level text below the lowest level worth printing. */
juce::String getMinusInfinityText();

/** The application's version text, such as "1.0.0+a1b2c3d" (set by the build). */
juce::String getApplicationVersion();
} // namespace CommonHeaderConstants
