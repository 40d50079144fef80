#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** One processing run: when it started and, once closed, when it ended.
    Times are milliseconds since 1970; end is 0 while the run is open. Only the last span
    of a list may be open. A plain value. */
struct ProcessingTimeSpan
{
    juce::int64 start = 0;
    juce::int64 end = 0;

    bool isOpen() const noexcept { return end == 0; }
};

/** Sum of the spans' durations in seconds: closed spans count end - start, an open last
    span counts nowMs - start. 0 for an empty list. Thread: any (the list is the caller's). */
double getTotalProcessingSeconds (const std::vector<ProcessingTimeSpan>& spans, juce::int64 nowMs);
