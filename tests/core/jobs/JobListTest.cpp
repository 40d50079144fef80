#include "core/jobs/JobList.h"
#include "core/jobs/FileImport.h"
#include "core/support/JobFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <random>
#include <thread>

namespace
{
std::unique_ptr<ProcessingJob> makeJob (const juce::String& name = "/media/a.wav", int channelMask = 3)
{
    return JobFixtures::makeJob (name, JobFixtures::makeStreamInfo (channelMask));
}

std::unique_ptr<ProcessingJob> makeMonoJob (const juce::String& path, juce::int64 length = 480000,
                                            const juce::String& format = "WAV")
{
    return JobFixtures::makeJob (path, JobFixtures::makeStreamInfo (1, 48000.0, length, 24, format));
}

juce::Array<int> idsOf (const juce::Array<ProcessingJob*>& jobs)
{
    juce::Array<int> ids;

    for (auto* job : jobs)
        ids.add (job->getJobId());

    return ids;
}
} // namespace

//==============================================================================
TEST (JobList, IdsAreTheLowestFreeOnesAndStayReservedUntilPurged)
{
    JobList list;
    EXPECT_EQ (list.addJob (makeJob()), 0);
    EXPECT_EQ (list.addJob (makeJob()), 1);
    EXPECT_EQ (list.addJob (makeJob()), 2);
    EXPECT_EQ (list.getJobById (2)->getOriginalOrder(), 2);
    EXPECT_GT (list.getJobById (0)->getImportTime(), 0);

    // An idle job is deleted at once and its id reused.
    list.removeJob (1);
    EXPECT_EQ (list.getJobById (1), nullptr);
    EXPECT_EQ (list.addJob (makeJob()), 1);

    // A job being scanned waits; so do jobs removed after it.
    list.getJobById (0)->setState (JobState::scanning);
    list.removeJob (0);
    list.removeJob (2);
    EXPECT_FALSE (list.purgeRemovedJobs());
    EXPECT_EQ (list.addJob (makeJob()), 3);
    EXPECT_EQ (list.getJobById (0), nullptr) << "removed jobs are not found";

    EXPECT_EQ (list.addJob (nullptr), -1);
    EXPECT_EQ (list.getNumJobs(), 2);
}

