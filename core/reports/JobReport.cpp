#include "core/reports/JobReport.h"

#include "core/reports/FormatDuration.h"
#include "core/reports/ReportTextBlocks.h"
#include "core/reports/ReportTextStream.h"
#include "engine/fs/FilePlacement.h"
#include "engine/fs/FileTransfer.h"

#include <cerrno>
#include <cmath>
#include <optional>
#include <vector>

using namespace ReportText;

namespace
{
constexpr int timeColumnWidth = 18;    // "000 m 00 s 000 ms:"
constexpr int channelColumnWidth = 12; // the longer of "Channel #99" and "-123.99 dBFS"
constexpr int columnGap = 2;

// A name's control characters are escaped: a name holding a line feed could otherwise add a
// line of its choosing (a verdict, say) to a report.
juce::String nameOf (const juce::String& path)
{
    return escapeControlCharacters (JobReport::fileNameOf (path));
}

juce::String folderNameOf (const juce::String& path)
{
    return escapeControlCharacters (JobReport::folderOf (path));
}

/** "file: name", or "file (i): name" per file of a group, then "path: " and the folder. */
void writeFileLines (ReportTextStream& text, const juce::StringArray& files)
{
    if (files.size() == 1)
    {
        text.writeLine ("file: " + nameOf (files[0]));
    }
    else
    {
        for (int i = 0; i < files.size(); ++i)
            text.writeLine ("file (" + juce::String (i) + "): " + nameOf (files[i]));
    }

    text.writeLine ("path: " + folderNameOf (files[0]));
}

juce::String plainLabelLine (const juce::String& label, const juce::String& value)
{
    return alignText (label, measurementLabelWidth, TextAlignment::left) + separator() + value;
}

juce::String measurementLine (bool complies, const juce::String& label, const juce::String& value)
{
    return labelLine (complies ? juce::String() : juce::String ("!!!"), label, measurementLabelWidth, value);
}

float linearToDb (float linear)
{
    return 20.0f * std::log10 (linear);
}

juce::String overShootTime (juce::int64 ms)
{
    return zeroPadded (ms / 60000, 3) + " m " + zeroPadded ((ms / 1000) % 60, 2) + " s " + zeroPadded (ms % 1000, 3) + " ms:";
}

/** The reading position in one channel's over-shoots while the table is built. */
struct OverShootCursor
{
    std::vector<OverShoot> list;
    size_t index = 0;

    bool hasEntry() const noexcept { return index < list.size(); }
    const OverShoot& entry() const noexcept { return list[index]; }
};
} // namespace

//==============================================================================
JobReport::JobReport (const ProcessingJob& job, bool isInput, bool withResults)
    : inputSide (isInput)
{
    content.columns = job.getColumnValues();
    content.inputFiles = job.getInputFiles();
    content.outputFiles = job.getOutputFiles();
    content.numChannels = job.getStreamInfo().getNumChannels();
    content.profile = job.getProfile();
    content.missingOutput = job.getMissingOutput();
    content.passedOver = job.wasPassedOverForEarlierFailure();
    content.failureReason = job.getFailureReason();
    content.failedInTheInput = content.failureReason.isNotEmpty() && !job.failedOutsideTheInput();
    content.reportError = job.getReportError();

    if (withResults)
        content.results = job.getResults (!isInput);
}

JobReport::JobReport (Content contentToReport, bool isInput)
    : content (std::move (contentToReport))
    , inputSide (isInput)
{
}

juce::String JobReport::missingOutputText (MissingOutput reason)
{
    switch (reason)
    {
        case MissingOutput::silence:
            return "Not normalized: the input is silence";
        case MissingOutput::tooShort:
            return "Not normalized: the input is too short to measure its loudness";
        case MissingOutput::neverComplied:
            return "Not normalized: no normalizing pass made the file compliant";
        case MissingOutput::writeFailure:
            return "Not normalized: the output file could not be written";
        case MissingOutput::unreadableInput:
            return "Not normalized: the input file could not be read";
        case MissingOutput::notEnoughMemory:
            return "Not normalized: not enough memory";
        case MissingOutput::none:
            break;
    }

    return {};
}

