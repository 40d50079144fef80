/*
 * Formats doubles into a stack buffer with a clamped precision and parses them back strictly,
 * reporting failure as nullopt.
 */
#include "core/NumberText.h"

#include <charconv>

namespace NumberText
{
namespace
{
    // The longest text: 309 integer digits of the largest double, a sign, a point and 30
    // decimals.
    constexpr int maxDecimals = 30;
    using Buffer = char[400];

    juce::String toString (const char* begin, const char* end)
    {
        // std::to_chars writes no terminating zero, so the length has to come from the two
        // pointers.
        return juce::String (begin, (size_t)(end - begin));
    }
} // namespace

void appendFixed (std::string& text, double value, int decimals)
{
    Buffer buffer;
    // The clamp bounds the text at 1 + 309 + 1 + 30 = 341 characters, within Buffer's 400, so the
    // conversion cannot run out of room and result.ec is not read.
    const auto result = std::to_chars (std::begin (buffer), std::end (buffer), value, std::chars_format::fixed,
                                       juce::jlimit (0, maxDecimals, decimals));
    text.append (buffer, result.ptr);
}

juce::String fixed (double value, int decimals)
{
    Buffer buffer;
    const auto result = std::to_chars (std::begin (buffer), std::end (buffer), value, std::chars_format::fixed,
                                       juce::jlimit (0, maxDecimals, decimals));
    return toString (buffer, result.ptr);
}

juce::String general (double value, int significantDigits)
{
    Buffer buffer;
    // 17 significant digits are enough to tell any two doubles apart.
    const auto result = std::to_chars (std::begin (buffer), std::end (buffer), value, std::chars_format::general,
                                       juce::jlimit (1, 17, significantDigits));
    return toString (buffer, result.ptr);
}

std::optional<double> parse (std::string_view text)
{
    const auto isBlank = [] (char c)
    { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };

    while (!text.empty() && isBlank (text.front()))
        text.remove_prefix (1);

    while (!text.empty() && isBlank (text.back()))
        text.remove_suffix (1);

    // from_chars takes no plus sign; a minus sign it reads itself.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix (1);

    double value = 0.0;
    const auto end = text.data() + text.size();
    const auto result = std::from_chars (text.data(), end, value);

    // Empty text and an overflow such as "1e999" set ec; "1.5x" stops before end. "inf" and "nan"
    // pass, so a caller needing a finite value must check for it.
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;

    return value;
}
} // namespace NumberText