TEST (JobList, AJobInUseIsNeverPurged)
{
    struct Case
    {
        const char* what;
        std::function<void (JobList&, ProcessingJob&)> use;
        std::function<void (JobList&, ProcessingJob&)> endUse;
    };

    const Case cases[] = {
        {"running", [] (JobList&, ProcessingJob& j)
         { j.setRunning (true); },
         [] (JobList&, ProcessingJob& j)
         { j.setRunning (false); }},
        {"handed out, not released", [] (JobList& l, ProcessingJob&)
         { ASSERT_NE (l.getNextJob (true, false), nullptr); },
         [] (JobList& l, ProcessingJob& j)
         { l.releaseFromWork (j.getJobId()); }},
        {"normalising", [] (JobList&, ProcessingJob& j)
         { j.setState (JobState::normalizing | JobState::analyzed); },
         [] (JobList&, ProcessingJob& j)
         { j.setState (JobState::analyzed); }},
        {"writing its report", [] (JobList&, ProcessingJob& j)
         { j.addStateBits (JobState::writingReport); },
         [] (JobList&, ProcessingJob& j)
         { j.clearStateBits (JobState::writingReport); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        JobList list;
        const int id = list.addJob (makeJob());
        auto shared = list.getSharedJobById (id);
        c.use (list, *shared);

        list.removeJob (id);
        EXPECT_FALSE (list.purgeRemovedJobs());
        EXPECT_EQ (list.addJob (makeJob()), 1) << "the id stays reserved";

        c.endUse (list, *shared);
        EXPECT_TRUE (list.purgeRemovedJobs());
        EXPECT_EQ (list.addJob (makeJob()), id) << "the id is free again";
    }
}

TEST (JobList, ASharedReferenceOutlivesThePurge)
{
    JobList list;
    const int id = list.addJob (makeJob ("/media/kept.wav"));
    auto shared = list.getSharedJobById (id);

    list.removeJob (id);
    EXPECT_TRUE (list.purgeRemovedJobs());
    EXPECT_EQ (shared->getJobName(), "kept.wav");
}

TEST (JobList, AddingAListedJobAgainKeepsItsIdAndOwnership)
{
    JobList list;
    auto job = makeJob();
    auto* raw = job.get();
    const int id = list.addJob (std::move (job));

    EXPECT_EQ (list.addJob (std::unique_ptr<ProcessingJob> (raw)), id);
    EXPECT_EQ (list.getNumJobs(), 1);
    EXPECT_EQ (list.getJobById (id), raw);
}

//==============================================================================
TEST (JobList, NextJobEligibilityFollowsStateAndMode)
{
    struct Case
    {
        int state;
        bool offeredInScan;
        bool offeredInNormalise;
    };

    const Case cases[] = {
        {0, true, true},
        {JobState::analyzed, false, true},
        {JobState::analyzed | JobState::normalized, false, false},
        {JobState::analyzed | JobState::inputModified, true, true},
        {JobState::incomplete, false, false},
    };

    for (const auto& c : cases)
    {
        for (bool scanMode : {true, false})
        {
            SCOPED_TRACE ("state " + std::to_string (c.state) + (scanMode ? " scan" : " normalise"));
            JobList list;
            list.addJob (makeJob());
            list.getJobById (0)->setState (c.state);

            auto* offered = list.getNextJob (scanMode, false);
            EXPECT_EQ (offered != nullptr, scanMode ? c.offeredInScan : c.offeredInNormalise);
            EXPECT_EQ (list.isInWork (0), offered != nullptr);
        }
    }

    JobList list;
    list.addJob (makeJob());
    list.addJob (makeJob());
    list.getJobById (0)->setRunning (true);
    list.setInputPresent (1, false);
    EXPECT_EQ (list.getNextJob (true, false), nullptr) << "running or missing input";
}

TEST (JobList, NextJobFollowsProcessingOrderAndNeverHandsAJobOutTwice)
{
    JobList list;

    for (int i = 0; i < 4; ++i)
        list.addJob (makeJob());

    const int order[] = {3, 1, 0, 2};

    for (int id = 0; id < 4; ++id)
        list.getJobById (id)->setOriginalOrder (order[id]);

    EXPECT_EQ (list.getNextJob (true, false)->getJobId(), 2);
    EXPECT_EQ (idsOf (list.getJobs()), (juce::Array<int>{2, 1, 3, 0}));

    // The job handed out stays eligible by state, but it is in work until released.
    EXPECT_EQ (list.getNextJob (true, false)->getJobId(), 1);
    list.releaseFromWork (2);
    EXPECT_EQ (list.getNextJob (true, false)->getJobId(), 2);
    EXPECT_EQ (list.getNumInWork(), 2);
}

TEST (JobList, WatchOnlyOffersWatchFolderJobs)
{
    JobList list;
    list.addJob (makeJob());
    list.addJob (makeJob());
    EXPECT_EQ (list.getNextJob (true, true), nullptr) << "only user jobs are eligible";
    EXPECT_EQ (list.getNumInWork(), 0);

    list.getJobById (1)->setWatchFolderJob (true);
    EXPECT_EQ (list.getNextJob (true, true)->getJobId(), 1);
}

TEST (JobList, JobsToProcessAndPendingWork)
{
    JobList list;

    for (int i = 0; i < 4; ++i)
        list.addJob (makeJob());

    list.getJobById (1)->setState (JobState::analyzed);
    list.getJobById (2)->setState (JobState::analyzed | JobState::normalized);
    list.getJobById (3)->setState (JobState::incomplete);

    EXPECT_EQ (idsOf (list.getJobsToProcess (false)), (juce::Array<int>{0}));
    EXPECT_EQ (idsOf (list.getJobsToProcess (true)), (juce::Array<int>{0, 1, 2}));

    // Pending: not finished for its own mode, no errors, input present.
    EXPECT_TRUE (list.hasPendingUserJobs());
    EXPECT_FALSE (list.hasPendingWatchFolderJobs());

    list.getJobById (0)->setErrorsOccured();
    list.setInputPresent (3, false);
    EXPECT_FALSE (list.hasPendingUserJobs()) << "job 1 is analysed in scan mode, job 2 normalised";

    list.getJobById (1)->setNormalizeMode (true);
    EXPECT_TRUE (list.hasPendingUserJobs());
}

TEST (JobList, ResetLeavesJobsInWorkAlone)
{
    JobList list;
    list.addJob (makeJob());
    list.addJob (makeJob());
    list.getJobById (0)->setState (JobState::analyzed);
    list.getJobById (1)->setState (JobState::analyzed);
    list.getJobById (1)->setErrorsOccured();

    list.getJobById (0)->setRunning (true);
    list.resetJobsNotInWork();

    EXPECT_EQ (list.getJobById (0)->getState(), JobState::analyzed);
    EXPECT_EQ (list.getJobById (1)->getState(), 0);
    EXPECT_FALSE (list.getJobById (1)->hasErrorsOccured());
}

//==============================================================================
TEST (JobSorter, ComparesEachColumnBothWays)
{
    auto a = makeJob ("/m/a.wav");
    auto b = makeJob ("/m/b.wav");
    auto upper = makeJob ("/m/B.wav");

    a->setImportTime (100);
    b->setImportTime (200);
    a->setStreamInfo (JobFixtures::makeStreamInfo (3, 48000.0, 48000));
    b->setStreamInfo (JobFixtures::makeStreamInfo (3, 44100.0, 48000));
    a->setState (JobState::analyzed);
    a->setOriginalOrder (5);
    b->setOriginalOrder (-1);

    struct Case
    {
        int column;
        int expectedSign; // of compare (a, b) ascending
    };

    const Case cases[] = {
        {JobSorter::addedToList, -1},
        {JobSorter::duration, -1}, // 1.0 s against 1.088 s
        {JobSorter::name, -1},
        {JobSorter::processingStatus, 1},
        {JobSorter::processingOrder, 1},
        {0, 0},
        {6, 0},
    };

    for (const auto& c : cases)
    {
        for (bool forwards : {true, false})
        {
            SCOPED_TRACE ("column " + std::to_string (c.column) + (forwards ? " ascending" : " descending"));
            const JobSorter sorter{c.column, forwards};
            const int sign = forwards ? c.expectedSign : -c.expectedSign;
            const auto signOf = [] (int v)
            { return (v > 0) - (v < 0); };

            EXPECT_EQ (signOf (sorter.compareElements (a.get(), b.get())), sign);
            EXPECT_EQ (signOf (sorter.compareElements (b.get(), a.get())), -sign);
            EXPECT_EQ (sorter.compareElements (a.get(), a.get()), 0);
        }
    }

    // Names compare by code point: upper case first when ascending.
    EXPECT_LT (JobSorter ({JobSorter::name, true}).compareElements (upper.get(), b.get()), 0);
}

TEST (JobList, SortJobsUsesTheSorter)
{
    JobList list;
    list.addJob (makeJob ("/m/c.wav"));
    list.addJob (makeJob ("/m/a.wav"));
    list.addJob (makeJob ("/m/b.wav"));

    list.sortJobs ({JobSorter::name, false});
    EXPECT_EQ (idsOf (list.getJobs()), (juce::Array<int>{0, 2, 1}));
}

//==============================================================================
TEST (JobList, FindsTheFirstSplitMonoJobToJoin)
{
    JobList list;
    list.addJob (makeJob ("/m/stereo_R.wav", 3));               // stereo: never joined
    list.addJob (makeMonoJob ("/m/short_L.wav", 479999));       // one sample shorter
    list.addJob (makeMonoJob ("/m/flac_L.wav", 480000, "wav")); // format differs in case
    list.addJob (makeMonoJob ("/m/take_L.wav"));
    list.addJob (makeMonoJob ("/m/take_L.wav"));

    const auto fileInfo = JobFixtures::makeStreamInfo (1);
    auto* found = list.findJobToJoin (juce::File ("/m/take_R.wav"), fileInfo);
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (found->getJobId(), 3) << "the earliest matching job";

    EXPECT_EQ (list.findJobToJoin (juce::File ("/m/short_R.wav"), fileInfo), nullptr);
    EXPECT_EQ (list.findJobToJoin (juce::File ("/m/flac_R.wav"), fileInfo), nullptr);
    EXPECT_EQ (list.findJobToJoin (juce::File ("/m/stereo_L.wav"), fileInfo), nullptr);

    // A job being worked on is never joined.
    list.getJobById (3)->setRunning (true);
    EXPECT_EQ (list.findJobToJoin (juce::File ("/m/take_R.wav"), fileInfo)->getJobId(), 4);

    EXPECT_EQ (list.getJobByInputFile (juce::File ("/m/take_L.wav"))->getJobId(), 3);
    EXPECT_EQ (list.getJobByInputFile (juce::File ("/m/TAKE_L.wav")), nullptr);
}

//==============================================================================
// The list answers lookups and picks the next job from indexes and a kept order. These
// tests hold the answers against a plain search of getJobs() after every step, so that an
// index that drifts from the list shows up at the step that broke it.
namespace
{
ProcessingJob* searchById (const JobList& list, int id)
{
    for (auto* job : list.getJobs())
        if (job->getJobId() == id)
            return job;

    return nullptr;
}

ProcessingJob* searchByInputFile (const JobList& list, const juce::File& file)
{
    for (auto* job : list.getJobs())
        if (job->getLocations().containsInputFile (file))
            return job;

    return nullptr;
}

void expectLookupsMatchASearch (const JobList& list, int maxId, const juce::StringArray& paths, const std::string& step)
{
    for (int id = -1; id <= maxId; ++id)
        EXPECT_EQ (list.getJobById (id), searchById (list, id)) << step << ", id " << id;

    for (const auto& path : paths)
        EXPECT_EQ (list.getJobByInputFile (juce::File (path)), searchByInputFile (list, juce::File (path))) << step << ", " << path;
}
} // namespace

TEST (JobList, LookupsMatchASearchAcrossAddRemoveSortAndJoin)
{
    JobList list;
    std::mt19937 random (26); // fixed seed: the same steps on every run
    juce::StringArray paths;

    // Few distinct names, so that several jobs share an input path (addJob allows it).
    for (int i = 0; i < 6; ++i)
        paths.add ("/media/f" + juce::String (i) + ".wav");

    const JobSorter sorters[] = {{JobSorter::name, false}, {JobSorter::processingOrder, true}, {JobSorter::name, true}};

    for (int step = 0; step < 300; ++step)
    {
        const auto stepText = "step " + std::to_string (step);

        switch (random() % 4)
        {
            case 0:
            case 1:
                list.addJob (makeJob (paths[(int)(random() % (unsigned)paths.size())]));
                break;
            case 2:
                list.removeJob ((int)(random() % 40));
                break;
            default:
            {
                if (auto* job = list.getJobById ((int)(random() % 40)))
                    job->setOriginalOrder ((int)(random() % 50));

                list.sortJobs (sorters[random() % 3]);
                break;
            }
        }

        expectLookupsMatchASearch (list, 41, paths, stepText);

        if (testing::Test::HasFailure())
            return;
    }
}

TEST (JobList, AJoinedMonoFileIsFoundThroughItsJob)
{
    JobList list;
    const int left = list.addJob (makeMonoJob ("/m/take_L.wav"));
    list.addJob (makeMonoJob ("/m/other_L.wav"));
    auto* job = list.getJobById (left);

    const auto lock = list.lock();
    ASSERT_EQ (list.findJobToJoin (juce::File ("/m/take_R.wav"), JobFixtures::makeStreamInfo (1)), job);
    FileImport::joinMonoFile (*job, juce::File ("/m/take_R.wav"));
    list.inputFilesChanged (*job);

    const juce::StringArray paths{"/m/take_L.wav", "/m/take_R.wav", "/m/take~.wav", "/m/other_L.wav"};
    expectLookupsMatchASearch (list, 2, paths, "after the join");
    EXPECT_EQ (list.getJobByInputFile (juce::File ("/m/take_R.wav")), job);

    list.removeJob (left);
    expectLookupsMatchASearch (list, 2, paths, "after the removal");
}

TEST (JobList, AJobCancelledWhileHandedOutIsOfferedAgain)
{
    // A stop cancels the job under way: its state goes back to 0 while the worker still
    // holds it, and the job is offered again once released, even after later jobs were.
    JobList list;

    for (int i = 0; i < 3; ++i)
        list.addJob (makeJob ("/m/" + juce::String (i) + ".wav"));

    auto* first = list.getNextJob (true, false);
    ASSERT_EQ (first, list.getJobById (0));
    first->setState (JobState::scanning);
    EXPECT_EQ (list.getNextJob (true, false), list.getJobById (1));

    first->setState (0);
    list.releaseFromWork (0);
    EXPECT_EQ (list.getNextJob (true, false), first);
    EXPECT_EQ (list.getNextJob (true, false), list.getJobById (2));
}

TEST (JobList, JoiningAndProcessingOrderMatchASearchAcrossAddsRemovalsAndJoins)
{
    // Split-mono names of a few groups, so that a file has a job to join now and then, and
    // removals that free low ids, so that a job appended later takes an id (and an order)
    // below the last job's.
    std::mt19937 random (76); // fixed seed
    const char* suffixes[] = {"_L", "_R", "_C", ".L", ".R"};
    const auto monoPath = [&random, &suffixes]
    { return "/m/g" + juce::String ((int)(random() % 8)) + suffixes[random() % 5] + ".wav"; };
    const auto fileInfo = JobFixtures::makeStreamInfo (1);
    JobList list;

    for (int step = 0; step < 400; ++step)
    {
        const auto stepText = "step " + std::to_string (step);

        switch (random() % 5)
        {
            case 0:
            case 1:
                list.addJob (makeMonoJob (monoPath()));
                break;
            case 2:
                list.removeJob ((int)(random() % 30));
                break;
            case 3:
            {
                const juce::File file (monoPath());
                const auto lock = list.lock();
                ProcessingJob* expected = nullptr;

                for (auto* job : list.getJobs())
                {
                    if (!job->isRunning() && !list.isInWork (job->getJobId()) && job->canJoin (file, fileInfo))
                    {
                        expected = job;
                        break;
                    }
                }

                ASSERT_EQ (list.findJobToJoin (file, fileInfo), expected) << stepText << ", " << file.getFullPathName();

                if (expected != nullptr && random() % 2 == 0)
                {
                    FileImport::joinMonoFile (*expected, file);
                    list.inputFilesChanged (*expected);
                }

                break;
            }
            default:
            {
                // A worker takes the next job in processing order and now and then ends it.
                auto expectedOrder = list.getJobs();
                std::stable_sort (expectedOrder.begin(), expectedOrder.end(), [] (ProcessingJob* a, ProcessingJob* b)
                                  { return a->getOriginalOrder() < b->getOriginalOrder(); });
                ProcessingJob* expected = nullptr;

                for (auto* job : expectedOrder)
                {
                    if (job->getState() == 0 && !list.isInWork (job->getJobId()))
                    {
                        expected = job;
                        break;
                    }
                }

                ASSERT_EQ (list.getNextJob (true, false), expected) << stepText;
                EXPECT_EQ (idsOf (list.getJobs()), idsOf (expectedOrder)) << stepText;

                if (expected != nullptr && random() % 2 == 0)
                {
                    expected->setState (JobState::analyzed);
                    list.releaseFromWork (expected->getJobId());
                }

                break;
            }
        }
    }
}

TEST (JobList, NextJobMatchesTheFirstEligibleJobInStableProcessingOrder)
{
    std::mt19937 random (32); // fixed seed
    const int states[] = {0, 0, 0, JobState::analyzed, JobState::analyzed | JobState::normalized,
                          JobState::analyzed | JobState::inputModified, JobState::scanning, JobState::incomplete};

    for (int round = 0; round < 200; ++round)
    {
        JobList list;
        const int numJobs = 1 + (int)(random() % 12);

        for (int i = 0; i < numJobs; ++i)
        {
            list.addJob (makeJob ("/m/" + juce::String (i) + ".wav"));
            auto* job = list.getJobById (i);
            job->setState (states[random() % 8]);
            job->setInputPresent (random() % 5 != 0);
            job->setOriginalOrder ((int)(random() % 6)); // ties keep the list's order
        }

        // A list shuffled by another sort, sometimes already in processing order.
        if (random() % 2 == 0)
            list.sortJobs ({JobSorter::name, false});

        bool scanMode = random() % 2 == 0;

        for (int call = 0; call <= 2 * numJobs; ++call)
        {
            auto expectedOrder = list.getJobs();
            std::stable_sort (expectedOrder.begin(), expectedOrder.end(), [] (ProcessingJob* a, ProcessingJob* b)
                              { return a->getOriginalOrder() < b->getOriginalOrder(); });

            ProcessingJob* expected = nullptr;

            for (auto* job : expectedOrder)
            {
                const int state = job->getState();
                const bool eligible = job->isInputPresent() && !job->isRunning() && (state == 0 || (state & JobState::inputModified) != 0 || (!scanMode && (state & JobState::analyzed) != 0 && (state & JobState::normalized) == 0));

                if (eligible && !list.isInWork (job->getJobId()))
                {
                    expected = job;
                    break;
                }
            }

            EXPECT_EQ (list.getNextJob (scanMode, false), expected) << "round " << round << ", call " << call;
            EXPECT_EQ (idsOf (list.getJobs()), idsOf (expectedOrder)) << "round " << round << ", call " << call;

            // Both modes' searches keep their own start; now and then the batch's mode changes.
            if (random() % 6 == 0)
                scanMode = !scanMode;

            // Now and then the order changes between two calls, as a drag in the table does,
            // a job's state changes (a worker ends it, the user resets it, its input file
            // changes), or a worker gives its job back.
            auto* someJob = list.getJobById ((int)(random() % (unsigned)numJobs));

            switch (random() % 8)
            {
                case 0:
                    someJob->setOriginalOrder ((int)(random() % 6));
                    break;
                case 1:
                    someJob->setState (states[random() % 8]);
                    break;
                case 2:
                    someJob->setInputModified (true);
                    break;
                case 3:
                    list.releaseFromWork (someJob->getJobId());
                    break;
                case 4:
                    someJob->setInputPresent (!someJob->isInputPresent());
                    break;
                default:
                    break;
            }
        }

        if (testing::Test::HasFailure())
            return;
    }
}

//==============================================================================
// Import, dispatcher, workers and the integrity thread call the list at the same time.
TEST (JobListConcurrency, ThreadsAddTakeReleaseAndRemoveSafely)
{
    JobList list;
    std::atomic<bool> stop{false};
    std::atomic<int> handedOut{0};
    constexpr int numAdds = 300;

    std::thread importer ([&]
                          {
                              for (int i = 0; i < numAdds; ++i)
                                  list.addJob (makeJob ("/m/j" + juce::String (i) + ".wav")); });

    std::thread dispatcher ([&]
                            {
                                std::mt19937 random (7);

                                while (! stop)
                                {
                                    if (auto* job = list.getNextJob (true, false))
                                    {
                                        job->setRunning (true);
                                        job->setState (JobState::analyzed);
                                        job->setRunning (false);
                                        list.releaseFromWork (job->getJobId());
                                        ++handedOut;
                                    }

                                    if (random() % 4 == 0)
                                        list.removeJob ((int) (random() % numAdds));

                                    list.purgeRemovedJobs();
                                } });

    std::thread integrity ([&]
                           {
                               while (! stop)
                                   for (const auto& job : list.getSharedJobs())
                                       list.setInputPresent (job->getJobId(), job->getJobName().isNotEmpty()); });

    importer.join();

    // Every job is either processed or removed in the end.
    while (list.hasPendingUserJobs())
        std::this_thread::yield();

    stop = true;
    dispatcher.join();
    integrity.join();

    EXPECT_EQ (list.getNumInWork(), 0);
    EXPECT_TRUE (list.purgeRemovedJobs());
    EXPECT_GT (handedOut.load(), 0);

    juce::Array<int> ids = idsOf (list.getJobs());
    ids.sort();

    for (int i = 1; i < ids.size(); ++i)
        EXPECT_NE (ids[i], ids[i - 1]) << "ids are unique";
}

//==============================================================================
TEST (JobList, TheJournalNamesEveryStateChangeAndRemovalSinceAReadersCursor)
{
    JobList list;

    for (int i = 0; i < 4; ++i)
        list.addJob (makeJob ("/m/" + juce::String (i) + ".wav"));

    const auto& journal = list.getStateChangeJournal();
    std::uint64_t cursor = journal.getPosition();
    std::uint64_t otherCursor = cursor;

    // Every way a state changes, and a removal.
    list.getJobById (2)->setState (JobState::scanning);
    list.getJobById (0)->addStateBits (JobState::inputModified);
    list.getJobById (0)->clearStateBits (JobState::inputModified);
    list.getJobById (3)->reset();
    list.removeJob (1);

    std::vector<int> ids;
    ASSERT_TRUE (journal.collectSince (cursor, ids));
    EXPECT_EQ (ids, (std::vector<int>{2, 0, 0, 3, 1}));

    // Nothing new since; another reader keeps its own place.
    ids.clear();
    ASSERT_TRUE (journal.collectSince (cursor, ids));
    EXPECT_TRUE (ids.empty());
    ASSERT_TRUE (journal.collectSince (otherCursor, ids));
    EXPECT_EQ (ids.size(), 5u);

    // A reader that fell further behind than the journal holds must read every job.
    for (std::uint64_t i = 0; i <= StateChangeJournal::capacity; ++i)
        list.getJobById (0)->setState ((int)(i % 2) * JobState::analyzed);

    ids.clear();
    EXPECT_FALSE (journal.collectSince (cursor, ids));
    EXPECT_TRUE (ids.empty());
    EXPECT_EQ (cursor, journal.getPosition()) << "caught up after reading every job";

    // A cursor of another journal (ahead of this one) is not trusted either.
    std::uint64_t foreign = journal.getPosition() + 1;
    EXPECT_FALSE (journal.collectSince (foreign, ids));
}

//==============================================================================
// Thousands of jobs of one name: numbered in import order, each once, whatever the list's
// processing order; after a removal the list numbers itself again, but a running job keeps
// its number, and takes one of the current naming once it is done.
TEST (JobList, NumbersManyJobsOfOneNameInImportOrder)
{
    constexpr int numJobs = 3000;
    JobList list;
    OutputNumbering::Context context;
    context.naming.outputDir = juce::File ("/out");
    context.normalizeMode = true;

    for (int i = 0; i < numJobs; ++i)
        list.addJob (makeJob ("/in/" + juce::String (i) + "/take.wav"));

    // The table's order is not the import order.
    std::mt19937 random (7);
    auto jobs = list.getJobs();
    std::shuffle (jobs.begin(), jobs.end(), random);

    for (int i = 0; i < jobs.size(); ++i)
        jobs[i]->setOriginalOrder (i);

    auto started = juce::Time::getMillisecondCounterHiRes();
    list.updateOutputNumbering (context);
    std::cout << "numbering " << numJobs << " jobs of one name: " << juce::Time::getMillisecondCounterHiRes() - started << " ms\n";

    const auto numberOf = [&list] (int id)
    { return list.getJobById (id)->getOutputNumbers(); };

    for (int id = 0; id < numJobs; ++id)
    {
        // Each job's reports beside its own input clash with nobody's.
        ASSERT_EQ (numberOf (id), (OutputNaming::Numbers{id + 1, 1, 1})) << id;
    }

    // The second job runs while the first is removed: the others move up, it stays.
    list.getJobById (1)->setRunning (true);
    list.removeJob (0);
    started = juce::Time::getMillisecondCounterHiRes();
    list.updateOutputNumbering (context);
    std::cout << "again after a removal: " << juce::Time::getMillisecondCounterHiRes() - started << " ms\n";
    EXPECT_EQ (numberOf (1).output, 2);
    EXPECT_EQ (numberOf (2).output, 1);
    EXPECT_EQ (numberOf (3).output, 3);

    // Done, it takes the first number free at the next naming.
    list.getJobById (1)->setRunning (false);
    list.updateOutputNumbering (context);
    EXPECT_EQ (numberOf (1).output, numJobs);

    // Another naming numbers the whole list again in import order.
    context.naming.outputDir = juce::File ("/elsewhere");
    list.updateOutputNumbering (context);

    for (int id = 1; id < numJobs; ++id)
        ASSERT_EQ (numberOf (id).output, id) << id;

    // A job added later comes last.
    const int added = list.addJob (makeJob ("/in/new/take.wav"));
    EXPECT_EQ (numberOf (added).output, numJobs);

    // A job that ran through a change of the naming is named for the new one after the
    // next change of the list, in import order again.
    list.getJobById (2)->setRunning (true);
    context.naming.normalizedFileNameAddition = "_R128";
    list.updateOutputNumbering (context);
    list.getJobById (2)->setRunning (false);
    list.removeJob (added);
    list.updateOutputNumbering (context);

    for (int id = 1; id < numJobs; ++id)
        ASSERT_EQ (numberOf (id).output, id) << id;
}

//==============================================================================
// A file of the list is never another job's output: a job whose name is an input added later
// moves on to its next number at once, or, while it runs, once it is done; when that input
// leaves the list, the job takes its plain name again.
TEST (JobList, AnInputAddedLaterMovesTheJobWhoseNameItIs)
{
    JobList list;
    OutputNumbering::Context context;
    context.naming.outputDir = juce::File ("/out");
    context.normalizeMode = true;

    const int first = list.addJob (makeJob ("/in/a/take.wav"));
    const int running = list.addJob (makeJob ("/in/b/song.wav"));
    list.updateOutputNumbering (context);

    const auto numberOf = [&list] (int id)
    { return list.getJobById (id)->getOutputNumbers().output; };

    ASSERT_EQ (numberOf (first), 1);
    ASSERT_EQ (numberOf (running), 1);

    list.getJobById (running)->setRunning (true);
    const int takeInput = list.addJob (makeJob ("/out/take_Compliant.wav"));
    const int songInput = list.addJob (makeJob ("/out/song_Compliant.wav"));
    EXPECT_EQ (numberOf (first), 2);
    EXPECT_EQ (numberOf (running), 1);
    EXPECT_EQ (numberOf (takeInput), 1) << "its own names are free";

    list.getJobById (running)->setRunning (false);
    list.updateOutputNumbering (context);
    EXPECT_EQ (numberOf (running), 2);
    EXPECT_EQ (numberOf (first), 2);

    list.removeJob (takeInput);
    list.removeJob (songInput);
    list.updateOutputNumbering (context);
    EXPECT_EQ (numberOf (first), 1);
    EXPECT_EQ (numberOf (running), 1);
}

TEST (JobList, ALongListMatchesAPlainListAcrossRemovalsByIdAndTakes)
{
    // Hundreds of jobs, so that the slots removals leave are gathered up now and then, with
    // workers taking jobs between: the list's order, its lookups by id and the next job
    // stay what a plain list gives.
    std::mt19937 random (7607); // fixed seed
    JobList list;
    std::vector<ProcessingJob*> plain; // list order

    const auto expectSameAsPlain = [&] (const std::string& step)
    {
        const auto jobs = list.getJobs();
        ASSERT_EQ (std::vector<ProcessingJob*> (jobs.begin(), jobs.end()), plain) << step;
        ASSERT_EQ (list.getNumJobs(), (int)plain.size()) << step;

        for (auto* job : plain)
            ASSERT_EQ (list.getJobById (job->getJobId()), job) << step;
    };

    for (int step = 0; step < 3000; ++step)
    {
        const auto stepText = "step " + std::to_string (step);
        const auto choice = random() % 10;

        if (choice < 5 || plain.size() < 50)
        {
            const int id = list.addJob (makeJob ("/m/" + juce::String (step) + ".wav"));
            plain.push_back (list.getJobById (id));
        }
        else if (choice < 8)
        {
            auto* job = plain[random() % plain.size()];
            const int id = job->getJobId();
            list.releaseFromWork (id);
            job->setHandedOut (false);
            list.removeJob (id);
            plain.erase (std::find (plain.begin(), plain.end(), job));
            ASSERT_EQ (list.getJobById (id), nullptr) << stepText;
        }
        else
        {
            std::stable_sort (plain.begin(), plain.end(), [] (ProcessingJob* a, ProcessingJob* b)
                              { return a->getOriginalOrder() < b->getOriginalOrder(); });
            const auto expected = std::find_if (plain.begin(), plain.end(), [&list] (ProcessingJob* job)
                                                { return job->getState() == 0 && !list.isInWork (job->getJobId()); });
            auto* next = list.getNextJob (true, false);
            ASSERT_EQ (next, expected == plain.end() ? nullptr : *expected) << stepText;

            if (next != nullptr)
            {
                next->setState (JobState::analyzed);
                list.releaseFromWork (next->getJobId());
            }
        }

        expectSameAsPlain (stepText);

        if (testing::Test::HasFailure())
            return;
    }
}
