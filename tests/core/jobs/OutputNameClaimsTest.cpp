#include "core/jobs/OutputNameClaims.h"
#include "core/support/JobFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace output_name_claims_test
{
// Workers ending at once in one folder: every claim gets numbers of its own, a name on disk
// is passed by, and a released name is free again.
TEST (OutputNameClaimsConcurrency, WorkersClaimingAtOnceNeverShareAName)
{
    JobFixtures::TemporaryFolder temp;
    const auto folder = temp.folder;
    ASSERT_TRUE (folder.getChildFile ("take (3).wav").create().wasOk()); // someone else's file

    // The audio and its report, as a watch-folder job claims them.
    const auto pathsFor = [&folder] (int n)
    {
        const auto stem = folder.getChildFile ("take").getFullPathName() + (n > 1 ? " (" + juce::String (n) + ")" : juce::String());
        return juce::StringArray{stem + ".wav", stem + ".txt"};
    };

    constexpr int numWorkers = 8;
    constexpr int claimsEach = 25;
    std::vector<std::vector<OutputNameClaims>> held (numWorkers);
    std::atomic<int> ready{0};
    std::vector<std::thread> workers;

    for (int w = 0; w < numWorkers; ++w)
    {
        workers.emplace_back ([&, w]
                              {
            ++ready;

            while (ready.load() < numWorkers)
                std::this_thread::yield();

            for (int i = 0; i < claimsEach; ++i)
                held[(size_t) w].push_back (OutputNameClaims::claim (pathsFor)); });
    }

    for (auto& worker : workers)
        worker.join();

    std::set<int> numbers;

    for (const auto& claims : held)
    {
        for (const auto& claim : claims)
        {
            EXPECT_GT (claim.getNumber(), 0);
            EXPECT_NE (claim.getNumber(), 3) << "a name on disk is never claimed";
            EXPECT_EQ (claim.getPaths(), pathsFor (claim.getNumber()));
            EXPECT_TRUE (numbers.insert (claim.getNumber()).second) << "claimed twice: " << claim.getNumber();
        }
    }

    EXPECT_EQ ((int)numbers.size(), numWorkers * claimsEach);
    EXPECT_EQ (*numbers.rbegin(), numWorkers * claimsEach + 1); // every number from 1 on but 3

    // Released names (the claims end with their holders) are free again; a name written
    // since is not.
    held.clear();
    ASSERT_TRUE (folder.getChildFile ("take.txt").create().wasOk());
    const auto again = OutputNameClaims::claim (pathsFor);
    EXPECT_EQ (again.getNumber(), 2);
}
} // namespace output_name_claims_test
