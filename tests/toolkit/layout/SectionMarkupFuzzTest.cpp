#include "LayoutTestSupport.h"
#include "toolkit/layout/Section.h"
#include "toolkit/layout/SectionMarkup.h"

#include <gtest/gtest.h>

#include <random>

using quorix::Layout::Section;

namespace
{
/** Every line written must be one markup problem line. */
void expectOnlyProblemLines (const layouttest::DebugLines& debug, const std::string& markup)
{
    for (const auto& line : debug.lines())
    {
        const auto isProblem = line.rfind ("Section markup (", 0) == 0 && (line.find ("): error: ") != std::string::npos || line.find ("): warning: ") != std::string::npos);
        ASSERT_TRUE (isProblem) << "line '" << line << "' for markup '" << markup << "'";
    }
}

/** Applies markup to a fresh tree, then lays the tree out at a few sizes. */
void applyAndLayOut (const std::string& markup, const std::map<std::string, std::string>& constants)
{
    juce::Component host;
    Section root ("root", &host);
    root.setBounds ({0, 0, 300, 200});

    layouttest::DebugLines debug;
    quorix::Layout::applySectionMarkup (markup, root, constants); // the bytes as they are, not via juce::String
    for (auto size : {0, 57, 640})
        root.setBounds ({0, 0, size, size / 2});
    expectOnlyProblemLines (debug, markup);
}

class SectionMarkupFuzzTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::mt19937 random{20240519u}; // fixed seed: every run tries the same texts
};
} // namespace

TEST_F (SectionMarkupFuzzTest, RandomBytesOnlyGiveProblemLines)
{
    std::uniform_int_distribution<int> length (0, 120), byte (0, 255), punctuation (0, 3);
    const char frequent[] = {'{', '}', '[', ']', '<', '>', ',', '=', ' ', '\n'};

    for (int i = 0; i < 400; ++i)
    {
        std::string markup;
        const auto n = length (random);
        for (int j = 0; j < n; ++j)
        {
            // Mostly arbitrary bytes; every fourth one punctuation, so that the grammar is reached too.
            if (punctuation (random) == 0)
                markup += frequent[(size_t)byte (random) % sizeof (frequent)];
            else
                markup += static_cast<char> (byte (random));
        }
        applyAndLayOut (markup, {{"c", "[1 c]"}});
        if (HasFatalFailure())
            return;
    }
}

TEST_F (SectionMarkupFuzzTest, RandomGrammarWordsOnlyGiveProblemLines)
{
    const std::vector<std::string> words{
        "A", "B", "Item", "{", "}", "[", "]", "<", ">", ",", "=", "\n", "margin", "padding", "size", "minSize", "maxSize",
        "relativeSize", "maxRelativeWidth", "minRelativeHeight", "width", "height", "minWidth", "maxHeight", "justification",
        "visibility", "arrange", "childSpacerSize", "childSpacerPlacement", "unknown", "0", "5", "16", "-3", "999999", "0.5",
        "2147483648", "016", "abc", "horizontal", "collapsed", "hidden", "centred", "all", "before", "self", "pair", "n",
        "n * 2", "self + 1", "(((1)))", "max (1"};
    const std::map<std::string, std::string> constants{{"self", "[self self]"}, {"pair", "[n <n / 2>]"}, {"n", "12"}};
    std::uniform_int_distribution<size_t> pick (0, words.size() - 1);
    std::uniform_int_distribution<int> length (0, 60);

    for (int i = 0; i < 400; ++i)
    {
        std::string markup;
        const auto n = length (random);
        for (int j = 0; j < n; ++j)
            markup += words[pick (random)] + " ";
        applyAndLayOut (markup, constants);
        if (HasFatalFailure())
            return;
    }
}

TEST_F (SectionMarkupFuzzTest, DeepExpressionsAreRefusedNotEvaluated)
{
    const auto deep = std::string (5000, '(') + "1" + std::string (5000, ')');
    const auto signs = std::string (100000, '-') + "1";
    for (const auto& expression : {deep, signs})
        applyAndLayOut ("A width=<" + expression + ">", {});
}
