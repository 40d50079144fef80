// The printer of sonorell-bench: every job the Core hands over as ended is printed once, in
// the order the jobs ended, however many jobs there are and in whatever order they end.

#include "bench/sonorell-bench/FinishedJobPrinter.h"
#include "core/support/CoreFixtures.h"
#include "core/support/JobFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_set>
#include <vector>

namespace
{
std::vector<JobList::JobPtr> makeJobs (int numJobs)
{
    std::vector<JobList::JobPtr> jobs;

    for (int i = 0; i < numJobs; ++i)
        jobs.push_back (JobFixtures::makeJob ("/media/take" + juce::String (i) + ".wav", JobFixtures::makeStreamInfo (1)));

    return jobs;
}
} // namespace

TEST (BenchFinishedJobPrinter, PrintsThousandsOfJobsOnceEachInTheOrderTheyEnd)
{
    constexpr int numJobs = 6000;
    const auto jobs = makeJobs (numJobs);
    std::vector<const ProcessingJob*> lines;
    FinishedJobPrinter printer ([&lines] (const ProcessingJob& job)
                                { lines.push_back (&job); });

    // Five in six end, in a shuffled order; now and then a job that ended already is told
    // again (it ran again), and a null job is told.
    std::mt19937 random (76); // fixed seed
    auto ending = jobs;
    std::shuffle (ending.begin(), ending.end(), random);
    ending.resize (numJobs * 5 / 6);
    std::vector<JobList::JobPtr> told;
    std::unordered_set<const ProcessingJob*> stopped; // told as ended without a result

    for (const auto& job : ending)
    {
        // One in eight was stopped before it had a result: its input stays, it has no line.
        if (random() % 8 == 0)
            stopped.insert (job.get());
        else
            job->setErrorsOccured();

        told.push_back (job);

        if (random() % 10 == 0)
            told.push_back (told[random() % told.size()]);

        if (random() % 50 == 0)
            told.push_back (nullptr);
    }

    std::vector<const ProcessingJob*> expected; // each job where it was first told
    std::unordered_set<const ProcessingJob*> seen;

    for (const auto& job : told)
    {
        printer.jobEnded (job);

        if (job != nullptr && stopped.count (job.get()) == 0 && seen.insert (job.get()).second)
            expected.push_back (job.get());
    }

    EXPECT_EQ (lines, expected);

    // At the end the jobs still listed: only those selected, in list order, none again.
    const auto numEnded = lines.size();
    printer.printListed (jobs, [] (const ProcessingJob& job)
                         { return job.getInputFiles()[0].endsWith ("0.wav"); });

    for (size_t i = numEnded; i < lines.size(); ++i)
    {
        EXPECT_EQ (seen.count (lines[i]), 0u) << "printed again at the end";
        EXPECT_TRUE (lines[i]->getInputFiles()[0].endsWith ("0.wav"));
    }

    printer.printListed (jobs, [] (const ProcessingJob&)
                         { return true; });
    EXPECT_EQ (lines.size(), (size_t)numJobs);
    EXPECT_EQ (printer.getNumPrinted(), numJobs);
    EXPECT_EQ (std::unordered_set<const ProcessingJob*> (lines.begin(), lines.end()).size(), (size_t)numJobs);
}

// A run of days prints jobs that the Core lets go as they leave the list: the printer must
// not keep them, must still know a listed job it printed when it is told again, however many
// were printed and deleted meanwhile, and must print a new job that takes a deleted one's place.
TEST (BenchFinishedJobPrinter, KeepsNoPrintedJobAndKnowsTheLiveOnes)
{
    int numLines = 0;
    double secondsPrinted = 0.0;
    FinishedJobPrinter printer ([&] (const ProcessingJob& job)
                                { ++numLines; secondsPrinted += job.getDurationInSeconds(); });

    auto kept = makeJobs (1)[0]; // stays listed all along
    kept->setErrorsOccured();
    printer.jobEnded (kept);
    std::weak_ptr<ProcessingJob> firstGone;

    for (int i = 0; i < 20000; ++i)
    {
        JobList::JobPtr job = JobFixtures::makeJob ("/media/watched" + juce::String (i) + ".wav", JobFixtures::makeStreamInfo (1));
        job->setErrorsOccured();
        printer.jobEnded (job);
        printer.jobEnded (job); // told again while it lives: not printed again

        if (i == 0)
            firstGone = job;

        if (i % 1000 == 0)
            printer.jobEnded (kept);
    }

    EXPECT_TRUE (firstGone.expired()) << "the printer keeps a job it printed";
    EXPECT_EQ (numLines, 20001);
    EXPECT_EQ (printer.getNumPrinted(), 20001);
    EXPECT_DOUBLE_EQ (printer.getAudioSeconds(), secondsPrinted);

    printer.printListed ({kept}, [] (const ProcessingJob&)
                         { return true; });
    EXPECT_EQ (numLines, 20001) << "a listed job printed before was printed again";
}

//==============================================================================
// The Core hands every job of a batch over once, when it is done, on the message thread.
class CoreEndedJobsTest : public CoreFixtures::CoreTestBase, public Core::ChangeListener
{
protected:
    void coreChanged (int) override {}

    void jobEnded (const JobList::JobPtr& job) override
    {
        EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
        EXPECT_FALSE (job->isRunning() || core->isJobInWork (job->getJobId())) << "told before its worker let it go";
        EXPECT_TRUE (job->isProcessed() || job->hasErrorsOccured());
        ended.push_back (job);
    }

    std::vector<JobList::JobPtr> ended;
};

TEST_F (CoreEndedJobsTest, EveryJobOfABatchIsHandedOverOnceWhenDone)
{
    auto& c = makeCore();
    c.setNumOfWorkersAreRestricted (true);
    c.setNumParallelWorkers (3);

    for (int i = 0; i < 40; ++i)
    {
        const auto input = file ("take" + juce::String (i) + ".wav");
        ASSERT_TRUE (CoreFixtures::writeTone (input, 0.05, -20.0f, 3, 8000.0));
        import (input);
    }

    c.addListener (this);
    ASSERT_TRUE (runBatch (false));
    CoreFixtures::pumpFor (50); // the ends posted last
    c.removeListener (this);

    const auto listed = c.getJobList().getSharedJobs();
    EXPECT_EQ (std::unordered_set<JobList::JobPtr> (ended.begin(), ended.end()),
               std::unordered_set<JobList::JobPtr> (listed.begin(), listed.end()));
    EXPECT_EQ (ended.size(), listed.size()) << "a job was handed over twice";
}
