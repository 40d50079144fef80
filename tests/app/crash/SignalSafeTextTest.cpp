// The crash handler's hand-made formatting and /proc parsing, against plain references.

#include "app/crash/CrashFacts.h"
#include "app/crash/support/CrashRun.h"

#include <gtest/gtest.h>

#include <ctime>
#include <random>

using namespace crash;

namespace
{
std::string isoTime (int64_t utcMilliseconds, int offsetSeconds)
{
    char buffer[64];
    SignalSafeText text (buffer, sizeof (buffer));
    appendIsoTime (text, utcMilliseconds, offsetSeconds);
    return text.get();
}

struct IsoCase
{
    int64_t utcMilliseconds;
    int offsetSeconds;
    const char* expected;
};

TEST (SignalSafeText, IsoTimesOfKnownDates)
{
    const IsoCase cases[] = {
        {0, 0, "1970-01-01T00:00:00.000Z"},
        {1738328709123, 3600, "2025-01-31T14:05:09.123+01:00"},
        {1738328709123, -18000, "2025-01-31T08:05:09.123-05:00"},
        {1738368000000, 3600, "2025-02-01T01:00:00.000+01:00"},   // the offset crosses midnight
        {1709164800999, 0, "2024-02-29T00:00:00.999Z"},           // leap day
        {951868800000, 20700, "2000-03-01T05:45:00.000+05:45"},   // a century leap year; Nepal's offset
        {-1, 0, "1969-12-31T23:59:59.999Z"},                      // before 1970
        {4102444799000, -34200, "2099-12-31T14:29:59.000-09:30"}, // a half-hour western offset
    };

    for (const auto& c : cases)
        EXPECT_EQ (isoTime (c.utcMilliseconds, c.offsetSeconds), c.expected) << c.utcMilliseconds << " " << c.offsetSeconds;
}

TEST (SignalSafeText, IsoTimesAgreeWithTheCLibrary)
{
    std::mt19937_64 random (20250131);
    std::uniform_int_distribution<int64_t> milliseconds (-2208988800000, 7258118400000); // 1900 to 2200
    std::uniform_int_distribution<int> offsetQuarterHours (-48, 56);

    for (int i = 0; i < 2000; ++i)
    {
        const auto utc = milliseconds (random);
        const int offset = offsetQuarterHours (random) * 900;
        const int64_t localMs = utc + (int64_t)offset * 1000;
        const time_t localSeconds = (time_t)(localMs >= 0 ? localMs / 1000 : -((-localMs + 999) / 1000));
        tm fields{};
        gmtime_r (&localSeconds, &fields);

        char expected[64];
        strftime (expected, sizeof (expected), "%Y-%m-%dT%H:%M:%S", &fields);
        const auto text = isoTime (utc, offset);
        EXPECT_EQ (text.substr (0, 19), expected) << utc << " " << offset;
        EXPECT_EQ (std::stoi (text.substr (20, 3)), (int)(localMs - (int64_t)localSeconds * 1000));
    }
}

TEST (SignalSafeText, NumbersAndCutOff)
{
    char buffer[64];
    SignalSafeText text (buffer, sizeof (buffer));
    text.appendUnsigned (0).appendChar (' ').appendUnsigned (18446744073709551615ull).appendChar (' ');
    text.appendUnsigned (7, 3).appendChar (' ').appendHex (0xbeef, 8).appendChar (' ').appendHundredths (5);
    EXPECT_STREQ (text.get(), "0 18446744073709551615 007 0x0000beef 0.05");
    EXPECT_FALSE (text.overflowed());

    char small[6];
    SignalSafeText cut (small, sizeof (small));
    cut.append ("abcdefgh");
    EXPECT_STREQ (cut.get(), "abcde");
    EXPECT_TRUE (cut.overflowed());
}

struct PercentCase
{
    uint64_t part, whole, expectedHundredths;
};

TEST (SignalSafeText, PercentagesRoundToHundredths)
{
    const PercentCase cases[] = {
        {0, 0, 0},    // nothing measured yet
        {1, 3, 3333}, // 33.333.. rounds down
        {2, 3, 6667}, // 66.666.. rounds up
        {5, 5, 10000},
        {1, 40000, 0},                                  // a quarter of a hundredth rounds down
        {1, 20000, 1},                                  // half a hundredth rounds up
        {3, 40000, 1},                                  // three quarters round up
        {uint64_t (1) << 60, uint64_t (1) << 61, 5000}, // large counts are scaled, not overflowed
    };

    for (const auto& c : cases)
        EXPECT_EQ (percentInHundredths (c.part, c.whole), c.expectedHundredths) << c.part << "/" << c.whole;
}

TEST (SignalSafeText, ProcFields)
{
    const char* meminfo = "MemTotal:       16318412 kB\nMemFree:         1000 kB\nMemAvailable:    8159206 kB\n"
                          "Committed_AS:   123 kB\nBroken:\tabc kB\n";
    struct FieldCase
    {
        const char* key;
        bool found;
        uint64_t value;
    };
    const FieldCase cases[] = {
        {"MemTotal", true, 16318412},
        {"MemAvailable", true, 8159206},
        {"Committed_AS", true, 123},
        {"Mem", false, 0},        // a prefix of a key is not the key
        {"Broken", false, 0},     // no number
        {"CommitLimit", false, 0} // missing
    };

    for (const auto& c : cases)
    {
        uint64_t value = 0;
        EXPECT_EQ (findProcField (meminfo, c.key, value), c.found) << c.key;

        if (c.found)
        {
            EXPECT_EQ (value, c.value) << c.key;
        }
    }

    ProcessorTicks ticks;
    ASSERT_TRUE (parseProcessorTicks ("cpu  10 20 30 400 50 6 7 8 90 100\ncpu0 1 2 3 4\n", ticks));
    EXPECT_EQ (ticks.total, 10u + 20 + 30 + 400 + 50 + 6 + 7 + 8); // guest times are inside user and nice
    EXPECT_EQ (ticks.idle, 450u);
    EXPECT_FALSE (parseProcessorTicks ("intr 1 2 3\n", ticks));
}

TEST (CrashFacts, MeasuredValuesHaveTheirForms)
{
    const auto baseline = takeRunBaseline (3600);
    CrashTimeValues values;
    measureCrashTimeValues (baseline, values);

    const char* forms[numCrashTimeKeys] = {"* sec", "####-##-##T##:##:##.###+01:00", "* MB", "* MB", "* MB",
                                           "* MB", "* MB", "* MB", "*.## %", "*.## %"};

    for (int i = 0; i < numCrashTimeKeys; ++i)
        EXPECT_TRUE (crashtest::hasForm (values.text[i], forms[i])) << crashTimeKeys[i] << ": " << values.text[i];

    // This test program has memory of its own and the machine has some in all.
    EXPECT_STRNE (values.text[5], "0 MB");
    EXPECT_STRNE (values.text[7], "0 MB");
}
} // namespace
