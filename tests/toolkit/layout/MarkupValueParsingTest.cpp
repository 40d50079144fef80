#include "toolkit/layout/MarkupValueParsing.h"
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

using layouttest::markupError;
using layouttest::markupWarning;
using namespace quorix::Layout;

namespace
{
Token word (const std::string& text, int line = 4, const std::string& chain = {})
{
    Token t (TokenType::word, text, line);
    t.constantChain = chain;
    return t;
}

/** Value tokens as the markup walk passes them: a word, or bracketed words. */
std::vector<Token> values (const std::string& text)
{
    return classifyTokens (tokenizeMarkup (text), true);
}
} // namespace

TEST (MarkupValueParsingTest, ParsesOneTokenAsTheStreamDoes)
{
    struct Case
    {
        Token token;
        bool asInt;
        double expected;
        std::vector<std::string> debugLines;
    };
    const Case cases[] = {
        {word ("21", 4, "buttonHeight"), true, 21, {}},
        {word ("-7"), true, -7, {}},
        {word ("2147483648"), true, 0, {markupError (4, "value '2147483648' could not be parsed as int")}},
        {word ("abc"), true, 0, {markupError (4, "value 'abc' could not be parsed as int")}},
        {word ("016"), true, 16, {markupWarning (4, "value '016' may be parsed incorrectly to (int)16")}},
        {word ("+3"), true, 3, {markupWarning (4, "value '+3' may be parsed incorrectly to (int)3")}},
        {word ("21px", 4, "a > b"), true, 21, {markupWarning (4, "value '21px' (constant 'a > b') may be parsed incorrectly to (int)21")}},
        {word ("2.5"), true, 2, {markupWarning (4, "value '2.5' may be parsed incorrectly to (int)2")}},
        {word ("16.0"), false, 16, {markupWarning (4, "value '16.0' may be parsed incorrectly to (float)16")}},
        {word ("0.333333"), false, 0.333333f, {}},
        {word ("0.5"), false, 0.5, {}},
        {word ("1e40"), false, 0, {markupError (4, "value '1e40' could not be parsed as float")}},
        {word ("x", 4, "size"), false, 0, {markupError (4, "value 'x' (constant 'size') could not be parsed as float")}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.token.text);
        layouttest::DebugLines debug;
        if (c.asInt)
            EXPECT_EQ (parseTokenValue<int> (c.token), (int)c.expected);
        else
            EXPECT_FLOAT_EQ (parseTokenValue<float> (c.token), (float)c.expected);
        EXPECT_EQ (debug.lines(), c.debugLines);
    }
}

TEST (MarkupValueParsingTest, ParsesVectors)
{
    struct Case
    {
        std::vector<Token> tokens;
        std::vector<int> expected;
        std::vector<std::string> debugLines;
    };
    const Case cases[] = {
        {values ("5"), {5}, {}},
        {values ("[3 1 2 1]"), {3, 1, 2, 1}, {}},
        {values ("[]"), {}, {}},
        {{}, {}, {markupError (0, "no value tokens for vector")}},
        {{Token (TokenType::openBracket, "[", 1)}, {0}, {markupError (9, "expected scalar"), markupError (1, "value '[' could not be parsed as int")}},
        {{word ("1", 1), word ("2", 1)}, {}, {markupError (9, "expected square brackets")}},
        {{Token (TokenType::openBracket, "[", 1), word ("1", 1), Token (TokenType::expression, "2", 1), Token (TokenType::closeBracket, "]", 1)}, {1, 2}, {}},
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        layouttest::DebugLines debug;
        EXPECT_EQ (parseVector<int> (cases[i].tokens, 9), cases[i].expected);
        EXPECT_EQ (debug.lines(), cases[i].debugLines);
    }
}

TEST (MarkupValueParsingTest, ShapesCheckTheElementCount)
{
    const auto countError = markupError (9, "invalid element count for 'v'");
    struct Case
    {
        const char* text;
        int scalar;
        std::pair<int, int> pair;
        juce::Range<int> range;
        juce::BorderSize<int> border;
        bool countAccepted[4]; // scalar, pair, range, border
    };
    const Case cases[] = {
        {"7", 7, {7, 7}, {7, 7}, juce::BorderSize<int> (7), {true, true, true, true}},
        {"[4 2]", 4, {4, 2}, {4, 4}, {2, 4, 2, 4}, {false, true, true, true}},
        {"[2 4]", 2, {2, 4}, {2, 4}, {4, 2, 4, 2}, {false, true, true, true}},
        {"[1 2 3]", 1, {0, 0}, {0, 0}, {}, {false, false, false, false}},
        {"[3 1 2 1]", 3, {0, 0}, {0, 0}, {3, 1, 2, 1}, {false, false, false, true}},
        {"[]", 0, {0, 0}, {0, 0}, {}, {false, false, false, false}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto tokens = values (c.text);
        const auto countLines = [&] (bool accepted)
        { return accepted ? std::vector<std::string>() : std::vector<std::string>{countError}; };

        {
            layouttest::DebugLines debug;
            EXPECT_EQ (parseScalar<int> (tokens, 9, "v"), c.scalar);
            EXPECT_EQ (debug.lines(), countLines (c.countAccepted[0]));
        }
        {
            layouttest::DebugLines debug;
            EXPECT_EQ ((parsePair<int> (tokens, 9, "v")), c.pair);
            EXPECT_EQ (debug.lines(), countLines (c.countAccepted[1]));
        }
        {
            layouttest::DebugLines debug;
            EXPECT_EQ (parseRange (tokens, 9, "v"), c.range);
            EXPECT_EQ (debug.lines(), countLines (c.countAccepted[2]));
        }
        {
            layouttest::DebugLines debug;
            EXPECT_EQ (parseBorder (tokens, 9, "v"), c.border);
            EXPECT_EQ (debug.lines(), countLines (c.countAccepted[3]));
        }
    }
}

TEST (MarkupValueParsingTest, AnEmptyListIsReportedTwiceAndGivesZero)
{
    layouttest::DebugLines debug;
    EXPECT_EQ (parseScalar<float> ({}, 3, "width"), 0.0f);
    const std::vector<std::string> expected{markupError (0, "no value tokens for vector"), markupError (3, "invalid element count for 'width'")};
    EXPECT_EQ (debug.lines(), expected);
}
