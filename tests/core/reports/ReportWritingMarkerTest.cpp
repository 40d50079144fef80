#include "core/reports/ReportWritingMarker.h"

#include "core/support/JobFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace
{
std::unique_ptr<ProcessingJob> makeMarkedJob()
{
    return JobFixtures::makeScannedStereoJob ("/tmp/sonorell-marker/song.wav", JobFixtures::compliantStereo());
}
} // namespace

TEST (ReportWritingMarkerThreads, TouchesOnlyItsOwnBitAndKeepsTheWorkersChanges)
{
    auto job = makeMarkedJob();
    std::vector<int> statesSeen;
    const auto record = [&]
    { statesSeen.push_back (job->getState()); };

    {
        const ReportWritingMarker marker (*job, record);
        EXPECT_EQ (job->getState(), JobState::analyzed | JobState::writingReport);

        // Meanwhile the worker moves the job on; the marker must not undo that.
        job->addStateBits (JobState::normalizing);
    }

    EXPECT_EQ (job->getState(), JobState::analyzed | JobState::normalizing);
    EXPECT_EQ (statesSeen, (std::vector<int>{JobState::analyzed | JobState::writingReport,
                                             JobState::analyzed | JobState::normalizing}));
}

TEST (ReportWritingMarkerThreads, OverlappingMarkersKeepTheBitUntilTheLastEnds)
{
    auto job = makeMarkedJob();
    std::optional<ReportWritingMarker> atJobEnd (std::in_place, *job, nullptr);
    std::optional<ReportWritingMarker> onRequest (std::in_place, *job, nullptr);

    atJobEnd.reset();
    EXPECT_TRUE (job->hasStateBit (JobState::writingReport)); // the other report is still being written

    onRequest.reset();
    EXPECT_EQ (job->getState(), JobState::analyzed);
}

TEST (ReportWritingMarkerThreads, ConcurrentMarkersAndStateChangesLoseNothing)
{
    auto job = makeMarkedJob();
    std::atomic<int> notifications{0};
    constexpr int numWriters = 4, markersPerWriter = 500;
    std::vector<std::thread> threads;

    for (int t = 0; t < numWriters; ++t)
        threads.emplace_back ([&]
                              {
            for (int i = 0; i < markersPerWriter; ++i)
            {
                const ReportWritingMarker marker (*job, [&] { ++notifications; });
                EXPECT_TRUE (job->hasStateBit (JobState::writingReport));
            } });

    // A worker that flips another bit all the while, ending with it set.
    threads.emplace_back ([&]
                          {
        for (int i = 0; i < 2000; ++i)
            job->setInputModified (i % 2 == 0);

        job->setInputModified (true); });

    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (job->getState(), JobState::analyzed | JobState::inputModified);
    EXPECT_EQ (notifications.load(), 2 * numWriters * markersPerWriter);
}
