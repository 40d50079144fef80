#include "toolkit/support/CancellationToken.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <random>
#include <thread>
#include <vector>

using quorix::CancellationToken;
using quorix::CancellationTokenSource;

namespace
{
// Only ever used to show that a waiter is still blocked: a slow machine can only make this
// check pass more easily, never fail it.
constexpr auto stillBlockedWait = std::chrono::milliseconds (50);
// Long enough for any machine to wake a released waiter.
constexpr auto releasedWait = std::chrono::seconds (30);

std::future<void> waitInBackground (const CancellationTokenSource& source)
{
    return std::async (std::launch::async, [&source]
                       { source.waitUntilIdle(); });
}
} // namespace

TEST (CancellationTokenTest, WaitReturnsAtOnceWithoutTokens)
{
    CancellationTokenSource source;
    source.waitUntilIdle();
    EXPECT_FALSE (source.isCancelled());
}

TEST (CancellationTokenTest, WaitBlocksUntilEveryTokenIsDone)
{
    CancellationTokenSource source;
    auto first = source.getToken();
    auto second = source.getToken();

    auto waiter = waitInBackground (source);
    first.done();
    EXPECT_EQ (waiter.wait_for (stillBlockedWait), std::future_status::timeout);

    second.done();
    EXPECT_EQ (waiter.wait_for (releasedWait), std::future_status::ready);
}

TEST (CancellationTokenTest, ASecondDoneOnOneTokenCountsOnce)
{
    CancellationTokenSource source;
    auto first = source.getToken();
    auto second = source.getToken();
    auto copyOfFirst = first;

    first.done();
    first.done();
    copyOfFirst.done(); // the same registration

    auto waiter = waitInBackground (source);
    EXPECT_EQ (waiter.wait_for (stillBlockedWait), std::future_status::timeout);
    second.done();
    EXPECT_EQ (waiter.wait_for (releasedWait), std::future_status::ready);

    // The count never drops below 0: a token taken now keeps the source busy.
    auto third = source.getToken();
    auto laterWaiter = waitInBackground (source);
    EXPECT_EQ (laterWaiter.wait_for (stillBlockedWait), std::future_status::timeout);
    third.done();
    EXPECT_EQ (laterWaiter.wait_for (releasedWait), std::future_status::ready);
}

TEST (CancellationTokenTest, CancelLeavesTheWorkToFinish)
{
    CancellationTokenSource source;
    auto token = source.getToken();
    auto subTask = token.getToken();
    source.cancel();

    EXPECT_TRUE (source.isCancelled());
    EXPECT_TRUE (token.isCancelled());
    EXPECT_TRUE (subTask.isCancelled());

    auto waiter = waitInBackground (source);
    token.done();
    EXPECT_EQ (waiter.wait_for (stillBlockedWait), std::future_status::timeout);
    subTask.done();
    EXPECT_EQ (waiter.wait_for (releasedWait), std::future_status::ready);
    EXPECT_TRUE (token.isCancelled()); // still answers after done
}

TEST (CancellationTokenTest, TokensWithoutSourceAreNeverCancelled)
{
    CancellationToken empty;
    EXPECT_FALSE (empty.isCancelled());
    EXPECT_FALSE (empty.getToken().isCancelled());
    empty.done();

    CancellationToken survivor;
    {
        CancellationTokenSource source;
        survivor = source.getToken();
        source.cancel();
        EXPECT_TRUE (survivor.isCancelled());
    }
    EXPECT_FALSE (survivor.isCancelled());
    survivor.done(); // the shared state outlives the source
}

TEST (CancellationTokenTest, AWaiterNeverWakesWhileATokenIsActive)
{
    // Each round ends some tokens on several threads at the very moment another thread takes
    // a long-running token: a count and an idle state updated apart would let a stale "idle"
    // from an ending token wake the waiter while the long token still runs.
    constexpr int numRounds = 300;
    constexpr int numEnding = 4;

    CancellationTokenSource source;
    std::mt19937 random (20240521u);
    std::uniform_int_distribution<int> spins (0, 200);

    for (int round = 0; round < numRounds; ++round)
    {
        std::vector<CancellationToken> ending;
        for (int i = 0; i < numEnding; ++i)
            ending.push_back (source.getToken());

        std::atomic<bool> go{false}, ready{false}, longActive{false};
        const auto holdSpins = spins (random);

        std::vector<std::thread> threads;
        for (auto& token : ending)
        {
            threads.emplace_back ([&go, &token]
                                  {
                while (!go.load())
                    std::this_thread::yield();
                token.done(); });
        }

        threads.emplace_back ([&]
                              {
            while (!go.load())
                std::this_thread::yield();
            auto token = source.getToken();
            longActive = true;
            ready = true;
            for (int s = holdSpins; s > 0; --s)
                std::this_thread::yield();
            longActive = false;
            token.done(); });

        go = true;
        while (!ready.load())
            std::this_thread::yield();

        source.waitUntilIdle();
        const auto wokeWhileActive = longActive.load();

        for (auto& t : threads)
            t.join();

        ASSERT_FALSE (wokeWhileActive) << "round " << round;
    }

    source.waitUntilIdle(); // every token is done: returns at once
}
