// A batch writing into a folder that ignores case: "Take_Compliant.wav" of Take.wav and
// "take_Compliant.wav" of take.wav name one file there. Nothing this batch placed is
// replaced (the later output or report takes the next number), while a file of an earlier
// run is replaced as on any disk. Each job then names the file that holds its own audio.

#include "core/support/CaseInsensitiveDisk.h"
#include "core/support/CoreFixtures.h"

#include <gtest/gtest.h>

#include <vector>

using namespace CoreFixtures;

namespace core_case_insensitive_names_test
{
struct Take
{
    const char* name;
    double seconds; // tells whose audio an output holds
    float peakDb;   // -10 is normalised, -23 complies and is copied
};

struct NamesCase
{
    const char* name;
    CaseInsensitiveDisk::Kind disk;
    std::vector<std::vector<Take>> batches; // each run once the one before ended
    int audioFiles;                         // in the output folder in the end
    int reportsPerSide;                     // in the report folder and in its "Compliant" folder
};

void PrintTo (const NamesCase& c, std::ostream* os)
{
    *os << c.name;
}

class CoreCaseInsensitiveNames : public CoreTestBase,
                                 public ::testing::WithParamInterface<NamesCase>
{
};

TEST_P (CoreCaseInsensitiveNames, NothingThisBatchPlacedIsReplaced)
{
    const auto& c = GetParam();
    const auto scratch = file ("scratch");
    ASSERT_TRUE (scratch.createDirectory());
    CaseInsensitiveDisk disk (c.disk, scratch);

    if (disk.folder() == juce::File())
        GTEST_SKIP() << disk.whyNot.toStdString();

    const auto out = disk.folder().getChildFile ("out");
    const auto reports = disk.folder().getChildFile ("reports");
    ASSERT_TRUE (out.createDirectory());
    ioProvider.setOutputDir (out);

    auto& started = makeCore();
    ASSERT_TRUE (started.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
    auto& manager = started.getReportManager();
    manager.setCreateReportPerFile (true);
    manager.setUseReportPerFileCollectionPath (true);
    manager.setReportPerFileCollectionPath (reports);

    for (const auto& batch : c.batches)
    {
        for (const auto& take : batch)
        {
            const auto input = file ("in").getChildFile (take.name);
            ASSERT_TRUE (input.getParentDirectory().createDirectory());
            ASSERT_TRUE (writeTone (input, take.seconds, take.peakDb));
            import (input);
        }

        ASSERT_TRUE (runBatch (true));
    }

    // Every job of the last batch names an output holding its own audio (an earlier run's
    // output was replaced by the later run's).
    juce::StringArray lastBatch;

    for (const auto& take : c.batches.back())
        lastBatch.add (take.name);

    for (const auto& job : started.getJobList().getSharedJobs())
    {
        if (!lastBatch.contains (job->getJobName()))
            continue;

        EXPECT_FALSE (job->hasErrorsOccured()) << job->getJobName() << ": " << job->getFailureReason();

        for (const auto& path : job->getOutputFiles())
            EXPECT_NEAR ((double)WorkerFixtures::readBack (juce::File (path)).lengthInSamples / 48000.0, job->getDurationInSeconds(), 0.01)
                << job->getJobName() << " names " << path << ", which holds other audio"; // 0.01 s: the lengths differ by a second
    }

    EXPECT_EQ (out.findChildFiles (juce::File::findFiles, false, "*.wav").size(), c.audioFiles);
    EXPECT_EQ (reports.findChildFiles (juce::File::findFiles, false, "*.txt").size(), c.reportsPerSide);
    EXPECT_EQ (reports.getChildFile ("Compliant").findChildFiles (juce::File::findFiles, false, "*.txt").size(), c.reportsPerSide);
}

using Kind = CaseInsensitiveDisk::Kind;

INSTANTIATE_TEST_SUITE_P (
    Cases, CoreCaseInsensitiveNames,
    ::testing::Values (
        NamesCase{"ExfatNormalisedTakes", Kind::exfatFuse, {{{"Take.wav", 2.0, -10.0f}, {"take.wav", 3.0, -10.0f}}}, 2, 2},
        NamesCase{"ExfatCopiedTakes", Kind::exfatFuse, {{{"Fine.wav", 2.0, -23.0f}, {"fine.wav", 3.0, -23.0f}}}, 2, 2},
        NamesCase{"ExfatAnEarlierRunIsReplaced", Kind::exfatFuse, {{{"take.wav", 2.0, -10.0f}}, {{"TAKE.wav", 3.0, -10.0f}}}, 1, 1},
        NamesCase{"CasefoldNormalisedTakes", Kind::ext4Casefold, {{{"Take.wav", 2.0, -10.0f}, {"take.wav", 3.0, -10.0f}}}, 2, 2},
        NamesCase{"CasefoldCopiedTakes", Kind::ext4Casefold, {{{"Fine.wav", 2.0, -23.0f}, {"fine.wav", 3.0, -23.0f}}}, 2, 2},
        NamesCase{"CasefoldAnEarlierRunIsReplaced", Kind::ext4Casefold, {{{"take.wav", 2.0, -10.0f}}, {{"TAKE.wav", 3.0, -10.0f}}}, 1, 1}),
    [] (const ::testing::TestParamInfo<NamesCase>& param)
    { return std::string (param.param.name); });
} // namespace core_case_insensitive_names_test
