#include "OggStructureDamage.h"

#include "EncodedLayouts.h"
#include "support/OggPages.h"

#include <limits>
#include <vector>

namespace fuzz
{
namespace ogg_damage
{
    using ogg_pages::Page;

    /** Streams of several layouts (stereo, 5.1, mono, other rates), a fifth of a second
        each in pages of 20 ms, so that damage to one page leaves others to decode; encoded
        once, given fixed serial numbers. They serve as the stream to damage and as links
        chained after it or multiplexed with it. */
    const std::vector<juce::MemoryBlock>& pagedStreams()
    {
        static const std::vector<juce::MemoryBlock> streams = []
        {
            auto encoded = encodeLayouts ({{2, 44100}, {6, 44100}, {1, 44100}, {1, 22050}, {2, 48000}}, 0.2,
                                          {"-c:a", "libvorbis", "-page_duration", "20000"}, ".ogg");
            for (auto& stream : encoded)
                stream = withFixedOggSerials (stream);
            return encoded;
        }();

        return streams;
    }

    /** The paged streams' layouts, a twentieth of a second each in one audio page (which
        also ends its stream, as FFmpeg writes a short file): the links of one page that a
        chain's granule arithmetic must handle, first or anywhere in it. */
    const std::vector<juce::MemoryBlock>& onePageStreams()
    {
        static const std::vector<juce::MemoryBlock> streams = []
        {
            auto encoded = encodeLayouts ({{2, 44100}, {6, 44100}, {1, 44100}, {1, 22050}, {2, 48000}}, 0.05,
                                          {"-c:a", "libvorbis"}, ".ogg");
            for (auto& stream : encoded)
                stream = withFixedOggSerials (stream);
            return encoded;
        }();

        return streams;
    }

    /** A chain as `cat` makes it of files of one layout: two or three links, each of many
        pages or of one, mostly under serial numbers of their own, now and then under the
        same one. Nothing when the streams could not be encoded. */
    std::vector<Page> catenatedChain (Mutator& mutator)
    {
        const auto& paged = pagedStreams();
        const auto& onePage = onePageStreams();

        if (paged.empty() || paged.size() != onePage.size())
            return {};

        const auto layout = (size_t)mutator.below ((int)paged.size());
        const int numLinks = 2 + mutator.below (2);
        const bool sameSerial = mutator.below (6) == 0;
        std::vector<Page> pages;

        for (int l = 0; l < numLinks; ++l)
        {
            const auto& link = mutator.below (2) == 0 ? onePage[layout] : paged[layout];
            for (auto& page : ogg_pages::withSerial (ogg_pages::split (link), sameSerial ? 1u : (juce::uint32) (1 + l)))
                pages.push_back (std::move (page));
        }

        return pages;
    }

    /** Granule positions that break length and time arithmetic. */
    juce::int64 extremeGranule (Mutator& mutator, juce::int64 current)
    {
        switch (mutator.below (10))
        {
            case 0:
                return 0;
            case 1:
                return -1; // "no packet ends on this page"
            case 2:
                return std::numeric_limits<juce::int64>::max();
            case 3:
                return std::numeric_limits<juce::int64>::min();
            case 4:
                return (juce::int64)10 * 3600 * 44100; // ten hours
            case 5:
                return (juce::int64)1 << 32;
            case 6: // running backwards (wrapping, as the 64-bit field does)
                return (juce::int64) ((juce::uint64)current - 1u - (juce::uint64)mutator.below (5000));
            case 7:
                return (juce::int64) ((juce::uint64)current + 1u + (juce::uint64)mutator.below (1 << 20));
            default:
                return ((juce::int64)mutator.below (1 << 30) << 20) | mutator.below (1 << 20);
        }
    }

    /** The pages of one of the paged streams, or of the seed. */
    std::vector<Page> pagesOfAStream (Mutator& mutator, const juce::MemoryBlock& seed)
    {
        const auto& streams = pagedStreams();
        const int choice = mutator.below ((int)streams.size() + 1);
        return ogg_pages::split (choice < (int)streams.size() ? streams[(size_t)choice] : seed);
    }

    /** The offset in the page of its body (after the segment table). */
    size_t bodyOffset (const Page& page)
    {
        return ogg_pages::segmentTableField + ogg_pages::bytesOf (page)[ogg_pages::segmentCountField];
    }

