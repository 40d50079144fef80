#include "toolkit/layout/SectionMarkup.h"

#include "toolkit/layout/MarkupAttribute.h"
#include "toolkit/layout/Section.h"

#include <algorithm>
#include <stdexcept>

namespace quorix::Layout
{
namespace
{
    /** JUCE's expression parser recurses once per bracket, sign and dot; texts with more of
        them than any layout needs are refused before they can exhaust the stack. */
    constexpr int maxExpressionNesting = 200;

    bool isTooDeep (const juce::String& text)
    {
        int count = 0;
        for (auto c : text)
            if (c == '(' || c == '+' || c == '-' || c == '.')
                ++count;
        return count > maxExpressionNesting;
    }

    /** Parses text as a formula. @returns false when it does not parse. */
    bool parseExpression (const juce::String& text, juce::Expression& result)
    {
        if (isTooDeep (text))
            return false;

        juce::String parseError;
        juce::Expression parsed (text, parseError);
        if (parseError.isNotEmpty())
            return false;

        result = parsed;
        return true;
    }

    bool collectsIntoValue (int type)
    {
        return (type & (TokenType::word | TokenType::equals | TokenType::openBracket | TokenType::closeBracket | TokenType::expression)) != 0;
    }
} // namespace

juce::Expression ConstantsScope::getSymbolValue (const juce::String& symbol) const
{
    const auto key = symbol.toStdString();
    const auto it = constants->find (key);
    juce::Expression value;

    if (it == constants->end() || !parseExpression (markupBytesToString (it->second), value))
        throw std::invalid_argument (key);

    return value;
}

void applySectionMarkup (std::string markup, Section& root, const std::map<std::string, std::string>& constants)
{
    const auto tokens = tokenizeMarkup (markup);
    if (tokens.empty())
        return;

    const auto classified = classifyTokens (tokens, false);
    auto& registry = attributeRegistry();
    auto* current = &root;
    Section* lastCreated = nullptr;

    for (size_t i = 0; i < classified.size(); ++i)
    {
        const auto& token = classified[i];

        switch (token.type)
        {
            case TokenType::sectionName:
                lastCreated = current->addChild (markupBytesToString (token.text));
                break;

            case TokenType::openBrace:
                if (lastCreated != nullptr)
                    current = lastCreated;
                break;

            case TokenType::closeBrace:
                if (current != &root && current->getParent() != nullptr)
                    current = current->getParent();
                break;

            case TokenType::attributeName:
            {
                const auto it = registry.find (token.text);
                if (it == registry.end())
                {
                    reportMarkupProblem ("unknown attribute '" + token.text + "'", token.line, false);
                    break;
                }

                std::vector<Token> values;
                if (i + 1 < classified.size() && classified[i + 1].type == TokenType::equals)
                {
                    ++i;
                    while (i + 1 < classified.size() && collectsIntoValue (classified[i + 1].type))
                        values.push_back (classified[++i]);
                }

                // An attribute before any section name has nothing to act on.
                if (lastCreated != nullptr)
                    it->second->apply (*lastCreated, token, expandConstants (values, constants));
                break;
            }

            default:
                break;
        }
    }

    current->setBounds (current->getBoundsWithRequiredSize());
}
} // namespace quorix::Layout

namespace
{
using quorix::Layout::reportMarkupProblem;

/** Expands one expression token into a number word, or reports it and gives nothing. */
void expandExpression (const Token& token, const std::map<std::string, std::string>& constants, std::vector<Token>& out)
{
    const auto text = quorix::Layout::markupBytesToString (token.text);
    const auto reject = [&] (const std::string& symbol)
    {
        reportMarkupProblem ("unknown symbol '" + symbol + "' in expression <" + token.text + ">!", token.line, true);
    };

    juce::Expression expression;
    if (!quorix::Layout::parseExpression (text, expression))
    {
        reject (token.text);
        return;
    }

    try
    {
        juce::String evaluationError; // JUCE's own errors (unknown function, recursion) give 0 silently
        const auto value = expression.evaluate (quorix::Layout::ConstantsScope (constants), evaluationError);
        out.emplace_back (TokenType::word, juce::String (value).toStdString(), token.line);
    }
    catch (const std::invalid_argument& e)
    {
        reject (e.what());
    }
}

void expandInto (const std::vector<Token>& tokens,
                 const std::map<std::string, std::string>& constants,
                 std::vector<std::string>& expanding,
                 std::vector<Token>& out)
{
    for (const auto& token : tokens)
    {
        if (token.type == TokenType::expression)
        {
            expandExpression (token, constants, out);
            continue;
        }

        const auto it = token.type == TokenType::word ? constants.find (token.text) : constants.end();
        if (it == constants.end())
        {
            out.push_back (token);
            continue;
        }

        // A constant that names itself, directly or through others, would never end.
        if (std::find (expanding.begin(), expanding.end(), it->first) != expanding.end())
        {
            reportMarkupProblem ("constant '" + it->first + "' is nested too deeply", token.line, true);
            continue;
        }

        const auto valueTokens = quorix::Layout::classifyTokens (quorix::Layout::tokenizeMarkup (it->second), true);
        std::vector<Token> expanded;
        expanding.push_back (it->first);
        expandInto (valueTokens, constants, expanding, expanded);
        expanding.pop_back();

        for (auto& inner : expanded)
        {
            inner.line = token.line;
            inner.constantChain = inner.constantChain.empty() ? it->first : it->first + " > " + inner.constantChain;
            out.push_back (std::move (inner));
        }
    }
}
} // namespace

std::vector<Token> expandConstants (const std::vector<Token>& tokens, const std::map<std::string, std::string>& constants)
{
    std::vector<Token> out;
    std::vector<std::string> expanding;
    expandInto (tokens, constants, expanding, out);
    return out;
}
