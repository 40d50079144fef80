#pragma once

#include <cstddef>

namespace quorix
{
/** Checks stored text before JUCE makes strings of it.

    JUCE's check (juce::CharPointer_UTF8::isValidString) passes a sequence longer than its
    code point needs ("C0 A8" for "(", "C0 80" for a zero), but JUCE counts such text by the
    code points it decodes to while keeping the bytes as they are: a text written back
    (OutputStream::writeString) loses its end, and JUCE's own string made from a
    zero-terminated pointer overran its buffer (the build patches that). Thread: any; no
    state. */
struct Utf8Text
{
    /** Whether the bytes, up to their first zero byte or numBytes, are well-formed UTF-8:
        every sequence complete and in its shortest form, no code point above U+10FFFF. */
    static bool isWellFormed (const char* text, std::size_t numBytes) noexcept;
};
} // namespace quorix