    /** Changes one field of the Vorbis identification header (the body of a stream's first
        page): version, channels, rate, bit rates, block sizes or framing bit. */
    void damageIdentificationHeader (Page& page, Mutator& mutator)
    {
        const auto body = bodyOffset (page);
        if (page.getSize() < body + 30 || ogg_pages::bytesOf (page)[body] != 1)
            return;

        auto* packet = ogg_pages::bytesOf (page) + body;

        switch (mutator.below (6))
        {
            case 0:
                packet[11] = (juce::uint8) (mutator.below (2) == 0 ? mutator.below (256) : 0); // channels
                break;
            case 1:
                ogg_pages::writeField (page, (int)body + 12, 4, mutator.below (2) == 0 ? 0u : (juce::uint64)mutator.below (1 << 30) * 4); // rate
                break;
            case 2:
                packet[28] = (juce::uint8)mutator.below (256); // the two block sizes
                break;
            case 3:
                ogg_pages::writeField (page, (int)body + 7, 4, (juce::uint64)mutator.below (3)); // version
                break;
            case 4:
                packet[29] ^= 1; // framing bit
                break;
            default:
                ogg_pages::writeField (page, (int)body + 16 + 4 * mutator.below (3), 4, 0xFFFFFFFFu); // bit rates
                break;
        }
    }

    /** Sets one byte of the comment or setup header (a page holding "\x05vorbis" or
        "\x03vorbis") to 0xFF, 0 or a random value. */
    void damageHeaderPacket (std::vector<Page>& pages, Mutator& mutator)
    {
        std::vector<std::pair<size_t, size_t>> found; // page, offset of the packet

        for (size_t p = 0; p < juce::jmin (pages.size(), (size_t)4); ++p)
        {
            const auto* data = ogg_pages::bytesOf (pages[p]);
            for (size_t i = bodyOffset (pages[p]); i + 7 <= pages[p].getSize(); ++i)
                if ((data[i] == 3 || data[i] == 5) && std::memcmp (data + i + 1, "vorbis", 6) == 0)
                    found.emplace_back (p, i);
        }

        if (found.empty())
            return;

        const auto [p, start] = found[(size_t)mutator.below ((int)found.size())];
        auto& page = pages[p];
        const auto offset = start + 7 + (size_t)mutator.below ((int)(page.getSize() - start - 7) + 1);

        if (offset < page.getSize())
        {
            const int kind = mutator.below (3);
            ogg_pages::bytesOf (page)[offset] = (juce::uint8) (kind == 0 ? 0xFF : kind == 1 ? 0
                                                                                            : mutator.below (256));
        }
    }

    /** Changes a lacing value of the segment table: with the body made to match (a packet
        boundary moved), or without (the page's length now lies). */
    void damageSegmentTable (Page& page, Mutator& mutator)
    {
        const int numSegments = ogg_pages::bytesOf (page)[ogg_pages::segmentCountField];

        if (numSegments == 0)
        {
            ogg_pages::bytesOf (page)[ogg_pages::segmentCountField] = (juce::uint8)mutator.below (256);
            return;
        }

        const auto index = (size_t)ogg_pages::segmentTableField + (size_t)mutator.below (numSegments);
        const int before = ogg_pages::bytesOf (page)[index];
        const int after = mutator.below (3) == 0 ? 255 : mutator.below (3) == 0 ? 0
                                                                                : mutator.below (256);
        ogg_pages::bytesOf (page)[index] = (juce::uint8)after;

        if (mutator.below (2) == 0)
            return; // the table no longer matches the body

        // Keep the page's length consistent: the segment's bytes grow or shrink.
        size_t segmentStart = bodyOffset (page);
        for (auto i = (size_t)ogg_pages::segmentTableField; i < index; ++i)
            segmentStart += ogg_pages::bytesOf (page)[i];

        if (segmentStart + (size_t)before > page.getSize())
            return;

        if (after < before)
        {
            page.removeSection (segmentStart + (size_t)after, (size_t)(before - after));
        }
        else
        {
            juce::MemoryBlock extra ((size_t)(after - before));
            for (size_t i = 0; i < extra.getSize(); ++i)
                extra[(int)i] = (char)mutator.below (256);
            page.insert (extra.getData(), extra.getSize(), segmentStart + (size_t)before);
        }
    }

    /** A page to damage: mostly one holding audio (the headers' pages carry granule
        position 0), so that most damage reaches the decoding of audio, not its set-up. */
    size_t pickPage (const std::vector<Page>& pages, Mutator& mutator)
    {
        std::vector<size_t> audioPages;
        for (size_t i = 0; i < pages.size(); ++i)
            if (ogg_pages::granuleOf (pages[i]) != 0)
                audioPages.push_back (i);

        if (audioPages.empty() || mutator.below (4) == 0)
            return (size_t)mutator.below ((int)pages.size());

        return audioPages[(size_t)mutator.below ((int)audioPages.size())];
    }

