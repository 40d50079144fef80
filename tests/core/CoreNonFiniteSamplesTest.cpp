// Float files the meters cannot measure, scanned and normalised by the real Core: a sample
// that is NaN or infinite, and samples so large that the measurement overflows, fail the job
// with an error that names the time (of the sample, or of the block that overflowed), in the
// job's failure text and in sonorell-bench's line. A file of huge but measurable samples
// keeps its outcome.

#include "bench/sonorell-bench/JobLine.h"
#include "core/reports/JobReport.h"
#include "core/support/CoreFixtures.h"
#include "support/CompressedFixtures.h"

#include <iterator>
#include <limits>

using namespace CoreFixtures;

namespace core_non_finite_samples_test
{
constexpr double rate = 48000.0;
constexpr juce::int64 numFrames = 4 * 48000;

struct BadSamples
{
    const char* name;
    const char* extension; // ".wav": float WAV written by JUCE; ".aiff": AIFF-C "fl32" made from it by ffmpeg
    float value;
    juce::int64 firstFrame; // where the value first replaces a sample of the left channel
    juce::int64 every;      // then again every so many frames; 0: once
    const char* error;      // in the failure text; null: the job keeps the outcome of a finite file
    bool splitMono = false; // a group of name_L and name_R, the value in name_R
};

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

const BadSamples cases[] = {
    {"nan", ".wav", nan, 60000, 0, "a sample is not a finite number at 00:00:01"},
    {"plusInfinity", ".wav", inf, 120000, 0, "a sample is not a finite number at 00:00:02"},
    {"minusInfinity", ".wav", -inf, 160000, 0, "a sample is not a finite number at 00:00:03"},
    // The meters' filters overflow: the loudness turns NaN from the first of these on.
    {"huge", ".wav", 3.0e38f, 72000, 2000, "the measurement overflowed at 00:00:01"},
    // One sample: each 400 ms block holding it stays below the largest float, but the sum of
    // those blocks that sets the relative gate does not, and the loudness read as if no
    // block passed the gates (null, with no error).
    {"hugeOnce", ".wav", 1.5e21f, 96000, 0, "the measurement overflowed at 00:00:02"},
    {"aifcNan", ".aiff", nan, 130000, 0, "a sample is not a finite number at 00:00:02"},
    {"aifcHuge", ".aiff", 3.0e38f, 168000, 2000, "the measurement overflowed at 00:00:03"},
    {"group", ".wav", inf, 130000, 0, "a sample is not a finite number at 00:00:02", true},
    // About 369 LUFS, measured: a finite file that never complies.
    {"largeButMeasurable", ".wav", 1.0e20f, 72000, 2000, nullptr},
};

/** The file the job of a case is found by (a group's left file). */
juce::File inputOf (const juce::File& folder, const BadSamples& c)
{
    return folder.getChildFile (juce::String (c.name) + (c.splitMono ? "_L" : "") + c.extension);
}

/** A stereo tone at -20 dBFS whose left channel holds the case's value where it says (a
    group: the tone in name_L, the tone with the value in name_R). */
bool writeInput (const juce::File& file, const BadSamples& c)
{
    const auto wav = file.withFileExtension ("wav");
    const auto tone = WorkerFixtures::sine (rate, 997.0, -20.0f);
    const auto signal = [&] (int ch, juce::int64 frame)
    {
        const bool replaced = ch == 0 && frame >= c.firstFrame && (c.every > 0 ? (frame - c.firstFrame) % c.every == 0 : frame == c.firstFrame);
        return replaced ? c.value : tone (ch, frame);
    };

    if (c.splitMono)
    {
        const auto right = file.getSiblingFile (juce::String (c.name) + "_R.wav");
        return WorkerFixtures::writeWav (file, 1, rate, 32, numFrames, tone) && WorkerFixtures::writeWav (right, 1, rate, 32, numFrames, signal);
    }

    if (!WorkerFixtures::writeWav (wav, 3, rate, 32, numFrames, signal))
        return false;

    if (file == wav)
        return true;

    const bool converted = compressed_fixtures::runFfmpeg ({"-i", wav.getFullPathName(), "-c:a", "pcm_f32be", file.getFullPathName()});
    wav.deleteFile();
    return converted;
}

class CoreNonFiniteSamplesTest : public CoreTestBase,
                                 public testing::WithParamInterface<bool>
{
};

TEST_P (CoreNonFiniteSamplesTest, FailTheJobNamingTheTime)
{
    const bool normalize = GetParam();
    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));

    for (const auto& bad : cases)
    {
        ASSERT_TRUE (writeInput (inputOf (files.folder, bad), bad)) << bad.name;
        import (inputOf (files.folder, bad));

        if (bad.splitMono)
            import (file (juce::String (bad.name) + "_R.wav"));
    }

    ASSERT_EQ (c.getNumJobs(), (int)std::size (cases));

    ASSERT_TRUE (runBatch (normalize));

    for (const auto& bad : cases)
    {
        SCOPED_TRACE (bad.name);
        const auto* job = c.getJobList().getJobByInputFile (inputOf (files.folder, bad));
        ASSERT_NE (job, nullptr);
        const auto reason = JobReport::failureText (*job);
        const auto line = JobLine::forJob (*job);
        EXPECT_FALSE (job->hasSuccessfullyBeenNormalized());

        if (bad.error == nullptr)
        {
            EXPECT_FALSE (job->hasErrorsOccured()) << reason;
            EXPECT_GT (job->getResults (false).getIntegratedLoudness(), 300.0f);

            if (normalize)
            {
                EXPECT_EQ (job->getMissingOutput(), MissingOutput::neverComplied);
                EXPECT_EQ (job->getPassIndex() + 1, Worker::maxNormalizePasses);
            }

            continue;
        }

        EXPECT_TRUE (job->hasErrorsOccured());
        EXPECT_TRUE (reason.contains (bad.error)) << reason;
        EXPECT_TRUE (line->getProperty ("error").toString().contains (bad.error)) << JobLine::toText (line);
        // Nothing of a measurement that failed is shown, nothing is written.
        EXPECT_TRUE (line->getProperty ("integrated").isVoid()) << JobLine::toText (line);

        for (const auto& output : job->getOutputFiles())
            EXPECT_FALSE (juce::File (output).exists()) << output;

        if (normalize)
        {
            EXPECT_EQ (job->getMissingOutput(), MissingOutput::unreadableInput);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Modes, CoreNonFiniteSamplesTest, testing::Bool(), [] (const auto& mode)
                          { return mode.param ? "Normalize" : "Scan"; });
} // namespace core_non_finite_samples_test
