/*
 * Judges an Ogg file by its page layer alone, with libogg finding the pages and checking their
 * checksums. listPages turns the bytes into a list of pages with their offsets and flags, and
 * judgeOggPages walks that list once, tracking the streams of the current link and stopping at the
 * first damage. What follows the last page is sorted by afterTheLastPage. Only then is a cut file
 * told apart from one with a stream left open.
 */
#include "OggPageOracle.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace fuzz
{
namespace ogg_oracle
{
    struct ListedPage
    {
        size_t start = 0, end = 0;
        // A page whose checksum fails is counted here too, as libogg does not return it as a page.
        size_t skippedBefore = 0; ///< bytes libogg passed over before it
        juce::uint32 serial = 0;
        juce::int64 sequence = 0;
        bool begins = false, ends = false;
    };

    struct Listing
    {
        std::vector<ListedPage> pages;
        size_t lastEnd = 0; ///< where the bytes after the last page begin
    };

    Listing listPages (const juce::MemoryBlock& bytes)
    {
        Listing listing;
        ogg_sync_state sync;
        ogg_sync_init (&sync);

        // Handed to libogg in pieces of 4 kB, as a reader of a file would.
        const auto* data = static_cast<const char*> (bytes.getData());
        // parsed is the file offset of the next byte libogg has not yet dealt with; skipped counts
        // only the bytes passed over since the last page.
        size_t given = 0, parsed = 0, skipped = 0;

        while (given < bytes.getSize())
        {
            const auto piece = juce::jmin ((size_t)4096, bytes.getSize() - given);
            auto* buffer = ogg_sync_buffer (&sync, (long)piece);
            std::memcpy (buffer, data + given, piece);
            ogg_sync_wrote (&sync, (long)piece);
            given += piece;
            ogg_page page;

            // A positive result is a page's length, a negative one the number of bytes passed
            // over, and 0 asks for more data. All pages in the buffer are taken before the next
            // piece, because the page points into libogg's buffer.
            for (long n; (n = ogg_sync_pageseek (&sync, &page)) != 0;)
            {
                if (n < 0)
                {
                    skipped += (size_t)-n;
                    parsed += (size_t)-n;
                    continue;
                }

                ListedPage listed;
                listed.start = parsed;
                listed.end = parsed + (size_t)n;
                listed.skippedBefore = skipped;
                listed.serial = (juce::uint32)ogg_page_serialno (&page);
                // Cut to the field's 32 bits, then widened, so that a high number does not turn
                // negative and adding one does not wrap.
                listed.sequence = (juce::int64) (juce::uint32)ogg_page_pageno (&page);
                listed.begins = ogg_page_bos (&page) != 0;
                listed.ends = ogg_page_eos (&page) != 0;
                listing.pages.push_back (listed);
                parsed = listed.end;
                skipped = 0;
            }
        }

        ogg_sync_clear (&sync);
        listing.lastEnd = listing.pages.empty() ? 0 : listing.pages.back().end;
        return listing;
    }

    /** What the bytes after the last page are: 0 nothing (or zeros, or tags), 1 a page cut
        short, 2 anything else. */
    int afterTheLastPage (const juce::MemoryBlock& bytes, size_t from)
    {
        const auto* data = static_cast<const juce::uint8*> (bytes.getData());
        auto end = bytes.getSize();

        const auto stripTags = [&] (size_t e)
        {
            // An ID3v1 tag is the last 128 bytes of a file, so it goes first and uncovers an APE
            // tag before it.
            if (e - from >= 128 && std::memcmp (data + e - 128, "TAG", 3) == 0)
                e -= 128;

            if (e - from >= 32 && std::memcmp (data + e - 32, "APETAGEX", 8) == 0)
            {
                const auto le = [&] (size_t at)
                { return (size_t)data[at] | (size_t)data[at + 1] << 8 | (size_t)data[at + 2] << 16 | (size_t)data[at + 3] << 24; };
                // An APE footer's size counts the items and the footer but not the optional
                // header, which flag bit 31 announces. A size of 100 with that bit set removes 132
                // bytes.
                const auto size = le (e - 20) + ((le (e - 12) & 0x80000000u) != 0 ? 32 : 0);
                if (size <= e - from)
                    e -= size;
            }

            return e;
        };

        const auto stripZeros = [&] (size_t e)
        {
            while (e > from && data[e - 1] == 0)
                --e;
            return e;
        };

        // Tags are tried before zeros, since an ID3v1 tag may itself end in zeros and would no
        // longer be found at 128 bytes from the end. Zeros are dropped first only when no tag was
        // found.
        auto written = stripTags (end);
        if (written == end)
            written = stripTags (stripZeros (end));
        written = stripZeros (written);

        if (written == from)
            return 0;

        const auto held = written - from;

        // A tail shorter than four bytes is compared as far as it goes, so "Og" counts as the
        // start of a page.
        if (std::memcmp (data + from, "OggS", juce::jmin (held, (size_t)4)) != 0)
            return 2;

        // The fixed header is 27 bytes and its last byte counts the segments; the first test
        // guards the read in the second.
        if (held < 27 || held < 27 + (size_t)data[from + 26])
            return 1;

        // Two segments of 255 and 10 bytes make a page of 27 + 2 + 265 = 294 bytes; a tail of 200
        // is then a page cut short.
        size_t pageSize = 27 + data[from + 26];
        for (size_t i = 0; i < data[from + 26]; ++i)
            pageSize += data[from + 27 + i];

        return pageSize > held ? 1 : 2;
    }
} // namespace ogg_oracle

OggPageVerdict judgeOggPages (const juce::MemoryBlock& bytes)
{
    using namespace ogg_oracle;
    OggPageVerdict verdict;
    const auto listing = listPages (bytes);
    verdict.numPages = (int)listing.pages.size();

    if (listing.pages.empty())
        return verdict;

    const auto damaged = [&verdict] (const juce::String& why)
    {
        verdict.damaged = true;
        verdict.why = why;
        return verdict;
    };

    struct Expected
    {
        juce::int64 next;
        bool ended;
    };

    std::map<juce::uint32, Expected> link;
    std::vector<juce::uint32> earlier; // the serial numbers of the earlier links' streams
    // The streams of a link all begin before any of its other pages. A beginning page seen after
    // this turns true therefore opens a new link.
    bool linkPastItsStart = false;

    for (size_t i = 0; i < listing.pages.size(); ++i)
    {
        const auto& page = listing.pages[i];
        const auto where = " (page " + juce::String ((int)i) + " at byte " + juce::String ((juce::int64)page.start) + ")";

        // Bytes before the first page are let through.
        if (i > 0 && page.skippedBefore > 0)
            return damaged ("bytes between pages" + where);

        if (page.begins && linkPastItsStart)
        {
            for (const auto& [serial, expected] : link)
                if (!expected.ended)
                    return damaged ("a link ends before its stream " + juce::String ((juce::int64)serial) + where);

            // Kept because the map is about to be cleared, and a later link must not reuse these
            // serial numbers.
            for (const auto& entry : link)
                earlier.push_back (entry.first);

            link.clear();
            linkPastItsStart = false;
        }

        if (page.begins)
        {
            if (link.count (page.serial) != 0)
                return damaged ("a stream begins twice" + where);
            if (std::find (earlier.begin(), earlier.end(), page.serial) != earlier.end())
                return damaged ("a link takes an earlier link's serial number" + where);

            // The first page's number is taken as it is; only the steps from there must be one.
            link[page.serial] = {page.sequence + 1, page.ends};
            continue;
        }

        linkPastItsStart = true;
        const auto found = link.find (page.serial);

        // A late page of an earlier link's stream ends up here as well, as the map holds the
        // current link only.
        if (found == link.end())
            return damaged ("a stream never begun" + where);
        if (found->second.ended)
            return damaged ("a page after its stream's end" + where);
        if (found->second.next != page.sequence)
            return damaged ("sequence number " + juce::String (page.sequence) + ", not " + juce::String (found->second.next) + where);

        found->second = {page.sequence + 1, page.ends};
    }

    const auto after = afterTheLastPage (bytes, listing.lastEnd);

    if (after == 2)
        return damaged ("bytes after the last page");

    // Judged before the open streams below, because a file that stops early naturally leaves
    // streams without an end.
    if (after == 1 || !listing.pages.back().ends)
    {
        verdict.cut = true;
        verdict.why = after == 1 ? "a page cut short at the end" : "the last page does not end its stream";
        return verdict;
    }

    // Only the last link is left to check; earlier ones were checked when the next link began.
    for (const auto& [serial, expected] : link)
        if (!expected.ended)
            return damaged ("stream " + juce::String ((juce::int64)serial) + " never ends");

    return verdict;
}
} // namespace fuzz
