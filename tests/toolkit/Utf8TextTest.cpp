#include "toolkit/support/Utf8Text.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
struct Utf8Case
{
    const char* name;
    std::string bytes;
    bool wellFormed;
};

TEST (Utf8TextTest, PassesShortestFormsOnlyUpToTheFirstZeroOrTheEnd)
{
    using namespace std::string_literals;

    const Utf8Case cases[] = {
        {"empty", "", true},
        {"ASCII", "take_Compliant (2).wav", true},
        {"accents", "Caf\xc3\xa9 M\xc3\xbcller", true},
        {"Japanese", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", true},
        {"a four-byte code point", "\xf0\x9f\x8e\xb5", true},
        {"U+10FFFF, the last", "\xf4\x8f\xbf\xbf", true},
        {"damage after the zero is not read", "ok\0\xff\xc0"s, true},
        {"\"(\" in two bytes", "a\xc0\xa8", false},
        {"a zero in two bytes", "a\xc0\x80z", false},
        {"\"(\" in three bytes", "\xe0\x80\xa8", false},
        {"U+07FF in three bytes", "\xe0\x9f\xbf", false},
        {"\"(\" in four bytes", "\xf0\x80\x80\xa8", false},
        {"U+FFFF in four bytes", "\xf0\x8f\xbf\xbf", false},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false},
        {"a five-byte lead", "\xf8\x88\x80\x80\x80", false},
        {"a lone continuation byte", "a\x80", false},
        {"a sequence cut by the end", "a\xe6\x97", false},
        {"a sequence cut by a zero", "\xe6\x97\0\x9e"s, false},
        {"a sequence cut by ASCII", "\xe6"
                                    "a\x9e",
         false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (quorix::Utf8Text::isWellFormed (c.bytes.data(), c.bytes.size()), c.wellFormed) << c.name;

    // The byte count bounds the text: a sequence that runs past it is cut.
    EXPECT_TRUE (quorix::Utf8Text::isWellFormed ("ab\xe6\x97\xa5", 2));
    EXPECT_FALSE (quorix::Utf8Text::isWellFormed ("ab\xe6\x97\xa5", 4));
}
} // namespace
