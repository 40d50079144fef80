#pragma once

#include "core/jobs/ImportError.h"
#include "core/jobs/ProcessingJob.h"

#include <juce_core/juce_core.h>

/** The JSON lines sonorell-bench prints: one per job (or refused file) with its loudness,
    range, true peak, compliance and output. A value that does not exist is null. Thread:
    any. */
namespace JobLine
{
/** A number, or null for a value that does not exist: void, NaN, infinities, and the
    readings the meters and the job give when there is nothing to read (a meter without
    data, loudness without a gated block, a true peak without a sample, a cleared result). */
juce::var number (const juce::var& value);

/** The job's line. "error" says why the job failed or, for a normalise that ended without
    an output because no pass complied, the report's words for it ("Not normalized: no
    normalizing pass made the file compliant"); null for a job that did its work, and for
    silence or a file too short to measure. "output" names what the job wrote: the output
    file, or for a split-mono group an array of its channel files; null when nothing was
    written. The other output
    values are the job's, measured on the whole group. "reportError" says which of the job's
    per-file reports could not be written and why (ProcessingJob::getReportError); null
    when none failed. */
juce::DynamicObject::Ptr forJob (const ProcessingJob& job);

/** The line of a file the import refused: its path, the error ("unsupported audio format",
    followed by ": " and the detail when there is one: "...: the file name is not UTF-8") and
    every other key null. */
juce::DynamicObject::Ptr forImportError (const juce::String& path, const ImportError& error);

/** The object as one line of JSON (no line end). */
juce::String toText (const juce::DynamicObject::Ptr& line);
} // namespace JobLine
