#include "engine/formats/ogg/OggVorbisSpan.h"

#include "engine/formats/ogg/OggPageSync.h"
#include "engine/formats/ogg/VorbisLink.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <limits>
#include <memory>

namespace
{
constexpr int oggReadBytes = 65536;

/** libogg's pages of one stream from its position on; a page whose checksum fails is
    passed over. */
class OggPageReader
{
public:
    explicit OggPageReader (juce::InputStream& streamToRead)
        : stream (streamToRead)
    {
    }

    /** The next whole page at or after the stream's position. @returns false at the end. */
    bool next (ogg_page& page)
    {
        while (!sync.next (page))
            if (sync.feed (stream, oggReadBytes) <= 0)
                return false;

        return true;
    }

private:
    juce::InputStream& stream;
    OggPageSync sync;
};

/** Reads the links of an Ogg stream page by page from its start. A link begins with the
    beginning-of-stream pages of its streams, before any other page; its Vorbis stream is
    the first of them. Only the link being read is kept whole. */
class LinkScanner
{
public:
    /** Reads pages from the start: every one, or up to the first link's first audio page.
        @returns false when a link's stream is not Vorbis or its granule positions
        disagree. */
    bool scan (juce::InputStream& stream, bool untilFirstAudio)
    {
        if (!stream.setPosition (0))
            return false;

        OggPageReader pages (stream);
        ogg_page page;
        bool linkHasOtherPages = false;

        while (pages.next (page))
        {
            const int serial = ogg_page_serialno (&page);

            if (ogg_page_bos (&page) == 0)
                linkHasOtherPages = true;
            else if (current == nullptr || linkHasOtherPages)
            {
                if (!finishLink())
                    return false;

                current = std::make_unique<VorbisLink> (serial);
                linkHasOtherPages = false;
            }

            if (current == nullptr || serial != current->getSerial())
                continue; // bytes before the first link, or another stream of the link

            if (!current->take (page))
                return false;

            if (untilFirstAudio && current->hasAudio())
                return true;
        }

        return untilFirstAudio || finishLink();
    }

    std::vector<OggVorbisSpan::Link> links; ///< the links read whole
    std::unique_ptr<VorbisLink> current;    ///< the link being read

private:
    bool finishLink()
    {
        if (current == nullptr)
            return true;

        const auto link = current->span();
        current.reset();

        if (!link.has_value())
            return false;

        links.push_back (*link);
        return true;
    }
};

/** The granule position of the last page of the stream serial, read backwards from the end
    in growing steps; -1 when there is none, or when the file's last page is another
    stream's. */
juce::int64 lastVorbisGranule (juce::InputStream& stream, int serial)
{
    const auto total = stream.getTotalLength();

    for (juce::int64 span = oggReadBytes;; span *= 4)
    {
        const auto start = juce::jmax ((juce::int64)0, total - span);

        if (!stream.setPosition (start))
            return -1;

        OggPageReader pages (stream);
        ogg_page page;
        juce::int64 granule = -1;
        bool endsWithOwnPage = false;

        while (pages.next (page))
        {
            endsWithOwnPage = ogg_page_serialno (&page) == serial;

            if (endsWithOwnPage && ogg_page_granulepos (&page) != -1)
                granule = ogg_page_granulepos (&page);
        }

        if (granule >= 0 || start == 0)
            return endsWithOwnPage ? granule : -1;
    }
}
} // namespace

juce::int64 OggVorbisSpan::getLengthFrames() const noexcept
{
    constexpr auto largest = std::numeric_limits<juce::int64>::max();
    juce::int64 total = 0;

    // A damaged granule position can claim any length: the sum stops at the largest.
    for (const auto& link : links)
        total = link.lengthFrames > largest - total ? largest : total + link.lengthFrames;

    return total;
}

std::optional<OggVorbisSpan> OggVorbisSpan::read (juce::InputStream& stream)
{
    LinkScanner first;

    if (!first.scan (stream, true) || first.current == nullptr || !first.current->hasAudio())
        return std::nullopt;

    // A file whose last page is its first stream's, after a first audio page that did not
    // end it, is one link: its end is read from the end of the file.
    if (!first.current->firstAudioPageIsLast())
    {
        if (const auto last = lastVorbisGranule (stream, first.current->getSerial()); last >= 0)
        {
            const auto link = first.current->span (last);
            return link.has_value() ? std::optional<OggVorbisSpan> (OggVorbisSpan{{*link}}) : std::nullopt;
        }
    }

    // A chain, or a file that ends with another stream's page: every page is read.
    LinkScanner all;

    if (!all.scan (stream, false) || all.links.empty())
        return std::nullopt;

    OggVorbisSpan span;
    span.links = std::move (all.links);
    return span;
}
