#pragma once

#include <juce_core/juce_core.h>

namespace quorix
{
/** @returns true when 100 * a and 100 * b, computed in float, have the same integer part
    (truncated toward zero): 0.129 and 0.121 are equal, 0.129 and 0.131 are not. */
bool equalToTwoDecimals (float a, float b) noexcept;

/** As equalToTwoDecimals with 1000. */
bool equalToThreeDecimals (float a, float b) noexcept;

/** As equalToTwoDecimals with 10 raised to decimals. */
bool equalToDecimals (int decimals, float a, float b) noexcept;

/** @returns 20 * log10 (gain), in dB (-inf for 0). */
float gainToDecibels (float gain) noexcept;

/** @returns 10 raised to (decibels / 20). */
float decibelsToGain (float decibels) noexcept;

/** @returns "-" when level <= floor, "Over" when level > ceiling, otherwise the level with
    the given number of decimals (fixed notation; with 0 decimals the stream's default form). */
juce::String levelToText (float level, float floor, float ceiling, int decimals);

/** Steps value by step through lo .. hi - 1, wrapping at both ends (for steps down to
    -(hi - lo)). @returns lo when the range is empty (hi <= lo). */
int wrapAround (int lo, int hi, int value, int step) noexcept;

/** Hands text to the current juce::Logger, or to the debug output when none is set.
    Thread: any (as the logger allows). */
void writeLog (const juce::String& text);
} // namespace quorix
