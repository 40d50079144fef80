#include "toolkit/values/ValueConverter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorix;

TEST (ValueConverterTest, MultiplyingTruncatesTowardZeroAndRefusesFactorZero)
{
    const MultiplyingConverter<int> byThree (3);
    int out = 0;
    EXPECT_TRUE (byThree.convertBack (10, out));
    EXPECT_EQ (out, 3);
    EXPECT_TRUE (byThree.convertBack (-10, out));
    EXPECT_EQ (out, -3);
    EXPECT_TRUE (byThree.convert (-4, out));
    EXPECT_EQ (out, -12);

    // Factor 0 cannot be undone: no division by zero, the destination is left alone.
    const MultiplyingConverter<int> byZero (0);
    out = 7;
    EXPECT_FALSE (byZero.convertBack (10, out));
    EXPECT_EQ (out, 7);

    const MultiplyingConverter<double> byZeroDouble (0.0);
    double d = 1.5;
    EXPECT_FALSE (byZeroDouble.convertBack (2.0, d));
    EXPECT_EQ (d, 1.5);
}

TEST (ValueConverterTest, NormalisableRangeBothWays)
{
    const NormalisableRangeConverter<float> toNormalised (-60.0f, 12.0f, true);
    const NormalisableRangeConverter<float> fromNormalised (-60.0f, 12.0f, false);

    EXPECT_FLOAT_EQ (toNormalised.convertOr (-24.0f, 0.0f), 0.5f);
    EXPECT_FLOAT_EQ (toNormalised.convertBackOr (0.25f, 0.0f), -42.0f);
    EXPECT_FLOAT_EQ (fromNormalised.convertOr (0.25f, 0.0f), -42.0f);
    EXPECT_FLOAT_EQ (fromNormalised.convertOr (1.5f, 0.0f), 12.0f); // the range clamps the proportion
}

namespace
{
struct LogCase
{
    double from;
    double expected;
    double tolerance;
};
} // namespace

