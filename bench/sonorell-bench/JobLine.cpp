#include "bench/sonorell-bench/JobLine.h"

#include "core/reports/JobReport.h"
#include "dsp/LoudnessConversions.h"
#include "engine/fs/HeldFolders.h"

#include <cmath>

namespace
{
juce::var errorTextOf (const ProcessingJob& job)
{
    if (!job.isInputPresent())
        return "input file missing";

    if (job.hasErrorsOccured())
    {
        const auto failure = JobReport::failureText (job);
        return failure.isNotEmpty() ? failure : juce::String ("the job could not be processed");
    }

    if (!job.isProcessed())
        return "not processed";

    // A normalise that no pass made compliant says so, as its report does; silence and a
    // file too short to measure are no fault.
    if (job.getMissingOutput() == MissingOutput::neverComplied)
        return JobReport::missingOutputText (MissingOutput::neverComplied);

    return {};
}

/** The files the job wrote: a path for a single file, an array of the channel files for a
    split-mono group; null when none exists (silence, a file too short to measure or a job
    that never complied leaves none). */
juce::var writtenOutputOf (const ProcessingJob& job)
{
    const auto files = job.getOutputFiles();

    if (files.isEmpty())
        return {};

    // Only what the job's run placed, as its record says (a take-back that could not remove a
    // file leaves it placed): a file at the name that the job has no record of may be
    // another program's, or another folder's now, and is never looked up by its path.
    const auto held = job.getHeldFolders();

    for (const auto& file : files)
    {
        if (!juce::File::isAbsolutePath (file) || held == nullptr || held->wasPlaced (juce::File (file)) != std::optional<bool> (true))
            return {};
    }

    if (!job.getLocations().isGroup())
        return files[0];

    juce::Array<juce::var> channelFiles;

    for (const auto& file : files)
        channelFiles.add (file);

    return channelFiles;
}
} // namespace

namespace JobLine
{
juce::var number (const juce::var& value)
{
    constexpr double noTruePeakDbtp = -120.0; // the true-peak detector's reading of no sample
    // 24-bit audio reaches about -150 dB; a lower reading is a meter's value for digital
    // silence (a window of zeros), not a level.
    constexpr double quieterThanAnySignal = -200.0;

    if (value.isVoid() || value.isString())
        return {};

    const double d = (double)value;
    const bool absent = !std::isfinite (d) || d <= quieterThanAnySignal || d == (double)qMetering::loudnessNoGatedBlocks || d == noTruePeakDbtp;
    return absent ? juce::var() : juce::var (d);
}

juce::DynamicObject::Ptr forJob (const ProcessingJob& job)
{
    const auto info = job.getStreamInfo();
    const bool normalized = job.hasStateBit (JobState::normalized);

    juce::DynamicObject::Ptr line (new juce::DynamicObject());
    line->setProperty ("file", job.getInputFileName (false));
    line->setProperty ("error", errorTextOf (job));
    line->setProperty ("format", info.formatName);
    line->setProperty ("sampleRate", info.sampleRate);
    line->setProperty ("channels", info.getNumChannels());
    line->setProperty ("bitsPerSample", info.bitsPerSample);
    line->setProperty ("durationSeconds", number (job.getDurationInSeconds()));
    line->setProperty ("integrated", number (job.getColumnValue (JobColumn::inputIntegrated)));
    line->setProperty ("range", number (job.getColumnValue (JobColumn::inputLoudnessRange)));
    line->setProperty ("maxMomentary", number (job.getColumnValue (JobColumn::inputMaxMomentary)));
    line->setProperty ("maxShortTerm", number (job.getColumnValue (JobColumn::inputMaxShortTerm)));
    line->setProperty ("truePeak", number (job.getColumnValue (JobColumn::inputMaxTruePeakDb)));
    line->setProperty ("compliant", job.isCompliant());
    // The pass index counts from 0; a job compliant from the start runs no gain pass.
    line->setProperty ("passes", normalized && !job.isCompliant() ? job.getPassIndex() + 1 : 0);

    const auto output = writtenOutputOf (job);
    line->setProperty ("output", output);
    // The output's values exist only for an output that was written.
    const bool outputMeasured = normalized && !output.isVoid();
    line->setProperty ("outCompliant", outputMeasured ? juce::var (job.isOutputCompliant()) : juce::var());
    line->setProperty ("outIntegrated", outputMeasured ? number (job.getColumnValue (JobColumn::outputIntegrated)) : juce::var());
    line->setProperty ("outTruePeak", outputMeasured ? number (job.getColumnValue (JobColumn::outputMaxTruePeakDb)) : juce::var());
    const auto reportError = job.getReportError();
    line->setProperty ("reportError", reportError.isNotEmpty() ? juce::var (reportError) : juce::var());
    return line;
}

juce::DynamicObject::Ptr forImportError (const juce::String& path, const ImportError& error)
{
    juce::DynamicObject::Ptr line (new juce::DynamicObject());
    line->setProperty ("file", path);
    const auto detail = error.getDetailText();
    line->setProperty ("error", error.getDescription() + (detail.isEmpty() ? juce::String() : ": " + detail));

    for (auto* key : {"format", "sampleRate", "channels", "bitsPerSample", "durationSeconds", "integrated",
                      "range", "maxMomentary", "maxShortTerm", "truePeak", "compliant", "passes", "output",
                      "outCompliant", "outIntegrated", "outTruePeak", "reportError"})
        line->setProperty (key, juce::var());

    return line;
}

juce::String toText (const juce::DynamicObject::Ptr& line)
{
    return juce::JSON::toString (juce::var (line.get()), true, 6);
}
} // namespace JobLine
