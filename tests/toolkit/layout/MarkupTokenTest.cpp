#include "toolkit/layout/MarkupToken.h"
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

using layouttest::markupError;
using layouttest::markupWarning;

namespace
{
struct Expected
{
    int type;
    std::string text;
    int line;

    bool operator== (const Expected& other) const { return type == other.type && text == other.text && line == other.line; }
};

void PrintTo (const Expected& e, std::ostream* os) { *os << "{" << e.type << " '" << e.text << "' " << e.line << "}"; }

constexpr auto section = TokenType::sectionName;
constexpr auto attribute = TokenType::attributeName;
constexpr auto value = TokenType::word;

struct MarkupCase
{
    const char* what;
    std::string markup;
    std::vector<Expected> tokens;
    std::vector<std::string> debugLines;
};

const MarkupCase markupCases[] = {
    {"the row layout",
     "Main arrange=horizontal { Label, DeleteButton size=[16 16] justification=centred visibility=collapsed }",
     {{section, "Main", 1}, {attribute, "arrange", 1}, {TokenType::equals, "=", 1}, {value, "horizontal", 1}, {TokenType::openBrace, "{", 1}, {section, "Label", 1}, {TokenType::comma, ",", 1}, {section, "DeleteButton", 1}, {attribute, "size", 1}, {TokenType::equals, "=", 1}, {TokenType::openBracket, "[", 1}, {value, "16", 1}, {value, "16", 1}, {TokenType::closeBracket, "]", 1}, {attribute, "justification", 1}, {TokenType::equals, "=", 1}, {value, "centred", 1}, {attribute, "visibility", 1}, {TokenType::equals, "=", 1}, {value, "collapsed", 1}, {TokenType::closeBrace, "}", 1}},
     {}},
    {"empty text", "", {}, {}},
    {"separators only", " \t\r\n \n", {}, {}},
    {"comma without blanks", "a,b", {{section, "a", 1}, {TokenType::comma, ",", 1}, {section, "b", 1}}, {}},
    {"comma with blanks", " a , b \n", {{section, "a", 1}, {TokenType::comma, ",", 1}, {section, "b", 1}}, {}},
    {"CRLF lines", "A width=5\r\n,\r\nB", {{section, "A", 1}, {attribute, "width", 1}, {TokenType::equals, "=", 1}, {value, "5", 1}, {TokenType::comma, ",", 2}, {section, "B", 3}}, {}},
    {"a word right before a line feed", "A\nB", {{section, "A", 1}, {attribute, "B", 2}}, {}},
    {"empty block", "A { }", {{section, "A", 1}, {TokenType::openBrace, "{", 1}, {TokenType::closeBrace, "}", 1}}, {}},
    {"trailing commas", "A { B, }, ", {{section, "A", 1}, {TokenType::openBrace, "{", 1}, {section, "B", 1}, {TokenType::comma, ",", 1}, {TokenType::closeBrace, "}", 1}, {TokenType::comma, ",", 1}}, {}},
    {"nested blocks", "A { B { C } }, D", {{section, "A", 1}, {TokenType::openBrace, "{", 1}, {section, "B", 1}, {TokenType::openBrace, "{", 1}, {section, "C", 1}, {TokenType::closeBrace, "}", 1}, {TokenType::closeBrace, "}", 1}, {TokenType::comma, ",", 1}, {section, "D", 1}}, {}},
    {"two words after a name are attributes", "A b c", {{section, "A", 1}, {attribute, "b", 1}, {attribute, "c", 1}}, {}},
    {"a word after a block", "A { B }\nC", {{section, "A", 1}, {TokenType::openBrace, "{", 1}, {section, "B", 1}, {TokenType::closeBrace, "}", 1}, {value, "C", 2}}, {markupError (2, "unexpected word 'C' after '}'")}},
    {"a vector left open", "A size=[1\n2", {{section, "A", 1}, {attribute, "size", 1}, {TokenType::equals, "=", 1}, {TokenType::openBracket, "[", 1}, {value, "1", 1}, {value, "2", 2}}, {markupWarning (2, "missing closing ']'"), markupError (2, "one or more closing parentheses were missing")}},
    {"open block and expression", "A {\nB x=<1", {{section, "A", 1}, {TokenType::openBrace, "{", 1}, {section, "B", 2}, {attribute, "x", 2}, {TokenType::equals, "=", 2}, {TokenType::expression, "1", 2}}, {markupWarning (2, "missing closing '>'"), markupWarning (2, "missing closing '}'"), markupError (2, "one or more closing parentheses were missing")}},
    {"stray closers on empty stacks", "} ] >", {{TokenType::closeBrace, "}", 1}, {TokenType::closeBracket, "]", 1}}, {markupError (1, "no opening '{' for '}'"), markupError (1, "unexpected ']'"), markupError (1, "no opening '[' for ']'"), markupError (1, "unexpected '>'")}},
    {"a closing brace on an empty level stack", "A } }", {{section, "A", 1}, {TokenType::closeBrace, "}", 1}, {TokenType::closeBrace, "}", 1}}, {markupError (1, "no opening '{' for '}'"), markupError (1, "unexpected '}'"), markupError (1, "no opening '{' for '}'")}},
    {"an expression keeps its inner blanks", "A width=<a + 2> height=[<b * 2> 3]", {{section, "A", 1}, {attribute, "width", 1}, {TokenType::equals, "=", 1}, {TokenType::expression, "a + 2", 1}, {attribute, "height", 1}, {TokenType::equals, "=", 1}, {TokenType::openBracket, "[", 1}, {TokenType::expression, "b * 2", 1}, {value, "3", 1}, {TokenType::closeBracket, "]", 1}}, {}},
    {"a line feed inside an expression counts", "A width=<1 +\n2> height=3", {{section, "A", 1}, {attribute, "width", 1}, {TokenType::equals, "=", 1}, {TokenType::expression, "1 +\n2", 2}, {attribute, "height", 2}, {TokenType::equals, "=", 2}, {value, "3", 2}}, {}},
    {"misplaced punctuation", "= A {\n{ }", {{TokenType::equals, "=", 1}, {value, "A", 1}, {TokenType::openBrace, "{", 1}, {TokenType::openBrace, "{", 2}, {TokenType::closeBrace, "}", 2}}, {markupError (1, "unexpected '='"), markupError (2, "unexpected '{'"), markupWarning (2, "missing closing '}'"), markupError (2, "one or more closing parentheses were missing")}},
};

class MarkupTokenCases : public testing::TestWithParam<MarkupCase>
{
};
} // namespace

