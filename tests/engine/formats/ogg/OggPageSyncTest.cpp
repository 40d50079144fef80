// What begins at a place in an Ogg file, as every Ogg reader of the program sees it through
// libogg: a whole page whose checksum holds, a page the end of the bytes breaks off, or
// nothing (garbage, a checksum that fails). Each whole page stands beside its damaged twin.

#include "engine/formats/ogg/OggPageSync.h"
#include "support/OggPages.h"

#include <gtest/gtest.h>

#include <vector>

namespace ogg_page_sync
{
/** A page of the header type holding segments of these lengths (bytes of 0x5a), its
    checksum set. */
ogg_pages::Page makePage (int headerType, const std::vector<int>& segments)
{
    ogg_pages::Page page;
    juce::MemoryOutputStream bytes (page, false);
    const juce::uint8 header[] = {'O', 'g', 'g', 'S', 0, (juce::uint8)headerType, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, (juce::uint8)segments.size()};
    bytes.write (header, sizeof (header));

    for (const auto length : segments)
        bytes.writeByte ((char)length);

    for (const auto length : segments)
        bytes.writeRepeatedByte (0x5a, (size_t)length);

    bytes.flush();
    ogg_pages::updateChecksum (page);
    return page;
}

TEST (OggPageSync, TellsAWholePageACutOneAndNoneAtAPlace)
{
    using PageAt = OggPageSync::PageAt;

    const auto continued = makePage (ogg_pages::continued, {255, 10});
    const auto empty = makePage (ogg_pages::endOfStream, {});
    auto flipped = continued;
    ogg_pages::bytesOf (flipped)[ogg_pages::checksumField] ^= 0x01;
    auto flippedBody = continued;
    ogg_pages::bytesOf (flippedBody)[flippedBody.getSize() - 1] ^= 0x80;

    juce::MemoryBlock garbage;
    garbage.append ("OggT", 4);
    garbage.append (continued.getData(), continued.getSize());

    struct Case
    {
        const char* what;
        const juce::MemoryBlock& bytes;
        juce::int64 end; // how many of the bytes the reading may see
        PageAt expected;
        long headerBytes = 0, bodyBytes = 0;
    };

    const auto all = [] (const juce::MemoryBlock& bytes)
    { return (juce::int64)bytes.getSize(); };

    const Case cases[] = {
        {"a page continuing a packet", continued, all (continued), PageAt::whole, 29, 265},
        {"its checksum flipped", flipped, all (flipped), PageAt::none},
        {"a bit of its body flipped", flippedBody, all (flippedBody), PageAt::none},
        {"it broken off in its body", continued, all (continued) - 1, PageAt::cut},
        {"it broken off in its segment table", continued, 28, PageAt::cut},
        {"it broken off in its header", continued, 10, PageAt::cut},
        {"it broken off in its capture pattern", continued, 3, PageAt::cut},
        {"bytes before it", garbage, all (garbage), PageAt::none},
        {"the bytes before it cut short", garbage, 4, PageAt::none},
        {"an empty page", empty, all (empty), PageAt::whole, 27, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryInputStream stream (c.bytes, false);
        OggPageSync sync;
        ogg_page page;

        ASSERT_EQ (OggPageSync::pageAt (stream, 0, c.end, sync, page), c.expected);

        if (c.expected == PageAt::whole)
        {
            EXPECT_EQ (page.header_len, c.headerBytes);
            EXPECT_EQ (page.body_len, c.bodyBytes);
        }
    }
}

TEST (OggPageSync, FindsEachPageOfAFileFedInPiecesPassingOverDamage)
{
    const auto first = makePage (ogg_pages::beginOfStream, {30});
    auto damaged = makePage (0, {40});
    ogg_pages::bytesOf (damaged)[30] ^= 0xff;
    const auto last = makePage (ogg_pages::endOfStream, {50});

    juce::MemoryBlock file;
    for (const auto& page : {first, damaged, last})
        file.append (page.getData(), page.getSize());

    juce::MemoryInputStream stream (file, false);
    OggPageSync sync;
    std::vector<int> flags;
    ogg_page page;

    // Seven bytes at a time: pages are found across the pieces they arrive in.
    while (sync.feed (stream, 7) > 0)
        while (sync.next (page))
            flags.push_back ((int)page.header[ogg_pages::headerTypeField]);

    EXPECT_EQ (flags, (std::vector<int>{ogg_pages::beginOfStream, ogg_pages::endOfStream}));
}
} // namespace ogg_page_sync