juce::String JobReport::failureText (const ProcessingJob& job)
{
    return failureText (job.getMissingOutput(), job.getFailureReason(), job.wasPassedOverForEarlierFailure());
}

juce::String JobReport::failureText (MissingOutput reason, const juce::String& failureReason, bool passedOver)
{
    if (reason != MissingOutput::none)
    {
        // Silence, a short file and a file that never complied say all there is; a read or
        // a write that failed says where (the decoder's time of the fault, say).
        const bool saysMore = reason == MissingOutput::unreadableInput || reason == MissingOutput::writeFailure;
        return missingOutputText (reason) + (saysMore && failureReason.isNotEmpty() ? " (" + failureReason + ")" : juce::String());
    }

    if (failureReason.startsWith (processedAsCutReason))
        return failureReason.substring (0, 1).toUpperCase() + failureReason.substring (1);

    if (failureReason.isNotEmpty())
        return "Error: " + failureReason;

    return passedOver ? juce::String (passedOverText) : juce::String();
}

juce::String JobReport::fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false);
}

juce::String JobReport::folderOf (const juce::String& path)
{
    if (!path.containsChar ('/'))
        return {};

    const auto folder = path.upToLastOccurrenceOf ("/", false, false);
    return folder.isEmpty() ? juce::String ("/") : folder;
}

//==============================================================================
float JobReport::readFloat (int columnId, float absentValue) const
{
    const auto* value = content.columns.getVarPointer (ProcessingJob::columnId (columnId));
    return value != nullptr ? (float)static_cast<double> (*value) : absentValue;
}

bool JobReport::readBool (int columnId, bool absentValue) const
{
    const auto* value = content.columns.getVarPointer (ProcessingJob::columnId (columnId));
    return value != nullptr ? static_cast<bool> (*value) : absentValue;
}

juce::String JobReport::readText (int columnId) const
{
    return content.columns[ProcessingJob::columnId (columnId)].toString();
}

int JobReport::sideColumn (int inputColumn, int outputColumn) const noexcept
{
    return inputSide ? inputColumn : outputColumn;
}

//==============================================================================
juce::String JobReport::getText (juce::Time createdAt) const
{
    ReportTextStream text;
    text.writeLine (createReportHeader (createdAt));
    text.writeLine ({});

    writeFileLines (text, inputSide ? content.inputFiles : content.outputFiles);

    if (!inputSide)
    {
        text.writeLine ({});
        text.writeLine ("* corresponding input file(s) *");
        writeFileLines (text, content.inputFiles);
    }

    text.writeLine ({});
    text.writeLine (plainLabelLine ("audio duration", formatDuration (readFloat (JobColumn::durationSec, 0.0f)) + " [hh:mm:ss]"));
    text.writeLine (plainLabelLine ("sample rate", formatFixed (readFloat (JobColumn::sampleRate, 0.0f), 0) + " [Hz]"));
    text.writeLine (plainLabelLine ("number of channels", juce::String ((int)readFloat (JobColumn::numChannels, 0.0f))));
    text.writeLine (plainLabelLine ("channel configuration", readText (JobColumn::channelLayout)));
    text.writeLine (plainLabelLine ("audio format", readText (JobColumn::formatName)));
    text.writeLine ({});

    // A cut or damaged input has no verdict on either side: its error stands in its place.
    const auto failure = failureText (content.missingOutput, content.failureReason, false);
    const bool failureForVerdict = content.failedInTheInput && failure.isNotEmpty();

    if (failureForVerdict)
    {
        text.writeLine (escapeControlCharacters (failure));
    }
    else
    {
        const auto compliant = readBool (sideColumn (JobColumn::inputCompliant, JobColumn::outputCompliant), false);
        text.writeLine (juce::String ("File is ") + (compliant ? "" : "NOT ") + "compliant to the \"" + escapeControlCharacters (readText (JobColumn::profileName)) + "\" profile");
    }

    if (!inputSide)
        text.writeLine (measurementLine (true, "Limiter has been used",
                                         readBool (JobColumn::limiterUsed, false) ? "YES" : "NO"));

    // Without an output it is the job's only report, which says why; a job that wrote its
    // output despite an error (a cut input, processed as what it holds) says it on both.
    const bool sayFailure = !failureForVerdict && (inputSide || content.missingOutput == MissingOutput::none);

    if (sayFailure && failure.isNotEmpty())
        text.writeLine (escapeControlCharacters (failure));

    text.writeLine ({});
    text.writeLine ({});
    text.writeLine ("****** PROFILE INFORMATION ******");

    if (content.profile != nullptr)
        text.writeLine (createProfileInformation (*content.profile, inputSide));

    text.writeLine ("*********************************");

    writeLoudnessLines (text);
    writeTruePeakLines (text);
    return text.toString();
}