TEST_P (MarkupTokenCases, ClassifiesAndReports)
{
    const auto& param = GetParam();
    SCOPED_TRACE (param.what);
    layouttest::DebugLines debug;

    const auto classified = quorix::Layout::classifyTokens (quorix::Layout::tokenizeMarkup (param.markup), false);

    std::vector<Expected> actual;
    for (auto& t : classified)
        actual.push_back ({t.type, t.text, t.line});
    EXPECT_EQ (actual, param.tokens);
    EXPECT_EQ (debug.lines(), param.debugLines);
}

INSTANTIATE_TEST_SUITE_P (MarkupTokenTest, MarkupTokenCases, testing::ValuesIn (markupCases));

TEST (MarkupTokenTest, TokenizerDropsSeparatorsOutsideAnglesOnly)
{
    const auto tokens = quorix::Layout::tokenizeMarkup ("x = < a>\ty=<b  c >");
    std::vector<std::string> texts;
    for (auto& t : tokens)
        texts.push_back (t.text);
    const std::vector<std::string> expected{"x", "=", "<", "a", ">", "y", "=", "<", "b  c ", ">"};
    EXPECT_EQ (texts, expected);
}

TEST (MarkupTokenTest, AConstantsValueStartsAsAValue)
{
    layouttest::DebugLines debug;
    const auto classified = quorix::Layout::classifyTokens (quorix::Layout::tokenizeMarkup ("[1 2]"), true);
    ASSERT_EQ (classified.size(), 4u);
    EXPECT_EQ (classified[1].type, TokenType::word);
    EXPECT_TRUE (debug.lines().empty());
}
