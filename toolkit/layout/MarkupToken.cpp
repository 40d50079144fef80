#include "toolkit/layout/MarkupToken.h"

#include "toolkit/support/Utf8Text.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace quorix::Layout
{
namespace
{
    bool isBlank (char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    int punctuationType (char c)
    {
        switch (c)
        {
            case ',':
                return TokenType::comma;
            case '=':
                return TokenType::equals;
            case '[':
                return TokenType::openBracket;
            case ']':
                return TokenType::closeBracket;
            case '{':
                return TokenType::openBrace;
            case '}':
                return TokenType::closeBrace;
            case '<':
                return TokenType::openAngle;
            case '>':
                return TokenType::closeAngle;
            default:
                return 0;
        }
    }

    enum class State
    {
        expectSection,
        afterSection,
        afterAttributeName,
        expectValue,
        inExpression,
        inVector,
        inVectorExpression,
        afterBlock
    };

    enum class Level
    {
        noSection,
        blockOpen,
        sectionNamed
    };

    /** The grammar walk. The stacks never pop below empty: a closer that meets an empty
        stack is reported and the walk goes on in the state the grammar names. */
    class Classifier
    {
    public:
        explicit Classifier (bool startInValue)
            : state (startInValue ? State::expectValue : State::expectSection)
        {
        }

        std::vector<Token> run (const std::vector<Token>& tokens)
        {
            for (auto& token : tokens)
                visit (token);

            if (!brackets.empty() && !tokens.empty())
            {
                const auto line = tokens.back().line;
                while (!brackets.empty())
                {
                    reportMarkupProblem (std::string ("missing closing '") + closerOf (brackets.back()) + "'", line, false);
                    brackets.pop_back();
                }
                reportMarkupProblem ("one or more closing parentheses were missing", line, true);
            }
            return std::move (result);
        }

    private:
        static char closerOf (int openType)
        {
            if (openType == TokenType::openBrace)
                return '}';
            if (openType == TokenType::openBracket)
                return ']';
            return '>';
        }

        void error (const std::string& message, const Token& token) { reportMarkupProblem (message, token.line, true); }

        void popBracket()
        {
            if (!brackets.empty())
                brackets.pop_back();
        }

        void popLevel()
        {
            if (!levels.empty())
                levels.pop_back();
        }

        void popLevelIfNoSection()
        {
            if (!levels.empty() && levels.back() == Level::noSection)
                levels.pop_back();
        }

        void setTopLevel (Level level)
        {
            if (!levels.empty())
                levels.back() = level;
        }

        int bracketTop() const { return brackets.empty() ? 0 : brackets.back(); }

        void visit (const Token& token)
        {
            switch (token.type)
            {
                case TokenType::word:
                    visitWord (token);
                    break;
                case TokenType::equals:
                    if (state != State::afterAttributeName)
                        error ("unexpected '='", token);
                    state = State::expectValue;
                    result.push_back (token);
                    break;
                case TokenType::openBracket:
                    if (state != State::expectValue)
                        error ("unexpected '['", token);
                    brackets.push_back (TokenType::openBracket);
                    state = State::inVector;
                    result.push_back (token);
                    break;
                case TokenType::closeBracket:
                    if (state != State::inVector)
                        error ("unexpected ']'", token);
                    if (bracketTop() != TokenType::openBracket)
                        error ("no opening '[' for ']'", token);
                    popBracket();
                    state = State::afterSection;
                    result.push_back (token);
                    break;
                case TokenType::openBrace:
                    if (state != State::afterSection)
                        error ("unexpected '{'", token);
                    brackets.push_back (TokenType::openBrace);
                    state = State::expectSection;
                    setTopLevel (Level::blockOpen);
                    result.push_back (token);
                    break;
                case TokenType::closeBrace:
                    visitCloseBrace (token);
                    break;
                case TokenType::comma:
                    if (state != State::afterSection && state != State::afterBlock)
                        error ("unexpected ','", token);
                    state = State::expectSection;
                    popLevelIfNoSection();
                    result.push_back (token);
                    break;
                case TokenType::openAngle:
                    if (state != State::expectValue && state != State::inVector)
                        error ("unexpected '<'", token);
                    brackets.push_back (TokenType::openAngle);
                    state = state == State::expectValue ? State::inExpression : State::inVectorExpression;
                    break;
                case TokenType::closeAngle:
                    if (state != State::inExpression && state != State::inVectorExpression)
                        error ("unexpected '>'", token);
                    popBracket();
                    state = state == State::inExpression ? State::afterSection : State::inVector;
                    break;
                default:
                    break;
            }
        }

        void visitWord (const Token& token)
        {
            auto classified = token;
            switch (state)
            {
                case State::expectSection:
                    classified.type = TokenType::sectionName;
                    setTopLevel (Level::sectionNamed);
                    levels.push_back (Level::noSection);
                    state = State::afterSection;
                    break;
                case State::afterSection:
                case State::afterAttributeName:
                    classified.type = TokenType::attributeName;
                    state = State::afterAttributeName;
                    break;
                case State::expectValue:
                    state = State::afterSection;
                    break;
                case State::inExpression:
                case State::inVectorExpression:
                    classified.type = TokenType::expression;
                    break;
                case State::inVector:
                    break;
                case State::afterBlock:
                    error ("unexpected word '" + token.text + "' after '}'", token);
                    break;
            }
            result.push_back (std::move (classified));
        }

        void visitCloseBrace (const Token& token)
        {
            popLevelIfNoSection();

            const auto accepted = state == State::expectSection || state == State::afterSection || (state == State::afterBlock && !levels.empty() && levels.back() == Level::sectionNamed);
            if (!accepted)
                error ("unexpected '}'", token);
            if (bracketTop() != TokenType::openBrace)
                error ("no opening '{' for '}'", token);

            popBracket();
            state = State::afterBlock;
            popLevel();
            result.push_back (token);
        }

        State state;
        std::vector<int> brackets;
        std::vector<Level> levels{Level::noSection};
        std::vector<Token> result;
    };
} // namespace

std::vector<Token> tokenizeMarkup (const std::string& markup)
{
    std::vector<Token> tokens;
    std::string pending;
    int line = 1;
    bool inAngle = false;
    bool afterSpace = false;

    for (const auto c : markup)
    {
        if (isBlank (c))
        {
            if (!inAngle)
            {
                if (!afterSpace && !pending.empty())
                    tokens.emplace_back (TokenType::word, pending, line);
                pending.clear();
                afterSpace = true;
            }
            if (c == '\n')
                ++line;
            pending += c;
        }
        else if (const auto type = punctuationType (c); type != 0)
        {
            if (!pending.empty() && !afterSpace)
                tokens.emplace_back (TokenType::word, pending, line);
            pending.clear();
            tokens.emplace_back (type, std::string (1, c), line);
            if (c == '<')
                inAngle = true;
            else if (c == '>')
                inAngle = false;
        }
        else
        {
            if (afterSpace && !pending.empty())
                pending.clear();
            afterSpace = false;
            pending += c;
        }
    }

    if (!afterSpace && !pending.empty())
        tokens.emplace_back (TokenType::word, pending, line);

    return tokens;
}

std::vector<Token> classifyTokens (const std::vector<Token>& tokens, bool startInValue)
{
    return Classifier (startInValue).run (tokens);
}

void reportMarkupProblem (std::string message, int line, bool isError)
{
    // One problem, one line: a line feed inside an expression must not split it.
    std::replace (message.begin(), message.end(), '\n', ' ');
    std::replace (message.begin(), message.end(), '\r', ' ');
    juce::Logger::outputDebugString ("Section markup (" + juce::String (line) + "): " + (isError ? "error" : "warning") + ": " + markupBytesToString (message));
}

juce::String markupBytesToString (const std::string& bytes)
{
    if (bytes.empty())
        return {};

    const auto hasNul = bytes.find ('\0') != std::string::npos;
    if (!hasNul && Utf8Text::isWellFormed (bytes.data(), bytes.size()))
        return juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size()));

    juce::String text;
    text.preallocateBytes (bytes.size());
    for (const auto c : bytes)
    {
        const auto byte = static_cast<unsigned char> (c);
        text += (byte == 0 || byte > 0x7f) ? juce::juce_wchar (0xfffd) : juce::juce_wchar (byte);
    }
    return text;
}
} // namespace quorix::Layout
