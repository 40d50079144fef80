#include "app/table/JobSortComparator.h"
#include "support/TableFixture.h"

#include <atomic>
#include <random>
#include <set>
#include <thread>

using table_test::TableFixture;

namespace
{
class JobSortComparatorTest : public TableFixture
{
protected:
    /** a.wav: 10 s, analysed, order 2, added second; B.wav: 5 s, state 0, order 0, added
        third; c.wav: 20 s, normalised, order 1, added first. */
    void addSortSet()
    {
        struct Setup
        {
            const char* name;
            double seconds;
            int state;
            int order;
            juce::int64 importTime;
        };

        const Setup setups[] = {{"a.wav", 10.0, JobState::analyzed, 2, 2000},
                                {"B.wav", 5.0, 0, 0, 3000},
                                {"c.wav", 20.0, JobState::analyzed | JobState::normalized, 1, 1000}};

        for (const auto& s : setups)
        {
            auto& job = addJob (juce::String ("/nonexistent-sonorell/") + s.name, 3, s.seconds);
            job.setState (s.state);
            job.setOriginalOrder (s.order);
            job.setImportTime (s.importTime);
        }

        model->coreChanged (Core::jobListChanged);
    }

    /** Every neighbouring pair of rows stands in the job core's order. */
    void expectOrderedAsTheJobCoreSorts (int key, bool ascending)
    {
        const JobSorter sorter{key, ascending};

        for (int row = 0; row + 1 < model->getNumRows(); ++row)
        {
            auto* a = core->getJobById (model->getJobIdOfRow (row));
            auto* b = core->getJobById (model->getJobIdOfRow (row + 1));
            ASSERT_TRUE (a != nullptr && b != nullptr);
            EXPECT_LE (sorter.compareElements (a, b), 0) << "key " << key << (ascending ? " up" : " down") << ", row " << row;
        }
    }
};
} // namespace

TEST_F (JobSortComparatorTest, KeysAndDirectionsOrderTheRows)
{
    addSortSet();

    struct Case
    {
        int key;
        bool ascending;
        const char* rows;
    };

    const Case cases[] = {
        {JobSorter::addedToList, true, "c.wav,a.wav,B.wav"},
        {JobSorter::duration, true, "B.wav,a.wav,c.wav"},
        {JobSorter::name, true, "B.wav,a.wav,c.wav"}, // code-point order: capitals first
        {JobSorter::processingStatus, true, "B.wav,a.wav,c.wav"},
        {JobSorter::processingOrder, true, "B.wav,c.wav,a.wav"},
        {JobSorter::addedToList, false, "B.wav,a.wav,c.wav"},
        {JobSorter::duration, false, "c.wav,a.wav,B.wav"},
        {JobSorter::name, false, "c.wav,a.wav,B.wav"},
        {JobSorter::processingStatus, false, "c.wav,a.wav,B.wav"},
        {JobSorter::processingOrder, false, "a.wav,c.wav,B.wav"},
    };

    for (const auto& c : cases)
    {
        model->sortRows (c.key, c.ascending, true, false);
        EXPECT_EQ (rowNames().joinIntoString (","), c.rows) << "key " << c.key << (c.ascending ? " up" : " down");
        EXPECT_EQ (model->getSortSettings(), std::make_pair (c.key, c.ascending));
    }
}

TEST_F (JobSortComparatorTest, SnapshotOrderAgreesWithTheJobCoreOnAQuietList)
{
    std::mt19937 random (25);

    for (int i = 0; i < 60; ++i)
    {
        // Few distinct values per key, so that ties occur.
        auto& job = addJob ("/nonexistent-sonorell/" + juce::String::charToString ((juce::juce_wchar) ('A' + random() % 6)) + juce::String::charToString ((juce::juce_wchar) ('a' + random() % 3)) + ".wav",
                            3, (double)(1 + random() % 4));
        job.setState ((int)(random() % 3) * JobState::analyzed);
        job.setOriginalOrder ((int)(random() % 10));
        job.setImportTime ((juce::int64) (random() % 5));
    }

    model->coreChanged (Core::jobListChanged);

    for (int key = 1; key <= 5; ++key)
        for (bool ascending : {true, false})
        {
            model->sortRows (key, ascending, true, false);
            expectOrderedAsTheJobCoreSorts (key, ascending);
        }
}