void JobReport::writeLoudnessLines (ReportTextStream& text) const
{
    text.writeLine ({});
    text.writeLine ("*** LOUDNESS MEASUREMENT ***");
    text.writeLine ({});

    const auto target = readFloat (JobColumn::targetLoudness, 0.0f);

    const auto relativeAndAbsolute = [&] (const char* label, int inputColumn, int outputColumn, int inputOk, int outputOk)
    {
        const auto value = readFloat (sideColumn (inputColumn, outputColumn), 0.0f);
        text.writeLine (measurementLine (readBool (sideColumn (inputOk, outputOk), true), label,
                                         formatLevel (false, value, target, " LU") + " / " + formatLevel (true, value, target, " LUFS")));
    };

    relativeAndAbsolute ("Integrated Loudness", JobColumn::inputIntegrated, JobColumn::outputIntegrated,
                         JobColumn::inputIntegratedOk, JobColumn::outputIntegratedOk);
    relativeAndAbsolute ("Short Term Loudness", JobColumn::inputMaxShortTerm, JobColumn::outputMaxShortTerm,
                         JobColumn::inputMaxShortTermOk, JobColumn::outputMaxShortTermOk);
    relativeAndAbsolute ("Momentary Loudness", JobColumn::inputMaxMomentary, JobColumn::outputMaxMomentary,
                         JobColumn::inputMaxMomentaryOk, JobColumn::outputMaxMomentaryOk);

    const auto range = readFloat (sideColumn (JobColumn::inputLoudnessRange, JobColumn::outputLoudnessRange), 0.0f);
    text.writeLine (measurementLine (readBool (sideColumn (JobColumn::inputLoudnessRangeOk, JobColumn::outputLoudnessRangeOk), true),
                                     "Loudness Range", formatLevel (false, range, 0.0f, " LU")));
}

void JobReport::writeTruePeakLines (ReportTextStream& text) const
{
    text.writeLine ({});
    text.writeLine ("*** TRUE PEAK MEASUREMENT ***");
    text.writeLine ({});

    const auto peakDb = readFloat (sideColumn (JobColumn::inputMaxTruePeakDb, JobColumn::outputMaxTruePeakDb), 0.0f);
    text.writeLine (measurementLine (readBool (sideColumn (JobColumn::inputMaxTruePeakOk, JobColumn::outputMaxTruePeakOk), true),
                                     "Max True Peak", formatLevel (true, peakDb, 0.0f, " dBTP")));

    const auto numErrors = readFloat (sideColumn (JobColumn::inputNumOverShoots, JobColumn::outputNumOverShoots), 0.0f);
    text.writeLine (measurementLine (true, "Number of True Peak Errors", formatFixed (numErrors, 6)));
    text.writeLine ({});

    for (int c = 0; c < content.numChannels; ++c)
        text.writeLine (measurementLine (true, "Max. True Peak at Channel " + juce::String (c),
                                         formatLevel (true, content.results.getChannelValue (c, true), 0.0f, " dBTP")));

    // Counts beyond the int64 range cannot occur; the comparison alone decides.
    if (std::trunc (numErrors) > 0.0f)
    {
        text.writeLine ({});
        writeOverShootTable (text);
    }
}

