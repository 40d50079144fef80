// A FLAC frame header parses only as a whole: the sync code, every code of block size,
// rate, channels and sample size, the UTF-8 coded number and a CRC-8 that holds. Each
// valid header stands beside its damaged twin (a reserved value, a broken number, a CRC
// off by one, bytes cut short), which parses to nothing.

#include "engine/formats/flac/FlacFrameHeader.h"
#include "support/OptionalCases.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace flac_frame_header_test
{
using Bytes = std::vector<juce::uint8>;

/** The tests' own CRC-8 (polynomial 0x07, initial value 0), apart from the parser's. */
juce::uint8 crc8 (const Bytes& bytes)
{
    unsigned int crc = 0;
    for (auto byte : bytes)
        for (int bit = 7; bit >= 0; --bit)
        {
            const bool top = ((crc >> 7) ^ (byte >> bit)) & 1;
            crc = ((crc << 1) & 0xff) ^ (top ? 0x07u : 0u);
        }
    return (juce::uint8)crc;
}

/** A number in FLAC's UTF-8 form: one byte below 0x80, else a lead of n ones and n - 1
    continuation bytes of 6 bits each (up to 7 bytes, 36 bits). */
Bytes utf8Number (juce::uint64 number)
{
    if (number < 0x80)
        return {(juce::uint8)number};

    int count = 2;
    while (count < 7 && number >= ((juce::uint64)1 << (5 * count + 1)))
        ++count;

    Bytes bytes ((size_t)count);
    for (int i = count - 1; i > 0; --i, number >>= 6)
        bytes[(size_t)i] = (juce::uint8) (0x80 | (number & 0x3f));

    const auto lead = (juce::uint8) (0xff << (8 - count));
    bytes[0] = (juce::uint8) (lead | (count < 7 ? number : 0));
    return bytes;
}

/** The fields of a header as the bytes hold them. */
struct Fields
{
    int blockCode = 12; // 4096
    int rateCode = 9;   // 44.1 kHz
    int channelCode = 1;
    int sampleSizeCode = 4; // 16 bits
    bool variable = false;
    juce::uint64 number = 0;
    Bytes blockExtra{};
    Bytes rateExtra{};
};

/** The header's bytes with its CRC-8 after them. */
Bytes headerOf (const Fields& f)
{
    Bytes bytes{0xff, (juce::uint8) (0xf8 | (f.variable ? 1 : 0)), (juce::uint8) (f.blockCode << 4 | f.rateCode),
                (juce::uint8) (f.channelCode << 4 | f.sampleSizeCode << 1)};
    for (const auto& part : {utf8Number (f.number), f.blockExtra, f.rateExtra})
        bytes.insert (bytes.end(), part.begin(), part.end());
    bytes.push_back (crc8 (bytes));
    return bytes;
}

/** The header of the default fields with one field set to value. */
template <typename Field, typename Value>
Bytes headerWith (Field Fields::*field, Value value)
{
    Fields f;
    f.*field = (Field)value;
    return headerOf (f);
}

/** The header with the CRC-8 made to fit again after change has altered its bytes. */
template <typename Change>
Bytes changed (const Fields& f, Change change)
{
    auto bytes = headerOf (f);
    bytes.pop_back();
    change (bytes);
    bytes.push_back (crc8 (bytes));
    return bytes;
}

TEST (FlacFrameHeader, TheTestsCrc8IsFlacs)
{
    // CRC-8 with polynomial 0x07 and no reflection gives 0xF4 over "123456789".
    const Bytes check{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ (crc8 (check), 0xf4);
}

TEST (FlacFrameHeader, EachFieldParsesBesideItsDamagedTwin)
{
    struct Expected
    {
        juce::int64 blockFrames;
        juce::uint64 number;
        int channelCode;
        int sampleSizeCode;
    };

    struct Case
    {
        const char* name;
        Bytes bytes;
        std::optional<Expected> expected; // nothing: no header
    };

    auto fields = [] (auto change)
    {
        Fields f;
        change (f);
        return f;
    };

    const Case cases[] = {
        {"a plain header", headerOf ({}), Expected{4096, 0, 1, 4}},
        {"reserved bit after the sync code", changed ({}, [] (Bytes& b)
                                                      { b[1] |= 0x02; }),
         std::nullopt},
        {"sync code broken", changed ({}, [] (Bytes& b)
                                      { b[1] = 0xe8; }),
         std::nullopt},
        {"CRC-8 off by one", [&]
         {
             auto b = headerOf ({});
             b.back() ^= 1;
             return b;
         }(),
         std::nullopt},
        {"a field flipped under its CRC", [&]
         {
             auto b = headerOf ({});
             b[3] ^= 0x10;
             return b;
         }(),
         std::nullopt},

        // Block sizes: the codes of fixed sizes, and 8 or 16 bits of size - 1 after the number.
        {"block code 1: 192", headerWith (&Fields::blockCode, 1), Expected{192, 0, 1, 4}},
        {"block code 2: 576", headerWith (&Fields::blockCode, 2), Expected{576, 0, 1, 4}},
        {"block code 5: 4608", headerWith (&Fields::blockCode, 5), Expected{4608, 0, 1, 4}},
        {"block code 8: 256", headerWith (&Fields::blockCode, 8), Expected{256, 0, 1, 4}},
        {"block code 15: 32768", headerWith (&Fields::blockCode, 15), Expected{32768, 0, 1, 4}},
        {"block code 6: a byte", headerOf (fields ([] (Fields& f)
                                                   { f.blockCode = 6, f.blockExtra = {99}; })),
         Expected{100, 0, 1, 4}},
        {"block code 7: a word", headerOf (fields ([] (Fields& f)
                                                   { f.blockCode = 7, f.blockExtra = {0xff, 0xff}; })),
         Expected{65536, 0, 1, 4}},
        {"block code 0 (reserved)", headerWith (&Fields::blockCode, 0), std::nullopt},

        // Rates: codes 12 to 14 carry a byte or a word after the block size.
        {"rate code 0: the stream's", headerWith (&Fields::rateCode, 0), Expected{4096, 0, 1, 4}},
        {"rate code 12: kHz in a byte", headerOf (fields ([] (Fields& f)
                                                          { f.rateCode = 12, f.rateExtra = {96}; })),
         Expected{4096, 0, 1, 4}},
        {"rate code 14 and block code 7: their bytes in order", headerOf (fields ([] (Fields& f)
                                                                                  { f.rateCode = 14, f.rateExtra = {0x11, 0x94}, f.blockCode = 7, f.blockExtra = {0x01, 0x00}; })),
         Expected{257, 0, 1, 4}},
        {"rate code 13 without its word", headerWith (&Fields::rateCode, 13), std::nullopt},
        {"rate code 15 (invalid)", headerWith (&Fields::rateCode, 15), std::nullopt},

        // Channels: 0 to 7 independent, 8 to 10 the stereo decorrelations, 11 to 15 reserved.
        {"channel code 0: mono", headerWith (&Fields::channelCode, 0), Expected{4096, 0, 0, 4}},
        {"channel code 7: eight channels", headerWith (&Fields::channelCode, 7), Expected{4096, 0, 7, 4}},
        {"channel code 10: mid/side", headerWith (&Fields::channelCode, 10), Expected{4096, 0, 10, 4}},
        {"channel code 11 (reserved)", headerWith (&Fields::channelCode, 11), std::nullopt},
        {"channel code 15 (reserved)", headerWith (&Fields::channelCode, 15), std::nullopt},

        // Sample sizes: 3 is reserved, 7 is 32 bits.
        {"sample size code 0: the stream's", headerWith (&Fields::sampleSizeCode, 0), Expected{4096, 0, 1, 0}},
        {"sample size code 7: 32 bits", headerWith (&Fields::sampleSizeCode, 7), Expected{4096, 0, 1, 7}},
        {"sample size code 3 (reserved)", headerWith (&Fields::sampleSizeCode, 3), std::nullopt},
        {"reserved bit after the sample size", changed ({}, [] (Bytes& b)
                                                        { b[3] |= 1; }),
         std::nullopt},

        // The coded number: one to seven bytes; a lead of one 1 or eight, or a byte that is
        // no continuation, is no number.
        {"number 127 in a byte", headerWith (&Fields::number, 127), Expected{4096, 127, 1, 4}},
        {"number 128 in two bytes", headerWith (&Fields::number, 128), Expected{4096, 128, 1, 4}},
        {"number 2^31 - 1 in six bytes", headerWith (&Fields::number, 0x7fffffff), Expected{4096, 0x7fffffff, 1, 4}},
        {"sample number of 36 bits in seven bytes", headerOf (fields ([] (Fields& f)
                                                                      { f.variable = true, f.number = 0xfffffffffull; })),
         Expected{4096, 0xfffffffffull, 1, 4}},
        {"a continuation byte as the lead", changed ({}, [] (Bytes& b)
                                                     { b[4] = 0x80; }),
         std::nullopt},
        {"a lead of eight ones", changed ({}, [] (Bytes& b)
                                          { b[4] = 0xff, b.insert (b.end(), 7, 0x80); }),
         std::nullopt},
        {"a continuation byte missing", changed (fields ([] (Fields& f)
                                                         { f.number = 128; }),
                                                 [] (Bytes& b)
                                                 { b[5] = 0x40; }),
         std::nullopt},
    };

    const auto parse = [] (const Case& c)
    { return FlacFrameHeader::parse (c.bytes.data(), (juce::int64)c.bytes.size()); };

    optional_cases::checkEachCase (cases, parse, [] (const Case& c, const FlacFrameHeader& header)
                                   {
                                       EXPECT_EQ (header.blockFrames, c.expected->blockFrames);
                                       EXPECT_EQ (header.number, c.expected->number);
                                       EXPECT_EQ (header.channelCode, c.expected->channelCode);
                                       EXPECT_EQ (header.sampleSizeCode, c.expected->sampleSizeCode);
                                       EXPECT_EQ (header.numBytes, (int)c.bytes.size());

                                       // Every header cut short of its CRC-8 is no header.
                                       for (auto available = (juce::int64)c.bytes.size() - 1; available >= 0; --available)
                                           EXPECT_FALSE (FlacFrameHeader::parse (c.bytes.data(), available).has_value()) << available << " bytes"; });
}

TEST (FlacFrameHeader, TheBlockingBitSaysWhatTheNumberCounts)
{
    Fields byNumber, byFirstSample;
    byNumber.number = 3;
    byFirstSample.variable = true;
    byFirstSample.number = 3 * 4096;
    const auto fixed = headerOf (byNumber);
    const auto variable = headerOf (byFirstSample);

    const auto byFrame = FlacFrameHeader::parse (fixed.data(), (juce::int64)fixed.size());
    const auto bySample = FlacFrameHeader::parse (variable.data(), (juce::int64)variable.size());
    ASSERT_TRUE (byFrame && bySample);

    EXPECT_FALSE (byFrame->variableBlockSize);
    EXPECT_TRUE (bySample->variableBlockSize);
    EXPECT_EQ (byFrame->firstSample (4096), 3u * 4096);
    EXPECT_EQ (bySample->firstSample (4096), 3u * 4096);
    EXPECT_EQ (bySample->firstSample (1152), 3u * 4096);
}

TEST (FlacFrameHeader, Crc16IsFlacsAndContinuesAcrossParts)
{
    // CRC-16 with polynomial 0x8005, initial value 0 and no reflection gives 0xFEE8 over
    // "123456789".
    const juce::uint8 check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ (FlacFrameHeader::crc16 (check, 9), 0xfee8);
    EXPECT_EQ (FlacFrameHeader::crc16 (check + 4, 5, FlacFrameHeader::crc16 (check, 4)), 0xfee8);
    EXPECT_NE (FlacFrameHeader::crc16 (check, 8), 0xfee8);
}
} // namespace flac_frame_header_test
