#include "app/import/ImportLoop.h"
#include "app/import/support/ImportFixtures.h"
#include "core/Core.h"
#include "engine/io/FileProbe.h"
#include "engine/naming/IOProvider.h"
#include "engine/support/TemporaryHome.h"
#include "support/FifoWatchdog.h"

#include <gtest/gtest.h>

using namespace sonorell;
using import_test::RecordingTarget;

namespace
{
struct NoticeCase
{
    int numPaths;
    std::vector<int> noticesAfter; // 1-based path counts
};

class ImportNoticePoints : public ::testing::TestWithParam<NoticeCase>
{
};

TEST_P (ImportNoticePoints, AnnounceTheJobListAfterTheStepsAndTheLastPath)
{
    RecordingTarget target;
    const auto outcome = importPaths (target, import_test::makePaths (GetParam().numPaths), {}, {});

    EXPECT_EQ (target.getNotices(), GetParam().noticesAfter);
    EXPECT_EQ (outcome.numPathsDone, GetParam().numPaths);
    EXPECT_FALSE (outcome.cancelled);
}

INSTANTIATE_TEST_SUITE_P (Table, ImportNoticePoints,
                          ::testing::Values (NoticeCase{0, {}}, NoticeCase{1, {1}}, NoticeCase{2, {2}},
                                             NoticeCase{500, {500}}, NoticeCase{501, {250, 500, 501}},
                                             NoticeCase{1001, {500, 1000, 1001}}));

TEST (ImportLoop, ProgressRunsFromZeroBelowOne)
{
    RecordingTarget target;
    std::vector<double> progress;
    importPaths (target, import_test::makePaths (4), {}, [&] (double p)
                 { progress.push_back (p); });
    EXPECT_EQ (progress, (std::vector<double>{0.0, 0.25, 0.5, 0.75}));
}

TEST (ImportLoop, ACancelledImportAnnouncesOnceAtItsEndAndKeepsItsErrors)
{
    RecordingTarget target;
    juce::StringArray paths{"/n/1.wav", "/n/2.bad", "/n/3.wav", "/n/4.wav", "/n/5.wav"};
    int asked = 0;

    // Stop is asked after every path; answering yes after the third stops there.
    const auto outcome = importPaths (target, paths, [&]
                                      { return ++asked == 3; },
                                      {});

    EXPECT_TRUE (outcome.cancelled);
    EXPECT_EQ (outcome.numPathsDone, 3);
    EXPECT_EQ (target.getNotices(), (std::vector<int>{3}));
    ASSERT_EQ (outcome.errors.size(), 1);
    EXPECT_EQ (outcome.errors[0].getFileText(), "/n/2.bad");
}

TEST (ImportLoop, ACancelRightAfterANoticePointStillAnnouncesTheLaterPath)
{
    RecordingTarget target;
    int asked = 0;
    // 1001 paths notify after path 500; stopping after path 501 must announce 501.
    const auto outcome = importPaths (target, import_test::makePaths (1001), [&]
                                      { return ++asked == 501; },
                                      {});
    EXPECT_EQ (target.getNotices(), (std::vector<int>{500, 501}));
    EXPECT_EQ (outcome.numPathsDone, 501);
}

TEST (ImportLoop, AStopRequestAtTheLastPathIsNoCancel)
{
    RecordingTarget target;
    const auto outcome = importPaths (target, import_test::makePaths (3), []
                                      { return true; },
                                      {});
    EXPECT_EQ (outcome.numPathsDone, 1);
    EXPECT_TRUE (outcome.cancelled);

    RecordingTarget single;
    const auto one = importPaths (single, import_test::makePaths (1), []
                                  { return true; },
                                  {});
    EXPECT_FALSE (one.cancelled);
    EXPECT_EQ (single.getNotices(), (std::vector<int>{1}));
}

/** The task's work without its window: expansion, then the import into a real Core. */
TEST (ImportIntoCore, AMixedFolderGivesThreeJobsAndOneUnsupportedType)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryHome home;
    import_test::TemporaryFolder temp;
    import_test::fillMixedFolder (temp.folder);

    IOProvider ioProvider;
    Core core (&ioProvider, nullptr);
    CoreImportTarget target (core);

    juce::StringArray dropped{temp.folder.getFullPathName(), temp.folder.getChildFile ("gone.wav").getFullPathName()};
    juce::StringArray expanded;
    for (auto& file : expandFilePaths (dropped))
        expanded.add (file.getFullPathName());

    const auto outcome = importPaths (target, expanded, {}, {});

    EXPECT_EQ (core.getNumJobs(), 3);
    ASSERT_EQ (outcome.errors.size(), 1);
    EXPECT_EQ (outcome.errors[0].getCode(), ImportError::unsupportedFileType);
    EXPECT_EQ (outcome.errors[0].getFileText(), temp.folder.getChildFile ("x.txt").getFullPathName());
    EXPECT_FALSE (expanded.joinIntoString ("|").contains (".hidden"));
}

/** A folder whose link leads back to it, holding a FIFO: the task's expansion walks it once,
    and the import refuses the FIFO without opening it. */
TEST (ImportIntoCore, AFolderLinkedBackToItselfWithAFifoGivesEachFileOneJob)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryHome home;
    import_test::TemporaryFolder temp;
    for (auto name : {"a.wav", "b.wav", "c.wav", "d.wav", "sub/e.wav"})
        ASSERT_TRUE (import_test::writeWav (temp.folder.getChildFile (name)));
    ASSERT_TRUE (temp.folder.createSymbolicLink (temp.folder.getChildFile ("loop"), true));
    test_support::FifoWatchdog fifo (temp.folder.getChildFile ("x.wav"));
    ASSERT_TRUE (fifo.wasMade());

    IOProvider ioProvider;
    Core core (&ioProvider, nullptr);
    CoreImportTarget target (core);

    juce::StringArray expanded;
    for (auto& file : expandFilePaths ({temp.folder.getFullPathName()}))
        expanded.add (file.getFullPathName());

    const auto outcome = importPaths (target, expanded, {}, {});

    EXPECT_EQ (core.getNumJobs(), 5);
    ASSERT_EQ (outcome.errors.size(), 1);
    EXPECT_EQ (outcome.errors[0].getCode(), ImportError::unsupportedAudioFormat);
    EXPECT_EQ (outcome.errors[0].getDetailText(), "not a regular file");
    EXPECT_FALSE (fifo.wasOpened());
}
} // namespace
