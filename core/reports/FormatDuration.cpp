#include "core/reports/FormatDuration.h"

juce::String formatDuration (float seconds)
{
    // Far beyond any audio file; keeps the conversion to an integer defined.
    constexpr double largestSeconds = 1.0e15;

    const auto clamped = seconds > 0.0f ? juce::jmin ((double)seconds, largestSeconds) : 0.0;
    const auto total = (juce::int64)clamped;

    const auto twoDigits = [] (juce::int64 value)
    { return juce::String (value).paddedLeft ('0', 2); };

    return twoDigits (total / 3600) + ":" + twoDigits ((total / 60) % 60) + ":" + twoDigits (total % 60);
}
