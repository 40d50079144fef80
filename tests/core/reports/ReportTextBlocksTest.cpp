/*
 * Pins the text that reports are built from, character for character: line endings, column
 * alignment, number formatting, the header, the profile block and the escaping of names. Most
 * tests run a table of inputs and expected strings through one function, and the failure message
 * names the row. The tests share only constant values and pure helpers, so they can run in any
 * order. Several layers meet in the profile block, where alignment, rounding and units show up
 * together in complete lines. Non-ASCII text is written as UTF-8 bytes and decoded with fromUTF8,
 * so the encoding of the source file does not matter.
 */
#include "core/reports/ReportTextBlocks.h"

#include "core/profiles/StandardProfiles.h"
#include "core/reports/ReportTextStream.h"
#include "core/support/ReportFixtures.h"

#include <gtest/gtest.h>

#include <limits>

using namespace ReportText;

namespace
{
juce::String spaces (int n)
{
    return juce::String::repeatedString (" ", n);
}

// An ASCII hyphen followed by the infinity sign U+221E, which is three bytes in UTF-8. It has to
// go through fromUTF8, because JUCE's plain char constructor expects ASCII.
const juce::String minusInfinity = juce::String::fromUTF8 ("-\xe2\x88\x9e");

/** before, the characters with the code points, after. */
juce::String withChars (const juce::String& before, std::initializer_list<juce::juce_wchar> codePoints, const juce::String& after)
{
    auto text = before;

    // Code points are given as numbers so that invisible and direction-changing characters can be
    // read in the source instead of disturbing it.
    for (const auto c : codePoints)
        text << juce::String::charToString (c);

    return text + after;
}
} // namespace

//==============================================================================
TEST (ReportTextStream, EndsEveryLineWithOneLineFeedAndDropsCarriageReturns)
{
    // A stream that was never written to yields no text at all, not a lone line feed.
    ReportTextStream empty;
    EXPECT_EQ (empty.toString(), "");

    ReportTextStream text;
    text.writeLine ("first\r\nsecond");
    // An empty string still ends its line, so this call is how an empty line gets into a report.
    text.writeLine ({});
    text.writeLine ("block\n"); // a block that ends with a line feed leaves an empty line
    text.writeLine (juce::String::fromUTF8 ("\xc2\xb1\xe2\x88\x9e"));

    // Traced: the carriage return of the first call is gone and its inner line feed stays, the
    // empty call adds one line feed, and "block\n" gains a second one. The two non-ASCII
    // characters come through whole.
    EXPECT_EQ (text.toString(), juce::String::fromUTF8 ("first\nsecond\n\nblock\n\n\xc2\xb1\xe2\x88\x9e\n"));
}

//==============================================================================
TEST (ReportTextBlocks, AlignsTextsInFieldsOfATable)
{
    struct AlignCase
    {
        // UTF-8 bytes, decoded only at the call below.
        const char* text;
        int width;
        TextAlignment alignment;
        // Spaces added after the filled field, so ("ab", 5, left, 2) gives 7 characters. They are
        // added even when the text already overflows its width, but not for centred text.
        int extraSpaces;
        juce::String expected;
    };

    // Centred fill is split by whole division: "Time" in 18 leaves 14, so 7 on each side; "abc" in
    // 6 leaves 3, so 1 left and 2 right. In the last row the plus-minus sign takes two bytes but
    // counts as one character, so a width of 4 leaves 2 spaces; counting bytes would leave 1. Its
    // literal is split because a hex escape would otherwise swallow the digit 1.
    const AlignCase cases[] = {
        {"Time", 18, TextAlignment::centred, 3, spaces (7) + "Time" + spaces (7)}, // extra spaces ignored
        {":", 3, TextAlignment::centred, 0, " : "},
        {"abc", 6, TextAlignment::centred, 0, " abc  "}, // odd fill: spare space right
        {"ab", 5, TextAlignment::left, 2, "ab" + spaces (3) + spaces (2)},
        {"ab", 5, TextAlignment::right, 1, spaces (3) + "ab" + spaces (1)},
        {"abcdef", 3, TextAlignment::left, 2, "abcdef  "}, // never shortened
        {"abcdef", 3, TextAlignment::right, 0, "abcdef"},
        {"abcdef", 3, TextAlignment::centred, 2, "abcdef"},
        {"\xc2\xb1"
         "1",
         4, TextAlignment::right, 0, spaces (2) + juce::String::fromUTF8 ("\xc2\xb1"
                                                                          "1")}, // code points
    };

    for (const auto& c : cases)
        EXPECT_EQ (alignText (juce::String::fromUTF8 (c.text), c.width, c.alignment, c.extraSpaces), c.expected)
            << "'" << c.text << "' in " << c.width;

    EXPECT_EQ (alignmentFromCode (0), TextAlignment::left);
    EXPECT_EQ (alignmentFromCode (2), TextAlignment::right);

    // Codes other than 0 and 2, negative ones included, fall back to centred instead of failing.
    for (const auto code : {1, 3, -1})
        EXPECT_EQ (alignmentFromCode (code), TextAlignment::centred) << code;
}

