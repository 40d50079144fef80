#pragma once

#include "toolkit/layout/MarkupToken.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <utility>
#include <vector>

namespace quorix::Layout
{
/** Reads a number of type T (int or float) from the token's text as a standard input
    stream does. A text that does not start with a number gives 0 and an error; a text that
    differs from the default written form of the number read (a leading zero, "16.0" as a
    float, letters after the digits) gives that number and a warning. Thread: any. */
template <typename T>
T parseTokenValue (const Token& token);

/** The numbers of a value list: one token, or several between "[" and "]". No token gives
    an empty result with an error at line 0; several tokens without brackets give an empty
    result with "expected square brackets" at line. */
template <typename T>
std::vector<T> parseVector (const std::vector<Token>& values, int line);

/** One number. A count other than 1 is reported; the first element is used (0 when there
    is none). name is the attribute's text, line its line. */
template <typename T>
T parseScalar (const std::vector<Token>& values, int line, const std::string& name);

/** Two numbers (one number stands for both). Other counts are reported and give (0, 0). */
template <typename T>
std::pair<T, T> parsePair (const std::vector<Token>& values, int line, const std::string& name);

/** A range start..end from one number or two (end = the larger of the two). Other counts are
    reported and give 0..0. */
juce::Range<int> parseRange (const std::vector<Token>& values, int line, const std::string& name);

/** A border: one number for all sides, two for left/right then top/bottom, four for top,
    left, bottom, right. Other counts are reported and give 0 on every side. */
juce::BorderSize<int> parseBorder (const std::vector<Token>& values, int line, const std::string& name);
} // namespace quorix::Layout
