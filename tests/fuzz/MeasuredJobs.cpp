#include "MeasuredJobs.h"

#include "bench/sonorell-bench/JobLine.h"
#include "core/Core.h"
#include "core/reports/JobReport.h"
#include "engine/formats/CompressedAudioFormat.h"
#include "engine/naming/IOProvider.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cmath>

namespace fuzz
{
namespace
{
    /** A batch of one short file, ten normalise passes at most, with sanitizers on. */
    constexpr double batchTimeoutMs = 45000.0;

    /** The values of a job that a table, a report or a JSON line shows. */
    constexpr JobColumn::Id inputValues[] = {JobColumn::inputIntegrated, JobColumn::inputLoudnessRange, JobColumn::inputMaxMomentary,
                                             JobColumn::inputMaxShortTerm, JobColumn::inputMaxTruePeakDb};
    constexpr JobColumn::Id outputValues[] = {JobColumn::outputIntegrated, JobColumn::outputLoudnessRange, JobColumn::outputMaxMomentary,
                                              JobColumn::outputMaxShortTerm, JobColumn::outputMaxTruePeakDb};

    /** Whether the text holds " at HH:MM:SS". */
    bool namesATime (const juce::String& text)
    {
        for (int at = text.indexOf (" at "); at >= 0; at = text.indexOf (at + 1, " at "))
            if (text.substring (at + 4, at + 12).matchesWildcard ("??:??:??", false) && text.substring (at + 4, at + 12).removeCharacters (":").containsOnly ("0123456789"))
                return true;

        return false;
    }
} // namespace

struct MeasuredJobs::Batch
{
    explicit Batch (const juce::File& folder)
        : outputFolder (folder)
    {
        outputFolder.createDirectory();
        io.setOutputDir (outputFolder);
        io.setOutputPathGenerationType (IOProvider::customNormalizedFolderWithModifiedFileName);
        core.initialise();
        core.setDocumentOpener (nullptr);
    }

    void run (const juce::File& input, const std::optional<FloatSampleSummary>& samples, int bytesPerSample)
    {
        const auto error = core.importFiles (input, false);

        if (bytesPerSample == 8)
        {
            EXPECT_TRUE (error.isError() && error.getCode() == 5) << "a file of 64-bit float samples was taken: " << error.getDescription();
            EXPECT_EQ (core.getJobList().getJobByInputFile (input), nullptr) << "nothing of it is measured";
            return;
        }

        if (error.isError())
        {
            // A file of 32-bit float samples in whole frames is taken; others may be refused.
            EXPECT_TRUE (error.getCode() == 3 || error.getCode() == 5 || error.getCode() == 6) << error.getDescription();
            return;
        }

        for (const bool normalize : {false, true})
        {
            SCOPED_TRACE (normalize ? "normalise" : "scan");
            core.resetJobStates();
            core.setProcessingWithNormalizing (normalize);
            core.startProcessing (true);

            const auto deadline = juce::Time::getMillisecondCounterHiRes() + batchTimeoutMs;
            while (core.isUserBatchRunning() && juce::Time::getMillisecondCounterHiRes() < deadline)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

            ASSERT_FALSE (core.isUserBatchRunning()) << "the batch did not end";
            const auto* job = core.getJobList().getJobByInputFile (input);
            ASSERT_NE (job, nullptr);
            expectFiniteValuesOrATimedError (*job, normalize, samples);
        }

        for (const auto& job : core.getJobList().getSharedJobs())
            core.removeJob (job->getJobId());

        for (const auto& file : outputFolder.findChildFiles (juce::File::findFiles, true))
            file.deleteFile();
    }

    void expectFiniteValuesOrATimedError (const ProcessingJob& job, bool normalize, const std::optional<FloatSampleSummary>& samples)
    {
        const auto line = JobLine::forJob (job);
        const auto lineText = JobLine::toText (line);

        if (job.hasErrorsOccured())
        {
            const auto reason = JobReport::failureText (job);
            EXPECT_TRUE (namesATime (reason)) << reason;

            // A cut input is processed as the audio it holds, and complies on neither side.
            if (reason.startsWith ("Processed as cut: the file ends at "))
            {
                EXPECT_FALSE (job.isCompliant()) << lineText;
                EXPECT_FALSE (job.isOutputCompliant()) << lineText;
                return;
            }

            // Of a failed measurement nothing is written.
            for (const auto& output : job.getOutputFiles())
            {
                EXPECT_FALSE (juce::File (output).existsAsFile()) << output;
            }

            // The first NaN or infinity is named, unless the meters overflowed before it.
            if (samples.has_value() && samples->firstNonFiniteFrame.has_value() && reason.contains ("not a finite number"))
            {
                EXPECT_TRUE (reason.contains ("a sample is not a finite number at " + formatStreamTime (*samples->firstNonFiniteFrame, job.getStreamInfo().sampleRate)))
                    << reason;
            }
            return;
        }

        // A job that did its work has no error; a normalise that no pass made compliant says so.
        const auto error = line->getProperty ("error");
        const bool neverComplied = normalize && job.getMissingOutput() == MissingOutput::neverComplied;
        EXPECT_TRUE (neverComplied ? error.toString() == JobReport::missingOutputText (MissingOutput::neverComplied) : error.isVoid()) << lineText;
        EXPECT_TRUE (job.isProcessed()) << lineText;
        EXPECT_FALSE (samples.has_value() && samples->firstNonFiniteFrame.has_value())
            << "a file holding a NaN or an infinity ended without an error: " << lineText;

        for (const auto id : inputValues)
            expectNoNanOrPlusInfinity (job, id, lineText);

        if (normalize && !line->getProperty ("output").isVoid())
            for (const auto id : outputValues)
                expectNoNanOrPlusInfinity (job, id, lineText);

        // Audio that is mostly not silence has a loudness.
        if (samples.has_value() && samples->audibleFraction >= 0.5)
        {
            EXPECT_FALSE (line->getProperty ("integrated").isVoid()) << lineText;
        }
    }

    static void expectNoNanOrPlusInfinity (const ProcessingJob& job, JobColumn::Id id, const juce::String& lineText)
    {
        const auto value = job.getColumnValue (id);

        if (value.isVoid())
            return;

        const auto number = (double)value;
        EXPECT_FALSE (std::isnan (number) || number == std::numeric_limits<double>::infinity())
            << "column " << (int)id << " is " << number << ": " << lineText;
    }

    const juce::File outputFolder;
    IOProvider io;
    Core core{&io, nullptr};
};

MeasuredJobs::MeasuredJobs (const juce::File& outputFolder)
    : batch (std::make_unique<Batch> (outputFolder))
{
}

MeasuredJobs::~MeasuredJobs() = default;

void MeasuredJobs::scanAndNormalise (const juce::File& input, const std::optional<FloatSampleSummary>& samples, int bytesPerSample)
{
    batch->run (input, samples, bytesPerSample);
}
} // namespace fuzz