TEST (ReportTextBlocks, FormatsLevelsOfATable)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();

    struct LevelCase
    {
        // When false, the reference is subtracted first: -20.0 against -23.0 shows 3.0.
        bool absolute;
        float value;
        float reference;
        // Appended exactly as given, so the caller supplies the leading space.
        const char* unit;
        juce::String expected;
    };

    // The limit applies to the level after subtraction: -100 against 70 is -170, below -160, and
    // shows as minus infinity although -100 alone would be a number. The sign is decided after
    // rounding, so -0.04 loses its minus while -0.06 keeps it as -0.1. Halves go to the even digit
    // only when the float holds them exactly, as 0.25 and 0.75 do.
    const LevelCase cases[] = {
        {true, -23.0f, 0.0f, " LUFS", "-23.0 LUFS"},
        {false, -23.04f, -23.0f, " LU", "0.0 LU"},     // rounds to zero: no sign
        {true, -0.04f, 0.0f, " dBTP", "0.0 dBTP"},     // a peak just below full scale
        {true, -0.05f, 0.0f, " dBTP", "-0.1 dBTP"},    // the float lies below -0.05
        {true, -0.06f, 0.0f, " dBTP", "-0.1 dBTP"},    // rounds away from zero: keeps its minus
        {false, -20.0f, -23.0f, " LU", "3.0 LU"},      // no plus sign
        {true, -0.0f, 0.0f, " LU", "0.0 LU"},          // a negative zero is not negative
        {true, -160.0f, 0.0f, " dBTP", "-160.0 dBTP"}, // the limit itself is a number
        {true, -160.01f, 0.0f, " dBTP", minusInfinity + " dBTP"},
        {true, -inf, 0.0f, " dBTP", minusInfinity + " dBTP"},
        {true, std::numeric_limits<float>::quiet_NaN(), 0.0f, " dBTP", minusInfinity + " dBTP"},
        {false, -100.0f, 70.0f, " LU", minusInfinity + " LU"}, // relative below the limit
        {true, 0.25f, 0.0f, " LU", "0.2 LU"},                  // exact tie: to the even digit
        {true, 0.75f, 0.0f, " LU", "0.8 LU"},
        {true, -20.25f, 0.0f, " LUFS", "-20.2 LUFS"},
        {true, 0.35f, 0.0f, " LU", "0.3 LU"},         // the float lies below 0.35: no tie
        {true, -17.05f, 0.0f, " LUFS", "-17.0 LUFS"}, // the float lies above -17.05
        {true, 12345.67f, 0.0f, " LU", "12345.7 LU"}, // no digit grouping
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatLevel (c.absolute, c.value, c.reference, c.unit), c.expected)
            << c.value << " against " << c.reference;
}

TEST (ReportTextBlocks, FormatsFixedNumbersAndZeroPaddedIntegers)
{
    // Zero decimals does not mean rounding to a whole number; the -0.3 case below shows the
    // fraction surviving.
    EXPECT_EQ (formatFixed (48000.0, 0), "48000"); // general notation without decimals
    EXPECT_EQ (formatFixed (44100.0, 0), "44100");
    EXPECT_EQ (formatFixed (3.0, 6), "3.000000");
    EXPECT_EQ (formatFixed (-1.0, 2), "-1.00");
    EXPECT_EQ (formatFixed (0.125, 2), "0.12");  // exact tie to even
    EXPECT_EQ (formatFixed (-0.004, 2), "0.00"); // rounds to zero: no sign
    EXPECT_EQ (formatFixed (-0.0, 0), "0");
    EXPECT_EQ (formatFixed (-0.3, 0), "-0.3"); // general notation keeps the digits

    struct PadCase
    {
        juce::int64 value;
        // A minimum, not a limit: 1234 in a width of 3 keeps all four digits.
        int width;
        const char* expected;
    };

    const PadCase cases[] = {{7, 3, "007"}, {0, 2, "00"}, {61, 2, "61"}, {1234, 3, "1234"}};

    for (const auto& c : cases)
        EXPECT_EQ (zeroPadded (c.value, c.width), c.expected) << c.value;
}

