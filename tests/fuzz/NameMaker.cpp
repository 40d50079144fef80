/*
 * Builds file names as raw bytes, broken on purpose or well-formed, from tables of pieces picked
 * by the mutator, and holds a strict UTF-8 check of its own. illFormed joins broken pieces, valid
 * text and an extension, then asks isUtf8Name whether the result is still broken and forces it if
 * not. valid draws on the well-formed pieces alone, while decodingTo rewrites a given text byte by
 * byte through overlong. The draws come from one mutator in sequence, so adding or reordering one
 * changes the names that follow in the same case.
 */
#include "NameMaker.h"

#include <cstdint>
#include <iterator>

namespace fuzz
{
namespace
{
    constexpr size_t maxNameBytes = 255; // NAME_MAX of Linux file systems

    // Each group is one ill-formed kind. Hex escapes are split where a letter follows
    // ("\xE0" "a"), since C++ would read the letter into the escape.
    const char* const zeroWithBytesAfter[] = {"\x80", "\xBF", "\xC0\x80", "\xE0\x80\x80", "\xF0\x80\x80\x80",
                                              "\xE0 x", "\xC0 la", "\xF0y", "\xE0"
                                                                            "b"};
    const char* const overlongForms[] = {"\xC0\xAF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF", // "/"
                                         "\xC0\xAE", "\xE0\x80\xAE", "\xF0\x80\x80\xAE", // "."
                                         "\xC1\x81", "\xE0\x81\x81", "\xC1\xBF", "\xE0\x9F\xBF"};
    // These stay broken only through what follows: a continuation byte after "\xC3" or "\xE6\x97"
    // would complete the sequence.
    const char* const cutLeads[] = {"\xE6\x97", "\xF0\x9F\x8E", "\xC3", "\xE2\x82", "\xF4"};
    const char* const surrogates[] = {"\xED\xA0\x80", "\xED\xBF\xBF", "\xED\xA0\xBD\xED\xB8\x80"};
    const char* const aboveLargest[] = {"\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF7\xBF\xBF\xBF",
                                        "\xF8\x88\x80\x80\x80", "\xFC\x84\x80\x80\x80\x80"};
    const char* const feAndFf[] = {"\xFE", "\xFF", "\xFE\xFF", "\xFF\xFE"};
    const char* const latin1Words[] = {"caf\xE9", "voil\xE0", "\xC0 la maison", "na\xEFve", "M\xFCller", "\xA9 2024",
                                       "\xB5s", "\x80 20", "Se\xF1or"};
    // Shift-JIS ("tesuto", "a i", a trail byte that is "\"), EUC-JP ("a i"), half-width kana.
    const char* const japaneseWords[] = {"\x83\x65\x83\x58\x83\x67", "\x82\xA0\x82\xA2", "\x95\x5C", "\x83\x5C",
                                         "\xA4\xA2\xA4\xA4", "\x8E\xB1"};

    struct Kind
    {
        const char* const* pieces;
        int numPieces;
    };

    const Kind illFormedKinds[] = {
        {zeroWithBytesAfter, (int)std::size (zeroWithBytesAfter)},
        {overlongForms, (int)std::size (overlongForms)},
        {cutLeads, (int)std::size (cutLeads)},
        {surrogates, (int)std::size (surrogates)},
        {aboveLargest, (int)std::size (aboveLargest)},
        {feAndFf, (int)std::size (feAndFf)},
        {latin1Words, (int)std::size (latin1Words)},
        {japaneseWords, (int)std::size (japaneseWords)},
    };

    // No piece holds "/", "." or a zero byte, and each is made of whole sequences, so joining them
    // in any order stays UTF-8.
    const char* const validPieces[] = {"take", "Take 2", "interview", "mix", "-", " ", "_", "(1)", "\xC3\xA9",
                                       "\xC3\xA9t\xC3\xA9", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88", "\xF0\x9F\x8E\xB5",
                                       "\xE2\x82\xAC 12", "\xC3\x80 la maison", "na\xC3\xAFve"};

    /** The length of the well-formed sequence at i, 0 when none starts there. */
    size_t sequenceLengthAt (const std::string& bytes, size_t i)
    {
        const auto lead = (unsigned char)bytes[i];

        if (lead < 0x80)
            return 1;

        // C0 and C1 could only start overlong forms, F5 and up would pass U+10FFFF, and 80 to BF
        // cannot lead, so all of these get 0.
        const size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                             : lead >= 0xF0 && lead <= 0xF4   ? 4
                                                                                              : 0;
        if (length == 0 || i + length > bytes.size())
            return 0;

        for (size_t k = 1; k < length; ++k)
            if (((unsigned char)bytes[i + k] & 0xC0) != 0x80)
                return 0;

        // The second byte's range rules out overlong forms, surrogates and values above U+10FFFF.
        const auto second = (unsigned char)bytes[i + 1];
        // For example E0 80 AF, an overlong "/", has the right length and continuation bits but
        // fails here because 80 is below A0.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
            return 0;

        return length;
    }
} // namespace

bool isUtf8Name (const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size();)
    {
        const auto length = sequenceLengthAt (bytes, i);

        // A zero byte is well-formed ASCII to sequenceLengthAt, yet no file name can hold one, so
        // it is refused here. The length test also keeps the loop from standing still.
        if (length == 0 || bytes[i] == 0)
            return false;

        i += length;
    }

