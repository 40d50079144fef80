#include "toolkit/values/NumericFunctions.h"

#include <cmath>

namespace quorix
{
bool equalToDecimals (int decimals, float a, float b) noexcept
{
    // Truncated in float, not converted to int: 100 * 0.29f is 29 in float (28.999... in
    // double), and products beyond the int range still compare.
    const float scale = std::pow (10.0f, (float)decimals);
    return std::trunc (scale * a) == std::trunc (scale * b);
}

bool equalToTwoDecimals (float a, float b) noexcept { return equalToDecimals (2, a, b); }
bool equalToThreeDecimals (float a, float b) noexcept { return equalToDecimals (3, a, b); }

float gainToDecibels (float gain) noexcept { return 20.0f * std::log10 (gain); }
float decibelsToGain (float decibels) noexcept { return std::pow (10.0f, decibels / 20.0f); }

juce::String levelToText (float level, float floor, float ceiling, int decimals)
{
    if (level <= floor)
        return "-";

    if (level > ceiling)
        return "Over";

    return juce::String ((double)level, decimals);
}

int wrapAround (int lo, int hi, int value, int step) noexcept
{
    if (hi <= lo)
        return lo;

    // Computed in 64 bits so that no intermediate sum overflows.
    const auto range = (long long)hi - lo;
    return (int)(lo + (((long long)value - lo) + step + range) % range);
}

void writeLog (const juce::String& text)
{
    // writeToLog hands the text to the current logger, or to the debug output without one.
    juce::Logger::writeToLog (text);
}
} // namespace quorix
