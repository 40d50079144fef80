#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Token kinds of layout markup; the values are distinct bits. */
struct TokenType
{
    static constexpr int word = 1;
    static constexpr int sectionName = 2;
    static constexpr int comma = 4;
    static constexpr int attributeName = 8;
    static constexpr int equals = 16;
    static constexpr int openBracket = 32;
    static constexpr int closeBracket = 64;
    static constexpr int openBrace = 128;
    static constexpr int closeBrace = 256;
    static constexpr int openAngle = 512;
    static constexpr int closeAngle = 1024;
    static constexpr int expression = 2048;
};

/** One token of layout markup: a word or one punctuation character. */
struct Token
{
    Token (int tokenType, std::string tokenText, int tokenLine)
        : type (tokenType)
        , text (std::move (tokenText))
        , line (tokenLine)
    {
    }

    /** One TokenType value. */
    int type;
    /** The word or the punctuation character, bytes as in the markup (UTF-8). */
    std::string text;
    /** Line of the markup on which the token stands, counted from 1. */
    int line;
    /** Empty, unless the token came from named constants: their names, outermost first,
        joined with " > ". */
    std::string constantChain;
};

namespace quorix::Layout
{
/** Cuts markup into words and punctuation tokens. Outside angle brackets blanks (space,
    tab, CR, LF) separate words and never reach a token; inside them they stay in the word.
    Never fails. Thread: any. */
std::vector<Token> tokenizeMarkup (const std::string& markup);

/** Checks tokens against the markup grammar and gives each word its role (section name,
    attribute name, value word or expression); the angle-bracket tokens are dropped.
    startInValue is true when the tokens are one attribute value (a named constant's text).
    Grammar problems are reported with reportMarkupProblem; the walk always goes on.
    Thread: any (the problem lines go to standard error). */
std::vector<Token> classifyTokens (const std::vector<Token>& tokens, bool startInValue);

/** Writes "Section markup (<line>): error: <message>" (or "warning") to the debug output
    (juce::Logger::outputDebugString, standard error on Linux) as one line: line feeds and
    carriage returns in the message become spaces. Throws nothing. */
void reportMarkupProblem (std::string message, int line, bool isError);

/** Markup bytes as text: valid UTF-8 as it stands, otherwise each byte above 0x7f (and
    each NUL) becomes U+FFFD, so that malformed markup never reaches JUCE's decoder. */
juce::String markupBytesToString (const std::string& bytes);
} // namespace quorix::Layout
