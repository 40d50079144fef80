#include "toolkit/layout/MarkupValueParsing.h"

#include <sstream>
#include <type_traits>

namespace quorix::Layout
{
namespace
{
    template <typename T>
    const char* typeName()
    {
        return std::is_same_v<T, int> ? "int" : "float";
    }

    std::string chainText (const Token& token)
    {
        return token.constantChain.empty() ? std::string() : " (constant '" + token.constantChain + "')";
    }

    void reportCount (int line, const std::string& name)
    {
        reportMarkupProblem ("invalid element count for '" + name + "'", line, true);
    }
} // namespace

template <typename T>
T parseTokenValue (const Token& token)
{
    std::istringstream in (token.text);
    in.imbue (std::locale::classic());
    T value{};
    in >> value;

    if (in.fail() || in.bad())
    {
        reportMarkupProblem ("value '" + token.text + "'" + chainText (token) + " could not be parsed as " + typeName<T>(), token.line, true);
        return T{};
    }

    std::ostringstream out;
    out.imbue (std::locale::classic());
    out << value;

    if (out.str() != token.text)
        reportMarkupProblem ("value '" + token.text + "'" + chainText (token) + " may be parsed incorrectly to (" + typeName<T>() + ")" + out.str(),
                             token.line,
                             false);
    return value;
}

template <typename T>
std::vector<T> parseVector (const std::vector<Token>& values, int line)
{
    std::vector<T> result;

    if (values.empty())
    {
        reportMarkupProblem ("no value tokens for vector", 0, true);
        return result;
    }

    if (values.size() == 1)
    {
        if (values.front().type != TokenType::word)
            reportMarkupProblem ("expected scalar", line, true);
        result.push_back (parseTokenValue<T> (values.front()));
        return result;
    }

    if (values.front().type != TokenType::openBracket || values.back().type != TokenType::closeBracket)
    {
        reportMarkupProblem ("expected square brackets", line, true);
        return result;
    }

    for (size_t i = 1; i + 1 < values.size(); ++i)
        result.push_back (parseTokenValue<T> (values[i]));
    return result;
}

template <typename T>
T parseScalar (const std::vector<Token>& values, int line, const std::string& name)
{
    const auto numbers = parseVector<T> (values, line);
    if (numbers.size() != 1)
        reportCount (line, name);
    return numbers.empty() ? T{} : numbers.front();
}

template <typename T>
std::pair<T, T> parsePair (const std::vector<Token>& values, int line, const std::string& name)
{
    const auto numbers = parseVector<T> (values, line);
    if (numbers.size() == 1)
        return {numbers[0], numbers[0]};
    if (numbers.size() == 2)
        return {numbers[0], numbers[1]};

    reportCount (line, name);
    return {T{}, T{}};
}

juce::Range<int> parseRange (const std::vector<Token>& values, int line, const std::string& name)
{
    const auto numbers = parseVector<int> (values, line);
    if (numbers.size() == 1)
        return {numbers[0], numbers[0]};
    if (numbers.size() == 2)
        return {numbers[0], juce::jmax (numbers[0], numbers[1])};

    reportCount (line, name);
    return {};
}

juce::BorderSize<int> parseBorder (const std::vector<Token>& values, int line, const std::string& name)
{
    const auto numbers = parseVector<int> (values, line);
    switch (numbers.size())
    {
        case 1:
            return juce::BorderSize<int> (numbers[0]);
        case 2:
            return {numbers[1], numbers[0], numbers[1], numbers[0]};
        case 4:
            return {numbers[0], numbers[1], numbers[2], numbers[3]};
        default:
            reportCount (line, name);
            return {};
    }
}

template int parseTokenValue<int> (const Token&);
template float parseTokenValue<float> (const Token&);
template std::vector<int> parseVector<int> (const std::vector<Token>&, int);
template std::vector<float> parseVector<float> (const std::vector<Token>&, int);
template int parseScalar<int> (const std::vector<Token>&, int, const std::string&);
template float parseScalar<float> (const std::vector<Token>&, int, const std::string&);
template std::pair<int, int> parsePair<int> (const std::vector<Token>&, int, const std::string&);
template std::pair<float, float> parsePair<float> (const std::vector<Token>&, int, const std::string&);
} // namespace quorix::Layout
