#include "core/jobs/ProcessingTimeSpan.h"

double getTotalProcessingSeconds (const std::vector<ProcessingTimeSpan>& spans, juce::int64 nowMs)
{
    double seconds = 0.0;

    for (size_t i = 0; i < spans.size(); ++i)
    {
        const auto& span = spans[i];
        const bool last = i + 1 == spans.size();
        const auto end = (last && span.isOpen()) ? nowMs : span.end;
        seconds += (double)(end - span.start) * 0.001;
    }

    return seconds;
}
