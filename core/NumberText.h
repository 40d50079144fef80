#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>

/** Floating-point numbers as text, always with a '.' for the decimal point: the C library's
    printf and strtod follow the locale of the process (which a key handler or a plug-in may
    switch at any moment) and are a data race beside such a switch; std::to_chars and
    std::from_chars never look at a locale. Every floating-point number the program writes
    or reads as text goes through here.
    Thread: any. Allocation: only for the returned or appended text. */
namespace NumberText
{
/** Appends the value in fixed notation with exactly `decimals` digits after the point
    (clamped to 0..30), rounded to nearest from the exact binary value, ties to even.
    Infinities and NaN read "inf", "-inf", "nan" (or "-nan"). */
void appendFixed (std::string& text, double value, int decimals);

/** appendFixed as a string of its own. */
juce::String fixed (double value, int decimals);

/** The value in general notation with at most `significantDigits` significant digits (at
    least 1), trailing zeros dropped and an exponent for large or small magnitudes, as
    printf's "%g" in the C locale writes it (48000 -> "48000", -23 -> "-23", 0.5 -> "0.5"). */
juce::String general (double value, int significantDigits = 6);

/** The number the whole of `text` spells (blanks around it allowed), in the form `fixed` and
    `general` write and with an optional exponent; nullopt if any other character is left. */
std::optional<double> parse (std::string_view text);
} // namespace NumberText
