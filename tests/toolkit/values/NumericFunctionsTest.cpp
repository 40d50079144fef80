#include "toolkit/values/NumericFunctions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorix;

namespace
{
struct DecimalsCase
{
    int decimals;
    float a;
    float b;
    bool equal;
};
} // namespace

TEST (NumericFunctionsTest, EqualToDecimalsTruncates)
{
    const DecimalsCase cases[] = {
        {2, 0.129f, 0.121f, true},
        {2, 0.129f, 0.131f, false},
        {2, 0.29f, 0.291f, true}, // 100 * 0.29f is 29 in float (28.99... in double)
        {3, 0.1231f, 0.1238f, true},
        {3, 0.1239f, 0.1241f, false},
        {2, -0.129f, -0.121f, true},            // toward zero on both sides
        {2, -0.001f, 0.001f, true},             // both truncate to 0
        {0, 1.0e10f, 1.0e10f + 1024.0f, false}, // beyond the int range still compares
        {2, 3.0e9f, 3.0e9f, true},
    };

    for (const auto& c : cases)
        EXPECT_EQ (equalToDecimals (c.decimals, c.a, c.b), c.equal) << c.a << " " << c.b << " at " << c.decimals;

    EXPECT_TRUE (equalToTwoDecimals (0.129f, 0.121f));
    EXPECT_FALSE (equalToThreeDecimals (0.1239f, 0.1241f));
}

TEST (NumericFunctionsTest, GainAndDecibels)
{
    EXPECT_NEAR (gainToDecibels (0.5f), -6.0206f, 1e-4f); // 20 log10 0.5
    EXPECT_NEAR (decibelsToGain (-6.0206f), 0.5f, 1e-5f);
    EXPECT_TRUE (std::isinf (gainToDecibels (0.0f)));
}

TEST (NumericFunctionsTest, LevelToText)
{
    struct Case
    {
        float level;
        int decimals;
        const char* expected;
    };
    const Case cases[] = {{-75.0f, 1, "-"}, {-70.0f, 1, "-"}, {0.5f, 1, "Over"}, {-12.34f, 1, "-12.3"}, {0.0f, 2, "0.00"}, {-23.0f, 0, "-23"}};

    for (const auto& c : cases)
        EXPECT_EQ (levelToText (c.level, -70.0f, 0.0f, c.decimals), c.expected) << c.level;
}

TEST (NumericFunctionsTest, WrapAround)
{
    struct Case
    {
        int lo, hi, value, step, expected;
    };
    const Case cases[] = {
        {0, 3, 2, 1, 0},
        {0, 3, 0, -1, 2},
        {0, 3, 1, 1, 2},
        {5, 8, 7, 1, 5},
        {5, 8, 5, -3, 5},
        {4, 4, 9, 1, 4}, // empty range: lo, no division by zero
        {4, 2, 9, 1, 4},
    };

    for (const auto& c : cases)
        EXPECT_EQ (wrapAround (c.lo, c.hi, c.value, c.step), c.expected) << c.lo << ".." << c.hi << " " << c.value << "+" << c.step;
}

TEST (NumericFunctionsTest, WriteLogReachesTheCurrentLogger)
{
    struct Collecting : juce::Logger
    {
        void logMessage (const juce::String& message) override { messages.add (message); }
        juce::StringArray messages;
    } logger;

    juce::Logger::setCurrentLogger (&logger);
    writeLog ("hello");
    juce::Logger::setCurrentLogger (nullptr);
    writeLog ("not collected");

    EXPECT_EQ (logger.messages, juce::StringArray ("hello"));
}
