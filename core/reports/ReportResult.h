#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <variant>

/** What writing a report gives: the written file (alternative 0) or an error text
    (alternative 1; may be empty, as when a summary finds none of its jobs). */
using ReportResult = std::variant<juce::File, juce::String>;

namespace ReportResults
{
inline bool isWritten (const ReportResult& result) noexcept { return result.index() == 0; }
inline bool isError (const ReportResult& result) noexcept { return result.index() == 1; }

/** The written file; a default File for an error. */
inline juce::File getFile (const ReportResult& result)
{
    const auto* file = std::get_if<juce::File> (&result);
    return file != nullptr ? *file : juce::File();
}

/** The error text; empty for a written file. */
inline juce::String getErrorText (const ReportResult& result)
{
    const auto* text = std::get_if<juce::String> (&result);
    return text != nullptr ? *text : juce::String();
}
} // namespace ReportResults

/** The per-file reports of one job: the input side always, the output side only for a job
    processed in normalise mode. */
struct FileReportResults
{
    ReportResult input;
    std::optional<ReportResult> output;

    /** Whether either side failed (what counts as one report error of the job). */
    bool hasError() const noexcept
    {
        return ReportResults::isError (input) || (output.has_value() && ReportResults::isError (*output));
    }
};
