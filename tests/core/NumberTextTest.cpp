#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <vector>

// The tests run in the C locale, where printf and strtod are the reference the reports and
// stored lists were written with before: the texts must stay exactly the same.
TEST (NumberText, WritesWhatPrintfWritesInTheCLocale)
{
    ASSERT_STREQ (std::setlocale (LC_NUMERIC, nullptr), "C");

    std::mt19937_64 random (20261214);
    std::vector<double> values = {0.0, -0.0, 0.5, 0.125, 0.375, -20.25, 2.75, 48000.0, 1.0e-7, 123456789.0,
                                  1.0e300, -1.0e-300, std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    std::uniform_real_distribution<double> exponent (-12.0, 12.0);

    for (int i = 0; i < 2000; ++i)
        values.push_back ((random() % 2 == 0 ? 1.0 : -1.0) * std::pow (10.0, exponent (random)));

    char expected[400];

    for (const auto value : values)
    {
        for (const auto decimals : {0, 1, 2, 6, 12, 30})
        {
            std::snprintf (expected, sizeof (expected), "%.*f", decimals, value);
            EXPECT_EQ (NumberText::fixed (value, decimals), juce::String (expected)) << value << ", " << decimals << " decimals";

            std::string appended = "x";
            NumberText::appendFixed (appended, value, decimals);
            EXPECT_EQ (appended, std::string ("x") + expected);
        }

        for (const auto digits : {1, 6, 17})
        {
            std::snprintf (expected, sizeof (expected), "%.*g", digits, value);
            EXPECT_EQ (NumberText::general (value, digits), juce::String (expected)) << value << ", " << digits << " digits";
        }
    }

    EXPECT_EQ (NumberText::general (std::nan ("")), "nan");
}

TEST (NumberText, ReadsWholeNumbersOnly)
{
    struct Case
    {
        const char* text;
        std::optional<double> value;
    };

    const Case cases[] = {
        {"1.5", 1.5},
        {"  -23.000000000000\t", -23.0},
        {"+0.25", 0.25},
        {"1e3", 1000.0},
        {"-1.5E-2", -0.015},
        {"48000", 48000.0},
        {"inf", std::numeric_limits<double>::infinity()},
        {"1,5", std::nullopt}, // a decimal comma is not this format's
        {"1.5x", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+-1", std::nullopt},
        {"1e999", std::nullopt}, // beyond a double
        {"0x10", std::nullopt},
    };

    for (const auto& c : cases)
        EXPECT_EQ (NumberText::parse (c.text), c.value) << '"' << c.text << '"';

    // Every double read back from 17 significant digits is itself.
    std::mt19937_64 random (7);

    for (int i = 0; i < 1000; ++i)
    {
        double value;
        const auto bits = random();
        std::memcpy (&value, &bits, sizeof (value));

        if (std::isfinite (value))
        {
            EXPECT_EQ (NumberText::parse (NumberText::general (value, 17).toStdString()), value);
        }
    }
}