    void damagePage (std::vector<Page>& pages, Mutator& mutator)
    {
        const auto index = pickPage (pages, mutator);
        auto& page = pages[index];
        const auto previousGranule = index > 0 ? ogg_pages::granuleOf (pages[index - 1]) : 0;

        switch (mutator.below (12))
        {
            case 0:
            {
                // Header type: a begin or end of stream where none is, a continuation flag.
                auto& type = ogg_pages::bytesOf (page)[ogg_pages::headerTypeField];
                type = (juce::uint8) (mutator.below (4) == 0 ? mutator.below (256) : type ^ (1 << mutator.below (3)));
                break;
            }
            case 1:
            case 2:
                ogg_pages::writeField (page, ogg_pages::granuleField, 8, (juce::uint64)extremeGranule (mutator, previousGranule));
                break;
            case 3:
            {
                // A serial of another stream, or of none: a new stream starts mid-file.
                const juce::uint32 serials[] = {0u, 1u, 2u, 3u, 0xFFFFFFFFu, (juce::uint32)mutator.below (1 << 30)};
                ogg_pages::writeField (page, ogg_pages::serialField, 4, serials[mutator.below ((int)std::size (serials))]);
                break;
            }
            case 4:
            {
                const auto sequence = ogg_pages::readField (page, ogg_pages::sequenceField, 4);
                const juce::uint64 values[] = {0u, sequence + 1, sequence - 1, sequence + 1000, 0xFFFFFFFFu};
                ogg_pages::writeField (page, ogg_pages::sequenceField, 4, values[mutator.below ((int)std::size (values))]);
                break;
            }
            case 5:
            case 6:
                damageSegmentTable (page, mutator);
                break;
            case 7:
                pages.erase (pages.begin() + (std::ptrdiff_t)index);
                break;
            case 8:
                pages.insert (pages.begin() + (std::ptrdiff_t)mutator.below ((int)pages.size() + 1), page);
                break;
            case 9:
                std::swap (page, pages[(size_t)mutator.below ((int)pages.size())]);
                break;
            case 10:
                damageIdentificationHeader (page, mutator);
                break;
            default:
            {
                // Bytes of the body: an audio packet that decodes to nonsense.
                const auto body = bodyOffset (page);
                if (page.getSize() > body)
                {
                    const auto numBytes = 1 + mutator.below (8);
                    for (int i = 0; i < numBytes; ++i)
                        page[(int)(body + (size_t)mutator.below ((int)(page.getSize() - body)))] = (char)mutator.below (256);
                }
                break;
            }
        }
    }
} // namespace ogg_damage

juce::MemoryBlock withFixedOggSerials (const juce::MemoryBlock& oggFile)
{
    auto pages = ogg_pages::split (oggFile);
    return pages.empty() ? oggFile : ogg_pages::join (ogg_pages::withSerial (std::move (pages), 1));
}

juce::MemoryBlock damageOggStructure (const juce::MemoryBlock& seed, Mutator& mutator)
{
    using namespace ogg_damage;

    // The seed itself, or one of the longer streams of many small pages.
    auto pages = ogg_pages::withSerial (mutator.below (3) == 0 ? ogg_pages::split (seed) : pagesOfAStream (mutator, seed), 1);

    if (pages.empty())
        return mutator.mutateBytes (seed);

    // The streams: one, a chain of links (of other layouts, now and then under the same
    // serial), a chain of one layout as `cat` makes it, or two multiplexed. A chain of one
    // layout is now and then left undamaged, so that it is read through to its end.
    bool leftWhole = false;

    switch (mutator.below (10))
    {
        case 8:
        case 9:
            if (auto chained = catenatedChain (mutator); !chained.empty())
            {
                pages = std::move (chained);
                leftWhole = mutator.below (4) == 0;
            }
            break;
        case 0:
        case 1:
        {
            const int numLinks = 1 + mutator.below (2);
            for (int l = 0; l < numLinks; ++l)
            {
                const auto serial = mutator.below (4) == 0 ? 1u : (juce::uint32) (2 + l);
                for (auto& page : ogg_pages::withSerial (pagesOfAStream (mutator, seed), serial))
                    pages.push_back (std::move (page));
            }
            break;
        }
        case 2:
        {
            const auto other = ogg_pages::join (pagesOfAStream (mutator, seed));
            const auto self = ogg_pages::join (pages);
            pages = ogg_pages::split (mutator.below (2) == 0 ? ogg_pages::multiplex (self, other) : ogg_pages::multiplex (other, self));
            break;
        }
        default:
            break;
    }

    const int numDamages = leftWhole ? 0 : 1 + mutator.below (3);
    for (int i = 0; i < numDamages && !pages.empty(); ++i)
    {
        // Most damage goes to the audio; a damaged set-up mostly ends as a refusal.
        if (mutator.below (12) == 0)
            damageHeaderPacket (pages, mutator);
        else
            damagePage (pages, mutator);
    }

    // Valid checksums, so that the damage reaches past the page layer; now and then one
    // page keeps a stale one.
    for (auto& page : pages)
        if (page.getSize() >= (size_t)ogg_pages::segmentTableField)
            ogg_pages::updateChecksum (page);

    if (!pages.empty() && mutator.below (10) == 0)
        ogg_pages::bytesOf (pages[(size_t)mutator.below ((int)pages.size())])[ogg_pages::checksumField] ^= 0x5A;

    auto bytes = ogg_pages::join (pages);

    // Sometimes a cut or raw byte damage on top, as a broken copy would add.
    if (mutator.below (10) == 0)
        bytes = mutator.mutateBytes (bytes);

    return bytes;
}
} // namespace fuzz