TEST (ValueConverterTest, LogarithmicFloatTable)
{
    const LogarithmicConverter<float> converter (20.0f, 20000.0f, 0.0f, 1.0f);

    // 20 * 1000^0.5 = 632.456; the tolerance covers float rounding of the result.
    const LogCase forward[] = {{0.5, 632.456, 0.01}, {1.5, 20000.0, 0.0}, {-1.0, 20.0, 0.0}, {0.0, 20.0, 0.001}, {1.0, 20000.0, 0.01}};

    for (const auto& c : forward)
    {
        float out = -1.0f;
        EXPECT_TRUE (converter.convert ((float)c.from, out));
        EXPECT_NEAR (out, c.expected, c.tolerance) << "convert " << c.from;
    }

    // Back: values at or below 0 have no logarithm and give the start, as values below 20 do.
    const LogCase back[] = {{20.0, 0.0, 1e-6}, {632.456, 0.5, 1e-5}, {20000.0, 1.0, 1e-6}, {5.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {-3.0, 0.0, 0.0}, {1.0e6, 1.0, 0.0}};

    for (const auto& c : back)
    {
        float out = -1.0f;
        EXPECT_TRUE (converter.convertBack ((float)c.from, out));
        EXPECT_FALSE (std::isnan (out));
        EXPECT_NEAR (out, c.expected, c.tolerance) << "convertBack " << c.from;
    }
}

TEST (ValueConverterTest, LogarithmicIntTruncates)
{
    const LogarithmicConverter<int> converter (20, 20000, 0, 100);
    int out = 0;
    EXPECT_TRUE (converter.convert (50, out));
    EXPECT_EQ (out, 632);
    EXPECT_TRUE (converter.convertBack (632, out));
    EXPECT_EQ (out, 49); // 49.99... truncated
    EXPECT_TRUE (converter.convertBack (0, out));
    EXPECT_EQ (out, 0);
}

namespace
{
struct ParseCase
{
    const char* text;
    bool complete;
    bool expectedOk;
    float expectedValue;
};
} // namespace

TEST (ValueConverterTest, StringConverterParsing)
{
    const ParseCase cases[] = {
        {" 2.5x", true, false, 0.0f},
        {" 2.5", true, true, 2.5f},
        {"2.5 ", true, false, 0.0f},
        {" 2.5x", false, true, 2.5f},
        {"", true, false, 0.0f},
        {"", false, false, 0.0f},
        {"x2", false, false, 0.0f},
        {"-1e3", true, true, -1000.0f},
    };

    for (const auto& c : cases)
    {
        const StringConverter<float> converter (c.complete);
        float out = 0.0f;
        EXPECT_EQ (converter.convert (c.text, out), c.expectedOk) << '"' << c.text << "\" complete " << c.complete;

        if (c.expectedOk)

        {

            EXPECT_EQ (out, c.expectedValue) << c.text;
        }
    }

    std::string text;
    const StringConverter<double> plain (true);
    EXPECT_TRUE (plain.convertBack (1234567.0, text));
    EXPECT_EQ (text, "1.23457e+06");
    EXPECT_EQ (plain.convertBackOr (0.1, "fallback"), "0.1");
}

namespace
{
struct FormatCase
{
    int maxDecimals;
    bool plus;
    int width;
    float value;
    const char* expected;
};
} // namespace

TEST (ValueConverterTest, NumericStringFitsTheWidth)
{
    const FormatCase cases[] = {
        {3, false, 5, 12.3f, "12.30"},
        {3, false, 5, -12.3f, "-12.3"},
        {3, false, 5, 0.5f, "0.500"},
        {3, false, 5, 123456.0f, "123456"},
        {2, true, 6, 3.14159f, "+3.14"},
        {2, true, 6, 0.0f, "0.00"},
        {2, true, 6, -3.14159f, "-3.14"},
        {3, false, 5, std::numeric_limits<float>::infinity(), "inf"},
    };

    for (const auto& c : cases)
    {
        const NumericStringConverter<float> converter (c.maxDecimals, c.plus, true, c.width);
        std::string text;
        EXPECT_TRUE (converter.convertBack (c.value, text));
        EXPECT_EQ (text, c.expected) << c.value;
    }

    const NumericStringConverter<int> integers (2, true, true, 3);
    std::string text;
    integers.convertBack (12345, text);
    EXPECT_EQ (text, "+12345");
}

TEST (ValueConverterTest, StringListFindsTheFirstEqualEntry)
{
    StringListConverter list;
    list.addEntry ("a");
    list.addEntry ("b");
    list.addEntry ("b");

    int index = -1;
    EXPECT_TRUE (list.convertBack ("b", index));
    EXPECT_EQ (index, 1);
    EXPECT_FALSE (list.convertBack ("B", index));

    std::string text = "kept";
    EXPECT_FALSE (list.convert (3, text));
    EXPECT_FALSE (list.convert (-1, text));
    EXPECT_EQ (text, "kept");
    EXPECT_TRUE (list.convert (0, text));
    EXPECT_EQ (text, "a");
}

TEST (ValueConverterTest, WithDefaultUsesTheInstalledConverterFirst)
{
    ValueConverterWithDefault<float, float> converter (std::make_unique<MultiplyingConverter<float>> (2.0f));
    EXPECT_EQ (converter.convertOr (3.0f, 0.0f), 6.0f);

    converter.setConverter (std::make_unique<MultiplyingConverter<float>> (0.0f));
    EXPECT_EQ (converter.convertOr (3.0f, 1.0f), 0.0f);
    EXPECT_EQ (converter.convertBackOr (3.0f, 1.0f), 1.0f); // factor 0 refuses, fallback stays

    converter.setConverter (nullptr);
    EXPECT_EQ (converter.convertBackOr (3.0f, 0.0f), 1.5f);
}
