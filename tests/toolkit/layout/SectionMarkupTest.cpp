#include "toolkit/layout/SectionMarkup.h"
#include "LayoutTestSupport.h"
#include "toolkit/layout/BasicArranger.h"

#include <gtest/gtest.h>

using layouttest::markupError;
using layouttest::markupWarning;
using quorix::Layout::BasicArranger;
using quorix::Layout::heightAxis;
using quorix::Layout::PixelRange;
using quorix::Layout::Section;
using quorix::Layout::Visibility;
using quorix::Layout::widthAxis;

namespace
{
class SectionMarkupTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

int orientationOf (Section* s) { return dynamic_cast<BasicArranger*> (s->getArranger())->getOrientation(); }

struct Expanded
{
    int type;
    std::string text;
    int line;
    std::string chain;

    bool operator== (const Expanded& o) const { return type == o.type && text == o.text && line == o.line && chain == o.chain; }
};

void PrintTo (const Expanded& e, std::ostream* os) { *os << "{" << e.type << " '" << e.text << "' " << e.line << " '" << e.chain << "'}"; }

std::vector<Expanded> expand (const std::vector<Token>& tokens, const std::map<std::string, std::string>& constants)
{
    std::vector<Expanded> result;
    for (auto& t : expandConstants (tokens, constants))
        result.push_back ({t.type, t.text, t.line, t.constantChain});
    return result;
}
} // namespace

TEST_F (SectionMarkupTest, BuildsThePopupMenuLayout)
{
    Section root ("root");
    layouttest::DebugLines debug;
    root.applyMarkup ("Items margin=[3 1 2 1], Actions height=buttonHeight arrange=horizontal { Add, Delete }", {{"buttonHeight", "21"}});

    EXPECT_TRUE (debug.lines().empty());
    auto* items = root.findSectionOrNull ("Items");
    auto* actions = root.findSectionOrNull ("Actions");
    ASSERT_NE (items, nullptr);
    ASSERT_NE (actions, nullptr);
    EXPECT_EQ (items->getMargin(), juce::BorderSize<int> (3, 1, 2, 1));
    EXPECT_EQ (actions->getConstraints().getRange (heightAxis), (PixelRange{21, 21}));
    EXPECT_EQ (orientationOf (actions), BasicArranger::horizontal);

    std::vector<juce::String> keys;
    for (auto& entry : root.getAllBounds())
        keys.push_back (entry.first);
    EXPECT_EQ (keys, (std::vector<juce::String>{"Actions", "Actions/Add", "Actions/Delete", "Items"}));

    // Laid out at its required size: the fixed action row below the margin of the items.
    root.setBounds ({0, 0, 120, 100});
    EXPECT_EQ (actions->getBounds(), juce::Rectangle<int> (0, 79, 120, 21));
    EXPECT_EQ (root.findSectionOrNull ("Actions/Delete")->getBounds(), juce::Rectangle<int> (60, 79, 60, 21));
}

TEST_F (SectionMarkupTest, BuildsThePopupRowLayout)
{
    Section root ("root");
    layouttest::DebugLines debug;
    root.applyMarkup ("Main arrange=horizontal { Label, DeleteButton size=[16 16] justification=centred visibility=collapsed }", {});

    EXPECT_TRUE (debug.lines().empty());
    auto* button = root.findSectionOrNull ("*/DeleteButton");
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getPath(), "Main/DeleteButton");
    EXPECT_EQ (button->getVisibility(), Visibility::collapsed);
    EXPECT_EQ (button->getConstraints().getRange (widthAxis), (PixelRange{16, 16}));
    EXPECT_EQ (orientationOf (root.findSectionOrNull ("Main")), BasicArranger::horizontal);

    button->setVisibility (Visibility::visible);
    root.setBounds ({0, 0, 200, 20});
    EXPECT_EQ (root.findSectionOrNull ("*/Label")->getBounds(), juce::Rectangle<int> (0, 0, 184, 20));
    EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (184, 2, 16, 16));
}

TEST_F (SectionMarkupTest, ReplacesConstantsByTheirTokens)
{
    const auto word = [] (const std::string& text, int line)
    { return Token (TokenType::word, text, line); };
    const std::map<std::string, std::string> constants{{"iconSize", "[16 16]"}, {"outer", "inner"}, {"inner", "[1 <2 * 3>]"}};
    layouttest::DebugLines debug;

    const std::vector<Expanded> expectedVector{{TokenType::openBracket, "[", 5, "iconSize"}, {TokenType::word, "16", 5, "iconSize"}, {TokenType::word, "16", 5, "iconSize"}, {TokenType::closeBracket, "]", 5, "iconSize"}};
    EXPECT_EQ (expand ({word ("iconSize", 5)}, constants), expectedVector);

    const std::vector<Expanded> expectedChain{{TokenType::openBracket, "[", 2, "outer > inner"}, {TokenType::word, "1", 2, "outer > inner"}, {TokenType::word, "6", 2, "outer > inner"}, {TokenType::closeBracket, "]", 2, "outer > inner"}};
    EXPECT_EQ (expand ({word ("outer", 2)}, constants), expectedChain);

    const std::vector<Expanded> plain{{TokenType::word, "other", 3, ""}};
    EXPECT_EQ (expand ({word ("other", 3)}, constants), plain);
    EXPECT_TRUE (debug.lines().empty());
}