    return true;
}

NameMaker::NameMaker (Mutator& m)
    : mutator (m)
{
}

std::string NameMaker::illFormedPiece()
{
    // The kind is drawn before the piece, so a short table such as feAndFf comes up as often as a
    // long one.
    const auto& kind = illFormedKinds[mutator.below ((int)std::size (illFormedKinds))];
    return kind.pieces[mutator.below (kind.numPieces)];
}

std::string NameMaker::validPiece()
{
    return validPieces[mutator.below ((int)std::size (validPieces))];
}

std::string NameMaker::illFormed (const std::string& extension)
{
    std::string name;
    const int numBad = 1 + mutator.below (3);

    for (int i = 0; i < numBad; ++i)
    {
        if (mutator.below (2) == 0)
            name += validPiece();

        name += illFormedPiece();

        // A cut lead is cut by the ASCII after it, or by the end of the name.
        if (mutator.below (2) == 0)
            name += " ";
    }

    // Long names: valid text up to near the limit, the ill-formed pieces at its end or start.
    if (mutator.below (4) == 0)
    {
        // The extension's bytes are set aside first: with ".wav" the text is filled to 226 to 251
        // bytes, 230 to 255 in all. The subtraction is unsigned, so the extension must stay well
        // below 230 bytes.
        const auto target = (size_t)(230 + mutator.below (26)) - extension.size();
        std::string padding;

        // A piece that would overshoot is replaced by a single "x", so the text lands exactly on
        // the target without splitting a multi-byte letter.
        while (padding.size() + name.size() < target)
        {
            const auto piece = validPiece();
            padding += padding.size() + name.size() + piece.size() <= target ? piece : std::string ("x");
        }

        name = mutator.below (2) == 0 ? padding + name : name + padding;
    }

    if (name[0] == '.')
        name.insert (0, "x");

    const bool endsInCutLead = mutator.below (8) == 0;

    // The lead takes the extension's place, since an extension after it would mean that ASCII, not
    // the end of the name, cuts it.
    if (endsInCutLead)
        name += cutLeads[mutator.below ((int)std::size (cutLeads))];
    else
        name += extension;

    // Reached when a cut lead is longer than the extension it replaces: 255 bytes of text with an
    // empty extension plus a lead of three gives 258.
    if (name.size() > maxNameBytes)
        name.resize (maxNameBytes);

    // Cut to length, a long name may have lost its ill-formed end: one goes in front.
    if (isUtf8Name (name))
    {
        // Neighbouring pieces can also heal each other: "\xE6\x97" directly followed by "\x80" is
        // one well-formed letter. FF occurs nowhere in UTF-8, so in front it breaks the name
        // whatever follows.
        name.insert (0, "\xFF");
        name.resize (juce::jmin (name.size(), maxNameBytes));
    }

    return name;
}

std::string NameMaker::valid (const std::string& extension, size_t maxBytes)
{
    std::string name;
    const int numPieces = 1 + mutator.below (4);

    for (int i = 0; i < numPieces; ++i)
    {
        const auto piece = validPiece();

        // Stops at a whole piece instead of cutting bytes, which could split a letter and make the
        // name ill-formed.
        if (name.size() + piece.size() + extension.size() > maxBytes)
            break;

        name += piece;
    }

    // When not even the first piece fits, the name would be the bare extension, which starts with
    // a dot.
    if (name.empty() || name[0] == '.')
        name.insert (0, "t");

    return name + extension;
}

// Spreads the character's seven bits over two, three or four bytes: "/" (2F) becomes C0 AF, E0 80
// AF or F0 80 80 AF. The character must be ASCII; E9 would give C3 A9 in the two-byte case, which
// is well-formed.
std::string NameMaker::overlong (char c)
{
    const auto code = (unsigned char)c;

    switch (mutator.below (3))
    {
        case 0:
            return {(char)(0xC0 | (code >> 6)), (char)(0x80 | (code & 0x3F))};
        case 1:
            return {(char)0xE0, (char)(0x80 | (code >> 6)), (char)(0x80 | (code & 0x3F))};
        default:
            return {(char)0xF0, (char)0x80, (char)(0x80 | (code >> 6)), (char)(0x80 | (code & 0x3F))};
    }
}

std::string NameMaker::decodingTo (const std::string& text)
{
    std::string name;

    for (const char c : text)
    {
        // Bytes from 80 up are copied unchanged, so multi-byte letters in the text keep their
        // meaning.
        const bool mustHide = c == '/' || c == '.';
        name += mustHide || ((unsigned char)c < 0x80 && mutator.below (8) == 0) ? overlong (c) : std::string (1, c);
    }

    // A name cut to fit would decode to another text, so it is given up instead; callers must
    // expect an empty result.
    return name.size() <= maxNameBytes ? name : std::string();
}
} // namespace fuzz