TEST (ReportTextBlocks, ConvertsSamplesToWholeMilliseconds)
{
    struct MsCase
    {
        juce::int64 samples;
        double sampleRate;
        juce::int64 expected;
    };

    // The fraction is cut off, not rounded: 47999 samples at 48000 Hz are 999.98 ms and give 999.
    // The row with 2^40 samples has a result beyond 32 bits, so the calculation must stay in 64
    // bits; the cast comes before the shift because shifting a plain int that far is undefined.
    const MsCase cases[] = {
        {47999, 48000.0, 999}, // truncated
        {48000, 48000.0, 1000},
        {2939242, 48000.0, 61234},
        {1, 44100.0, 0},
        {(juce::int64)1 << 40, 48000.0, 22906492245},
        {100, 0.0, 0}, // no rate: nothing to divide by
    };

    for (const auto& c : cases)
        EXPECT_EQ (samplesToMilliseconds (c.samples, c.sampleRate), c.expected) << c.samples << " at " << c.sampleRate;
}

//==============================================================================
TEST (ReportTextBlocks, HeaderShowsVersionAndLocalTimeOnATwelveHourClock)
{
    // The header comes without its final line feed, which is added here to match the expected
    // text.
    EXPECT_EQ (createReportHeader (ReportFixtures::fixedTime()) + "\n", ReportFixtures::expectedHeader());

    struct TimeCase
    {
        int hours;
        const char* expected;
    };

    // Hours 0 and 12 both show as 12, told apart by am and pm. The hour has no leading zero, while
    // minutes and seconds keep two digits. In the call below, month 0 is January, since juce::Time
    // counts months from zero.
    const TimeCase cases[] = {{0, "5 Jan 2026 12:05:09am"}, {11, "5 Jan 2026 11:05:09am"}, {12, "5 Jan 2026 12:05:09pm"}, {13, "5 Jan 2026 1:05:09pm"}, {23, "5 Jan 2026 11:05:09pm"}};

    for (const auto& c : cases)
        EXPECT_EQ (formatCreationTime (juce::Time (2026, 0, 5, c.hours, 5, 9, 0, true)), c.expected) << c.hours;
}

TEST (ReportTextBlocks, ProfileBlockListsTheValuesActiveInTheMode)
{
    auto profile = StandardProfiles::createEbuR128v2011();
    // The two flags of setActive belong to the two modes. The first applies when
    // createProfileInformation gets true, the second when it gets false, so Max. Momentary and
    // Max. Loudness Range each appear in just one of the two blocks below.
    profile->getValue (ProcessingValueNames::maxMomentary)->setActive (false, true);
    profile->getValue (ProcessingValueNames::maxLoudnessRange)->setActive (true, false);

    // Precision depends on the row: the true peak and the tolerance after the plus-minus sign have
    // two decimals, the other levels one.
    EXPECT_EQ (createProfileInformation (*profile, true),
               ReportFixtures::linesOf ({"profile: EBU R128 (2011)",
                                         "",
                                         "      Integrated Loudness  :   -23.0 LUFS / \xc2\xb1"
                                         "1.00 LU",
                                         "      Max. True Peak       :   -1.00 dBTP",
                                         "      Max. Short-Term      :   -18.0 LUFS",
                                         "      Max. Loudness Range  :    10.0 LUFS"}));

    EXPECT_EQ (createProfileInformation (*profile, false),
               ReportFixtures::linesOf ({"profile: EBU R128 (2011)",
                                         "",
                                         "      Integrated Loudness  :   -23.0 LUFS / \xc2\xb1"
                                         "1.00 LU",
                                         "      Max. True Peak       :   -1.00 dBTP",
                                         "      Max. Momentary       :   -15.0 LUFS",
                                         "      Max. Short-Term      :   -18.0 LUFS"}));

    // Without any optional value only the name, the empty line and the target remain;
    // the target is listed even when it takes no part in the verdict.
    for (auto* value : profile->getValues())
        value->setActive (false, false);

    // Both flags are now off for each value, yet the target line with its tolerance is still
    // expected.
    EXPECT_EQ (createProfileInformation (*profile, true),
               ReportFixtures::linesOf ({"profile: EBU R128 (2011)",
                                         "",
                                         "      Integrated Loudness  :   -23.0 LUFS / \xc2\xb1"
                                         "1.00 LU"}));
}