TEST_F (SectionMarkupTest, EvaluatesExpressions)
{
    struct Case
    {
        const char* expression;
        std::vector<std::string> values;
        std::vector<std::string> debugLines;
    };
    const Case cases[] = {
        {"buttonHeight * 2", {"42"}, {}},
        {"1 / 2", {"0.5"}, {}},
        {"abs (-16)", {"16"}, {}},
        {"nothing + 1", {}, {markupError (4, "unknown symbol 'nothing' in expression <nothing + 1>!")}},
        {"1 +", {}, {markupError (4, "unknown symbol '1 +' in expression <1 +>!")}},
        {"bracketed", {}, {markupError (4, "unknown symbol 'bracketed' in expression <bracketed>!")}},
        {"unknownFunction (1)", {"0"}, {}},
        {"loop", {"0"}, {}},
    };
    const std::map<std::string, std::string> constants{{"buttonHeight", "21"}, {"bracketed", "<3>"}, {"loop", "loop + loop"}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expression);
        layouttest::DebugLines debug;
        std::vector<std::string> values;
        for (auto& t : expandConstants ({Token (TokenType::expression, c.expression, 4)}, constants))
            values.push_back (t.text);
        EXPECT_EQ (values, c.values);
        EXPECT_EQ (debug.lines(), c.debugLines);
    }
}

TEST_F (SectionMarkupTest, StopsConstantsThatNameThemselves)
{
    struct Case
    {
        std::map<std::string, std::string> constants;
        std::vector<Expanded> expected;
        std::vector<std::string> debugLines;
    };
    const auto nested = markupError (1, "constant 'a' is nested too deeply");
    const Case cases[] = {
        {{{"a", "a"}}, {}, {nested}},
        {{{"a", "b"}, {"b", "a"}}, {}, {nested}},
        {{{"a", "[a a a a]"}}, {{TokenType::openBracket, "[", 7, "a"}, {TokenType::closeBracket, "]", 7, "a"}}, {nested, nested, nested, nested}},
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        SCOPED_TRACE (i);
        layouttest::DebugLines debug;
        EXPECT_EQ (expand ({Token (TokenType::word, "a", 7)}, cases[i].constants), cases[i].expected);
        EXPECT_EQ (debug.lines(), cases[i].debugLines);
    }
}

TEST_F (SectionMarkupTest, NeverActsOnAMissingSection)
{
    Section root ("root");
    root.setMargin (1, 1, 1, 1);
    const auto before = root.getConstraints();

    {
        layouttest::DebugLines debug;
        root.applyMarkup ("= 5 width=3 { A } } } B", {});
        EXPECT_FALSE (debug.lines().empty()); // the grammar problems were reported
    }

    EXPECT_EQ (root.getConstraints(), before);
    EXPECT_EQ (root.getMargin(), juce::BorderSize<int> (1));
    std::vector<juce::String> names;
    for (auto* child : root.getChildren())
        names.push_back (child->getName());
    EXPECT_EQ (names, (std::vector<juce::String>{"A"}));
}

TEST_F (SectionMarkupTest, AttributesAfterANestedNameApplyToIt)
{
    Section root ("root");
    root.applyMarkup ("A { B width=3 }, C", {});
    EXPECT_EQ (root.findSectionOrNull ("A/B")->getConstraints().getRange (widthAxis), (PixelRange{3, 3}));
    EXPECT_EQ (root.findSectionOrNull ("A")->getConstraints().getRange (widthAxis), (PixelRange{0, quorix::Layout::unlimitedSize}));
    EXPECT_NE (root.findSectionOrNull ("C"), nullptr);
}

TEST_F (SectionMarkupTest, EmptyMarkupLaysNothingOut)
{
    Section root ("root");
    int layouts = 0;
    root.addLayoutListener ([&] (Section&)
                            { ++layouts; });

    root.applyMarkup ("", {});
    root.applyMarkup (" \n\t", {});
    EXPECT_EQ (layouts, 0);
    EXPECT_EQ (root.getNumChildren(), 0);

    root.applyMarkup ("A", {});
    EXPECT_EQ (layouts, 1);
}
