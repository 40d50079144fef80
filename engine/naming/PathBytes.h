#pragma once

#include <juce_core/juce_core.h>

/** Paths judged by their bytes, as the file system holds them.

    A juce::String keeps the bytes of a name as they are, and so do juce::File's path
    functions with the build's juce_core patch; but whatever shows or stores the text (text
    editors, XML attributes, URLs, JUCE's wildcards) works on the characters it decodes to.
    A name that is not UTF-8 would be shown, opened, moved or deleted as another path:
    "a<C0 AF>b.wav" as "a/b.wav", "a<C0 80>b.wav" as "a". Such a path is checked here, by
    its bytes, before it goes any further, and is then left alone.

    Thread: any; no state. */
struct PathBytes
{
    /** Why such a path was refused, as the detail of its import error. */
    static constexpr const char* notUtf8Reason = "the file name is not UTF-8";

    /** Whether the bytes up to the first zero byte are UTF-8: every sequence complete and in
        its shortest form, no UTF-16 surrogate (U+D800 to U+DFFF), nothing above U+10FFFF. */
    static bool isUtf8 (const char* bytes) noexcept;

    /** isUtf8 of the string's bytes (never of the characters they decode to). */
    static bool isUtf8 (const juce::String& path) noexcept { return isUtf8 (path.toRawUTF8()); }

    /** The text with each byte outside a well-formed sequence written as "\xHH" (upper-case
        hex): well-formed UTF-8 that shows such a path. A text that is UTF-8 comes back as it
        is. */
    static juce::String escaped (const juce::String& text);

    /** The name that shows such a path to the user (escaped): its last name (after its last
        "/" byte) when the bytes that are not UTF-8 lie there ("caf\xE9.wav"), else the whole
        path. */
    static juce::String escapedName (const juce::String& path);
};