void JobReport::writeOverShootTable (ReportTextStream& text) const
{
    const auto sampleRate = (double)readFloat (JobColumn::sampleRate, 0.0f);
    const auto timeOf = [sampleRate] (const OverShoot& entry)
    { return samplesToMilliseconds (entry.position, sampleRate); };

    std::vector<OverShootCursor> cursors ((size_t)juce::jmax (0, content.results.getNumChannels()));

    for (size_t c = 0; c < cursors.size(); ++c)
        cursors[c].list = content.results.getOverShoots ((int)c);

    auto heading = alignText ("Time", timeColumnWidth, TextAlignment::centred);

    for (size_t c = 0; c < cursors.size(); ++c)
        heading += alignText ("Channel #" + juce::String ((int)c), channelColumnWidth, TextAlignment::right, columnGap);

    text.writeLine (heading);

    // Each row consumes at least one entry, so the loop ends.
    for (;;)
    {
        std::optional<juce::int64> rowTime;

        for (const auto& cursor : cursors)
            if (cursor.hasEntry())
                rowTime = juce::jmin (rowTime.value_or (timeOf (cursor.entry())), timeOf (cursor.entry()));

        if (!rowTime.has_value())
            break;

        auto row = alignText (overShootTime (*rowTime), timeColumnWidth, TextAlignment::centred);

        for (auto& cursor : cursors)
        {
            if (cursor.hasEntry() && timeOf (cursor.entry()) == *rowTime)
            {
                row += alignText (formatLevel (true, linearToDb (cursor.entry().value), 0.0f, " dBTP"),
                                  channelColumnWidth, TextAlignment::right, columnGap);
                ++cursor.index;
            }
            else
            {
                row += alignText ("-", channelColumnWidth, TextAlignment::centred);
            }
        }

        text.writeLine (row);
    }
}

//==============================================================================
juce::String JobReport::getSummaryEntry() const
{
    ReportTextStream text;
    writeFileLines (text, inputSide ? content.inputFiles : content.outputFiles);

    if (content.passedOver)
    {
        // Its time and its reason are an earlier run's.
        text.writeLine (passedOverText);
    }
    else
    {
        // Brought to whole milliseconds first, then shown with six decimals.
        const auto seconds = (double)readFloat (JobColumn::processingDurationSec, 0.0f);
        const auto milliseconds = (double)(juce::int64)juce::jlimit (-9.0e18, 9.0e18, seconds * 1000.0 + 0.5);
        text.writeLine ("processing time: " + formatFixed (milliseconds / 1000.0, 6) + " s");

        // Both may quote paths.
        if (const auto failure = failureText (content.missingOutput, content.failureReason, false); failure.isNotEmpty())
            text.writeLine (escapeControlCharacters (failure));

        if (content.reportError.isNotEmpty())
            text.writeLine (escapeControlCharacters (content.reportError));
    }

    if (!inputSide)
    {
        const auto& inputs = content.inputFiles;

        if (inputs.size() == 1)
        {
            text.writeLine ("corresponding input file: " + nameOf (inputs[0]));
        }
        else
        {
            for (int i = 0; i < inputs.size(); ++i)
                text.writeLine ("Corresponding Input File (" + juce::String (i) + "): " + nameOf (inputs[i]));
        }

        text.writeLine ("corresponding input file path: " + folderNameOf (inputs[0]));
    }

    text.writeLine ({});
    return text.toString();
}

//==============================================================================
ReportResult JobReport::writeTo (const juce::File& file, juce::Time createdAt) const
{
    return writeTextTo (file, getText (createdAt));
}

ReportResult JobReport::writeTextTo (const juce::File& file, const juce::String& text, bool replaceExisting, int folderDescriptor)
{
    const auto result = FilePlacement::writeWhole (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), replaceExisting, writeFailureText, folderDescriptor);

    switch (result.outcome)
    {
        case FilePlacement::Outcome::written:
            return file;
        case FilePlacement::Outcome::nameTaken:
            return FileTransfer::describeError (EEXIST);
        case FilePlacement::Outcome::failed:
            break;
    }

    return result.error;
}
