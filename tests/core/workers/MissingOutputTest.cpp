// A normalise-mode job that ends without an output file names no output, shows no output
// values and has no output-side report; its input-side report says why.

#include "core/reports/JobReport.h"
#include "core/reports/ReportManager.h"
#include "core/support/WorkerFixtures.h"
#include "engine/naming/IOProvider.h"

#include <gtest/gtest.h>

using namespace WorkerFixtures;

namespace
{
constexpr double rate = 48000.0;

struct MissingOutputCase
{
    const char* name;
    juce::int64 frames;
    float toneDb;            // below -200: digital silence
    float loudnessTolerance; // 0 leaves the window [T, T) empty: no pass can comply
    bool blockOutputFolder;  // the output folder is a plain file
    MissingOutput expected;
};

void PrintTo (const MissingOutputCase& c, std::ostream* os)
{
    *os << c.name;
}

class WorkerMissingOutputTest : public ::testing::TestWithParam<MissingOutputCase>
{
protected:
    WorkerMissingOutputTest()
    {
        reports.setCreateReportPerFile (true);
        reports.setUseReportPerFileCollectionPath (true);
        reports.setReportPerFileCollectionPath (temp.file ("reports"));
    }

    TempFolder temp;
    IOProvider io; // resets the process-wide folder settings
    JobList jobs;
    ReportManager reports{jobs};
};

TEST_P (WorkerMissingOutputTest, OnlyACommittedOutputHasAPathValuesAndAReport)
{
    const auto& c = GetParam();
    const auto input = temp.file (juce::String (c.name) + ".wav");
    const auto signal = c.toneDb < -200.0f ? silence() : sine (rate, 997.0, c.toneDb);
    ASSERT_TRUE (writeWav (input, 0x3, rate, 16, c.frames, signal));

    juce::File outputFolder = temp.file ("out");

    if (c.blockOutputFolder)
    {
        outputFolder = temp.file ("plain-file");
        ASSERT_TRUE (outputFolder.replaceWithText ("x"));
    }

    JobSetup setup;
    setup.input = input;
    setup.output = outputFolder.getChildFile (juce::String (c.name) + "_Compliant.wav");
    setup.profile->getValue (ProcessingValueNames::integratedLoudness)->getTolerance().setValue (c.loudnessTolerance);
    auto job = makeWorkerJob (setup);
    ASSERT_NE (job, nullptr);

    RecordingListener listener;
    ASSERT_TRUE (runToCompletion (*job, listener));

    EXPECT_EQ (job->getMissingOutput(), c.expected);
    EXPECT_EQ (job->getState(), JobState::analyzed | JobState::normalized);

    const auto fileReports = reports.createFileReports (*job);
    ASSERT_TRUE (ReportResults::isWritten (fileReports.input));
    const auto inputReport = ReportResults::getFile (fileReports.input).loadFileAsString();

    if (c.expected == MissingOutput::none)
    {
        EXPECT_TRUE (setup.output.existsAsFile());
        EXPECT_EQ (job->getOutputFile(), setup.output.getFullPathName());
        EXPECT_FALSE (job->getColumnValue (JobColumn::outputIntegrated).isVoid());
        ASSERT_TRUE (fileReports.output.has_value());
        EXPECT_TRUE (ReportResults::isWritten (*fileReports.output));
        EXPECT_FALSE (inputReport.contains ("Not normalized"));
        return;
    }

    // No path, no files, nothing at the path that was planned.
    EXPECT_TRUE (job->getOutputFile().isEmpty());
    EXPECT_TRUE (job->getOutputFiles().isEmpty());
    EXPECT_FALSE (setup.output.exists());

    // No output values at all, rather than cleared ones such as -3.4e38.
    for (int id : {JobColumn::outputCompliant, JobColumn::outputMaxTruePeakDb, JobColumn::outputMaxTruePeakOk,
                   JobColumn::outputIntegrated, JobColumn::outputMaxMomentary, JobColumn::outputMaxShortTerm,
                   JobColumn::outputLoudnessRange, JobColumn::outputNumOverShoots, JobColumn::limiterUsed})
        EXPECT_TRUE (job->getColumnValue (id).isVoid()) << "column " << id;

    EXPECT_FALSE (job->isOutputCompliant());
    EXPECT_EQ (job->getResults (true).getNumChannels(), -1);

    // The input side says why; the output side is never written and, asked for, says why.
    const auto reason = JobReport::missingOutputText (c.expected);
    EXPECT_TRUE (reason.startsWith ("Not normalized: "));
    EXPECT_TRUE (inputReport.contains ("\n" + JobReport::failureText (*job) + "\n")) << inputReport;
    EXPECT_TRUE (JobReport::failureText (*job).startsWith (reason));
    EXPECT_FALSE (fileReports.output.has_value());
    EXPECT_FALSE (fileReports.hasError());

    const auto outputReport = reports.createFileReport (*job, false);
    ASSERT_FALSE (ReportResults::isWritten (outputReport));
    EXPECT_EQ (ReportResults::getErrorText (outputReport), reason);
    EXPECT_FALSE (temp.file ("reports").getChildFile ("Compliant").exists());

    // The reason survives a session, and new settings name no output for the job.
    juce::XmlElement element ("Job");
    job->toXml (element);
    const auto restored = ProcessingJob::fromXml (element, JobFixtures::standardRules());
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getMissingOutput(), c.expected);
    restored->updateOutputFile();
    EXPECT_TRUE (restored->getOutputFile().isEmpty());

    // Measured again from scratch, the job may have an output once more.
    restored->resetResults (false);
    EXPECT_EQ (restored->getMissingOutput(), MissingOutput::none);
    restored->updateOutputFile();
    EXPECT_TRUE (restored->getOutputFile().isNotEmpty());
}

// 16-bit silence lies below its own quantisation floor; 200 ms is half a momentary block.
INSTANTIATE_TEST_SUITE_P (Cases, WorkerMissingOutputTest,
                          ::testing::Values (MissingOutputCase{"tone", 4 * 48000, -30.0f, 1.0f, false, MissingOutput::none},
                                             MissingOutputCase{"silence", 4 * 48000, -1000.0f, 1.0f, false, MissingOutput::silence},
                                             MissingOutputCase{"short", 9600, -20.0f, 1.0f, false, MissingOutput::tooShort},
                                             MissingOutputCase{"never", 4 * 48000, -30.0f, 0.0f, false, MissingOutput::neverComplied},
                                             MissingOutputCase{"blocked", 4 * 48000, -30.0f, 1.0f, true, MissingOutput::writeFailure}),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });
} // namespace