TEST (ReportTextBlocks, LongProfileValuesPushTheLineInsteadOfBeingCut)
{
    ProcessingProfile profile ("Custom", false);
    // Units other than LUFS and LU show that the block prints the units stored in the value and
    // its tolerance, not fixed text.
    profile.addValue (std::make_unique<ProcessingValue> (
        ProcessingValueNames::integratedLoudness, "", ProcessingValue::Value (-123.45f, "LKFS", -140.0f, 1.0f),
        ProcessingValue::Value (0.5f, "dB", 0.0f, 10.0f)));
    profile.addValue (std::make_unique<ProcessingValue> (ProcessingValueNames::maxTruePeak, "",
                                                         ProcessingValue::Value (-1234.567f, "dBTP", -60.0f, 10.0f)));

    // Numbers are right-aligned in seven characters after one space. "-123.4" has six and still
    // fits; "-1234.57" has eight, so its unit starts one column further right and no digit is
    // lost.
    EXPECT_EQ (createProfileInformation (profile, true),
               ReportFixtures::linesOf ({"profile: Custom",
                                         "",
                                         // the float lies below -123.45
                                         "      Integrated Loudness  :  -123.4 LKFS / \xc2\xb1"
                                         "0.50 dB",
                                         "      Max. True Peak       : -1234.57 dBTP"}));
}

// A name may hold any character but "/" and the zero byte: none of them may start a line of
// its own in a report, show a line's text in another order, hide in it or pass for an
// escape, and every other character stays as it is.
TEST (ReportTextBlocks, EscapesControlCharactersSoThatANameCannotAddALine)
{
    struct Case
    {
        // Names the row in a failure message, since the text itself may hold characters that
        // cannot be seen.
        const char* what;
        juce::String text;
        juce::String expected;
    };

    // Serves as both input and expected output. Its code points lie right beside the escaped ones,
    // such as 0x061b and 0x061d around 0x061c, or 0x2065 between 0x2064 and 0x2066, so a range
    // widened by one fails here.
    const auto kept = withChars (juce::String::fromUTF8 ("\xd9\x85\xdb\x8c"), {0x061b, 0x061d, 0x200c, 0x200d, 0x2010, 0x2027, 0x202f, 0x205f, 0x2065, 0x206a, 0xfefe, 0xff01}, "");

    const Case cases[] = {
        {"plain", "take 1 (final).wav", "take 1 (final).wav"},
        {"non-ASCII stays, a backslash is doubled", juce::String::fromUTF8 ("caf\xc3\xa9\\x01 \xe9\x9f\xb3.wav"), juce::String::fromUTF8 ("caf\xc3\xa9\\\\x01 \xe9\x9f\xb3.wav")},
        {"a name holding the two characters of an escape", "take\\n\\\\.wav", "take\\\\n\\\\\\\\.wav"},
        {"line feed, carriage return, tab", "a\nFile is compliant\r\tb", "a\\nFile is compliant\\r\\tb"},
        {"other C0 controls and DEL", juce::String ("a") + juce::String::charToString (1) + juce::String::charToString (0x1b) + juce::String::charToString (0x1f) + juce::String::charToString (0x7f),
         "a\\x01\\x1B\\x1F\\x7F"},
        {"C1 controls and Unicode line ends", juce::String::charToString (0x85) + "x" + juce::String::charToString (0x9f) + juce::String::charToString (0x2028) + juce::String::charToString (0x2029),
         "\\u0085x\\u009F\\u2028\\u2029"},
        // A right-to-left override would show "tnailpmoc" as "compliant".
        {"bidirectional controls", withChars ("a", {0x061c, 0x200e, 0x200f, 0x202a, 0x202b, 0x202c, 0x202d, 0x202e, 0x2066, 0x2067, 0x2068, 0x2069}, "tnailpmoc"),
         "a\\u061C\\u200E\\u200F\\u202A\\u202B\\u202C\\u202D\\u202E\\u2066\\u2067\\u2068\\u2069tnailpmoc"},
        {"invisible characters", withChars ("x", {0x200b, 0x2060, 0x2061, 0x2062, 0x2063, 0x2064, 0xfeff}, "y"),
         "x\\u200B\\u2060\\u2061\\u2062\\u2063\\u2064\\uFEFFy"},
        // The joiners are part of ordinary spelling; the neighbours of the escaped ranges stay too.
        {"joiners and the neighbours of the escaped ranges stay", kept, kept},
    };

    for (const auto& c : cases)
        EXPECT_EQ (ReportText::escapeControlCharacters (c.text), c.expected) << c.what;
}
