#include "toolkit/values/Validation.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorix;

namespace
{
struct MinMaxCase
{
    int correction;
    int value;
    bool valid;
    bool hasCorrection;
    int corrected;
};
} // namespace

TEST (ValidationTest, MinMaxCorrections)
{
    const MinMaxCase cases[] = {
        {1, 12, false, true, 10},
        {1, -3, false, true, 0},
        {1, 10, true, false, 0},
        {1, 0, true, false, 0},
        {2, 12, false, true, 0},
        {2, -3, false, true, 10},
        {0, 12, false, false, 10},
        {0, 5, true, false, 0},
    };

    for (const auto& c : cases)
    {
        const MinMaxValidation<int> validation (0, 10, c.correction);
        const auto result = validation.validate (c.value);
        EXPECT_EQ (result.isValid, c.valid) << c.value << " correction " << c.correction;
        EXPECT_EQ (result.hasCorrection, c.hasCorrection) << c.value << " correction " << c.correction;

        if (c.hasCorrection)

        {

            EXPECT_EQ (result.correctedValue, c.corrected) << c.value << " correction " << c.correction;
        }
    }

    EXPECT_TRUE (MinMaxValidation<float> (0.0f, 1.0f, 1).validate (std::nanf ("")).isValid);
}

TEST (ValidationTest, MinMaxDescription)
{
    EXPECT_EQ (MinMaxValidation<float> (0.0f, 10.0f, 1).getDescription(), "min 0.000, max 10.000");
    EXPECT_EQ (MinMaxValidation<double> (-1.5, 2.25, 1).getDescription(), "min -1.500, max 2.250");
    EXPECT_EQ (MinMaxValidation<int> (0, 10, 1).getDescription(), "min 0, max 10");
}

namespace
{
struct NearestCase
{
    int value;
    bool valid;
    int corrected;
};
} // namespace

TEST (ValidationTest, NearestAllowedNumberFirstOnTies)
{
    const AllowedValuesValidation<int> validation ({{1}, {5, "five"}, {10}}, true);
    const NearestCase cases[] = {{6, false, 5}, {3, false, 1}, {8, false, 10}, {-100, false, 1}, {5, true, 0}};

    for (const auto& c : cases)
    {
        const auto result = validation.validate (c.value);
        EXPECT_EQ (result.isValid, c.valid) << c.value;
        EXPECT_EQ (result.hasCorrection, !c.valid) << c.value;
        EXPECT_EQ (result.correctedValue, c.corrected) << c.value;
    }

    const AllowedValuesValidation<double> noSuggestion ({{1.0}, {2.0}}, false);
    const auto refused = noSuggestion.validate (1.5);
    EXPECT_FALSE (refused.isValid);
    EXPECT_FALSE (refused.hasCorrection);
    EXPECT_EQ (refused.correctedValue, 0.0);
}

TEST (ValidationTest, NearestAllowedText)
{
    const AllowedValuesValidation<std::string> validation ({{"Left"}, {"Right"}}, true);

    struct Case
    {
        std::string text;
        std::string corrected;
    };
    const Case cases[] = {
        {"lEFT", "Left"},  // 2 against 5
        {"Rite", "Right"}, // 4 against 3
        {"RIGHT", "Right"},
        {"L\xc3\xa4"
         "ft",
         "Left"},     // 4 against 4, the first wins; UTF-8 bytes are negative chars
        {"", "Left"}, // 4 against 5
    };

    for (const auto& c : cases)
    {
        const auto result = validation.validate (c.text);
        EXPECT_FALSE (result.isValid) << c.text;
        EXPECT_TRUE (result.hasCorrection) << c.text;
        EXPECT_EQ (result.correctedValue, c.corrected) << c.text;
    }

    EXPECT_TRUE (validation.validate ("Left").isValid);

    const AllowedValuesValidation<std::string> empty (std::vector<AllowedValue<std::string>>{}, true);
    const auto result = empty.validate ("x");
    EXPECT_FALSE (result.isValid);
    EXPECT_TRUE (result.hasCorrection);
    EXPECT_EQ (result.correctedValue, "");
    EXPECT_EQ (empty.getDescription(), "");
}