TEST_F (JobSortComparatorTest, MoveBeyondTheEndMovesToTheEndAndSwitchesToManualWithoutAMessage)
{
    addSortSet();
    model->sortRows (JobSorter::name, false, true, false);
    ASSERT_EQ (rowNames().joinIntoString (","), "c.wav,a.wav,B.wav");

    table_test::MessageCounter counter;
    model->addChangeListener (&counter);
    table_test::pump();
    counter.count = 0;

    model->moveRow (0, 99);
    EXPECT_EQ (rowNames().joinIntoString (","), "a.wav,B.wav,c.wav");
    EXPECT_EQ (model->getSortSettings(), std::make_pair (0, false)) << "manual, direction kept";

    model->moveRow (2, -1);
    EXPECT_EQ (rowNames().joinIntoString (","), "a.wav,B.wav,c.wav") << "the last row moved to the end";

    model->moveRow (1, 0);
    EXPECT_EQ (rowNames().joinIntoString (","), "B.wav,a.wav,c.wav");
    table_test::pump();
    EXPECT_EQ (counter.count, 0);
    model->removeChangeListener (&counter);
}

TEST_F (JobSortComparatorTest, RequestWithTheStoredKeyLeavesTheRowsAloneAndKeyZeroOnlyStores)
{
    addSortSet();
    model->sortRows (JobSorter::processingStatus, true, true, false);
    ASSERT_EQ (rowNames().joinIntoString (","), "B.wav,a.wav,c.wav");

    core->getJobById (model->getJobIdOfRow (0))->setState (JobState::analyzed | JobState::normalized | JobState::writingReport);
    model->consumeUpdateOnce();
    model->sortRows (JobSorter::processingStatus, true, false, true);
    EXPECT_EQ (rowNames().joinIntoString (","), "B.wav,a.wav,c.wav");
    EXPECT_FALSE (model->getBoolProperty (TableModel::tableShouldUpdateOnce));

    model->sortRows (JobSorter::unsorted, false, false, true);
    EXPECT_EQ (rowNames().joinIntoString (","), "B.wav,a.wav,c.wav");
    EXPECT_EQ (model->getSortSettings(), std::make_pair (0, false));

    model->sortRows (JobSorter::processingStatus, true, false, true);
    EXPECT_EQ (rowNames().joinIntoString (","), "a.wav,c.wav,B.wav");
}

TEST_F (JobSortComparatorTest, RowsOfRemovedJobsSortLastInTheirOrder)
{
    addSortSet();
    addJob ("/nonexistent-sonorell/d.wav");
    model->coreChanged (Core::jobListChanged);
    const int removedFirst = model->getJobIdOfRow (0);
    const int removedSecond = model->getJobIdOfRow (2);
    core->removeJob (removedFirst);
    core->removeJob (removedSecond);

    for (int key = 1; key <= 5; ++key)
        for (bool ascending : {true, false})
        {
            model->sortRows (key, ascending, true, false);
            ASSERT_EQ (model->getNumRows(), 4);
            EXPECT_EQ (model->getJobIdOfRow (2), removedFirst) << key;
            EXPECT_EQ (model->getJobIdOfRow (3), removedSecond) << key;
            EXPECT_NE (core->getJobById (model->getJobIdOfRow (0)), nullptr);
        }
}

// Workers change job states while the table sorts by status: each sort reads one snapshot,
// so it ends ordered by that snapshot, with every row still there, and without a data race.
TEST_F (JobSortComparatorTest, ThreadFlippingStatesDuringSortsKeepsEveryRow)
{
    for (int i = 0; i < 300; ++i)
        addJob ("/nonexistent-sonorell/job" + juce::String (i) + ".wav");

    model->coreChanged (Core::jobListChanged);
    std::atomic<bool> running{true};
    const auto jobs = core->getJobList().getSharedJobs();

    std::thread flipper ([&jobs, &running]
                         {
                             std::mt19937 random (7);
                             static const int states[] = {0, JobState::scanning, JobState::analyzed, JobState::analyzed | JobState::normalized};

                             while (running.load())
                             {
                                 auto& job = *jobs[random() % jobs.size()];
                                 job.setState (states[random() % 4]);
                                 job.setScanProgress ((float) (random() % 100) / 100.0f);
                             } });

    for (int round = 0; round < 40; ++round)
    {
        model->sortRows (JobSorter::processingStatus, round % 2 == 0, true, false);
        std::set<int> ids;

        for (int row = 0; row < model->getNumRows(); ++row)
            ids.insert (model->getJobIdOfRow (row));

        ASSERT_EQ ((int)ids.size(), 300);
    }

    running = false;
    flipper.join();

    model->sortRows (JobSorter::processingStatus, true, true, false);
    expectOrderedAsTheJobCoreSorts (JobSorter::processingStatus, true);
}
