#pragma once

#include "Mutator.h"

#include <string>

namespace fuzz
{
/** File and folder names as bytes, chosen by a case's mutator.

    A name that is not UTF-8 holds one to three ill-formed pieces among valid text: a byte
    that decodes to zero with bytes after it (a lone continuation byte, "C0 80", a Latin-1
    lead before ASCII), an overlong form (among them "/" and "." in two, three and four
    bytes), a lead cut by ASCII or by the end of the name, a UTF-16 surrogate, a code point
    above U+10FFFF, FE or FF, Latin-1 and Shift-JIS or EUC-JP words. A quarter of them are
    padded with valid text to 230..255 bytes. JUCE's decoder reads an overlong form as the
    character it stands for, so decodingTo makes names that decode to another path
    ("a<C0 AF>b.wav" to "a/b.wav", "<C0 AE><C0 AE><C0 AF>x.wav" to "../x.wav").

    Every name is at most 255 bytes, holds neither "/" nor a zero byte, and is neither "."
    nor "..". Thread: one object per thread. */
class NameMaker
{
public:
    /** @param mutator  the case's choices; must outlive this object. */
    explicit NameMaker (Mutator& mutator);

    /** A name that is not UTF-8, ending in the extension's bytes unless it ends in a cut
        lead. Never starts with a "." byte. */
    std::string illFormed (const std::string& extension);

    /** A UTF-8 name of ASCII and multi-byte letters ending in the extension, at most
        maxBytes long, never starting with ".". */
    std::string valid (const std::string& extension, size_t maxBytes = 80);

    /** Bytes that JUCE's decoder reads as the text: each "/" and "." of it (and now and then
        another ASCII letter) written in an overlong form. Not UTF-8 when the text holds a
        "/" or a "."; empty when the bytes would not fit in a name. */
    std::string decodingTo (const std::string& text);

private:
    std::string illFormedPiece();
    std::string validPiece();
    std::string overlong (char c);

    Mutator& mutator;
};

/** Whether the bytes are UTF-8 as a file name must be to be taken: every sequence complete,
    in its shortest form, no surrogate and nothing above U+10FFFF. The test's own reading,
    written apart from the program's. */
bool isUtf8Name (const std::string& bytes);
} // namespace fuzz
