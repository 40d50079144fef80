#include "core/reports/FormatDuration.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
struct DurationCase
{
    float seconds;
    const char* expected;
};

const DurationCase durationCases[] = {
    {0.0f, "00:00:00"},
    {59.999f, "00:00:59"}, // truncated, never rounded up
    {754.5f, "00:12:34"},
    {3600.0f, "01:00:00"},
    {359999.0f, "99:59:59"},
    {360000.0f, "100:00:00"}, // hours beyond 99 are not wrapped
    {3600000.0f, "1000:00:00"},
    {-5.0f, "00:00:00"},
    {std::numeric_limits<float>::quiet_NaN(), "00:00:00"},
};
} // namespace

TEST (FormatDuration, ShowsHoursMinutesAndSecondsOfATable)
{
    for (const auto& c : durationCases)
        EXPECT_EQ (formatDuration (c.seconds), c.expected) << c.seconds << " s";
}
