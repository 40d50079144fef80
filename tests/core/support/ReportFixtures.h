#pragma once

// Shared helpers of the report tests: a fixed creation time, texts split into lines, and
// the expected header.

#include "core/CommonHeaderConstants.h"

#include <juce_core/juce_core.h>

namespace ReportFixtures
{
/** 5 Jan 2026, 00:05:09 local time: an hour that shows as 12 on the 12-hour clock.
    Converted once: the conversion from local time is not safe on several threads. */
inline juce::Time fixedTime()
{
    static const juce::Time time (2026, 0, 5, 0, 5, 9, 0, true);
    return time;
}

/** The lines joined with line feeds, each line ended by one. */
inline juce::String linesOf (std::initializer_list<const char*> lines)
{
    juce::String text;

    for (const auto* line : lines)
        text << juce::String::fromUTF8 (line) << "\n";

    return text;
}

/** The header at fixedTime() as a report shows it: four lines and the empty line after. */
inline juce::String expectedHeader()
{
    return "******* Sonorell Report ******\n"
           "Sonorell Version: " +
           CommonHeaderConstants::getApplicationVersion() + "\n"
                                                            "\n"
                                                            "Report has been created on: 5 Jan 2026 12:05:09am\n"
                                                            "\n";
}
} // namespace ReportFixtures
