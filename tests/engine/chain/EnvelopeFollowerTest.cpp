#include "engine/chain/EnvelopeFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
TEST (EnvelopeFollower, StepReachesTheEndPercentWithinTheAttackTime)
{
    struct Case
    {
        double rate, attackMs;
        int samples; // attack time in whole samples
    };

    for (const auto& c : {Case{48000.0, 1.0, 48}, Case{44100.0, 10.0, 441}, Case{96000.0, 0.5, 48}})
    {
        EnvelopeFollower follower;
        follower.setup (c.rate, c.attackMs, 100.0, 0.0, 95.0);
        std::vector<float> step ((size_t)c.samples, 1.0f), out (step.size());
        follower.process (step.data(), out.data(), (int)step.size());
        EXPECT_NEAR (out.back(), 0.95, 1e-6) << c.rate; // exactly 95 % after T
        EXPECT_LT (out[out.size() - 2], 0.95f);
        EXPECT_FLOAT_EQ (follower.getMax(), out.back());
    }
}

TEST (EnvelopeFollower, ReleaseDecaysButNeverBelowTheInput)
{
    EnvelopeFollower follower;
    follower.setup (48000.0, 0.0, 10.0, 0.0, 95.0); // instant attack
    std::vector<float> input{1.0f, 0.0f, 0.0f, 0.99f, 0.5f}, out (input.size());
    follower.process (input.data(), out.data(), (int)input.size());
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_LT (out[1], 1.0f);
    EXPECT_LT (out[2], out[1]);
    EXPECT_GE (out[3], 0.99f);
    EXPECT_GE (out[4], 0.5f);

    follower.reset();
    EXPECT_EQ (follower.getMax(), 0.0f);
}
} // namespace
