#include "engine/files/OggVorbisSpan.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

namespace
{
constexpr int oggReadBytes = 65536;
constexpr int numVorbisHeaders = 3;

/** libogg's page reader over one stream; a page whose checksum fails is passed over. */
class OggPageReader
{
public:
    explicit OggPageReader (juce::InputStream& streamToRead)
        : stream (streamToRead)
    {
        ogg_sync_init (&sync);
    }

    ~OggPageReader() { ogg_sync_clear (&sync); }

    /** The next whole page at or after the stream's position. @returns false at the end. */
    bool next (ogg_page& page)
    {
        for (;;)
        {
            const int found = ogg_sync_pageout (&sync, &page);

            if (found == 1)
                return true;

            if (found < 0)
                continue; // bytes that were no page

            auto* buffer = ogg_sync_buffer (&sync, oggReadBytes);
            const int numRead = buffer != nullptr ? stream.read (buffer, oggReadBytes) : 0;

            if (numRead <= 0)
                return false;

            ogg_sync_wrote (&sync, numRead);
        }
    }

private:
    juce::InputStream& stream;
    ogg_sync_state sync;
};

/** The first Vorbis stream's identification and setup, and what its first audio page says. */
class FirstVorbisAudioPage
{
public:
    FirstVorbisAudioPage()
    {
        vorbis_info_init (&info);
        vorbis_comment_init (&comment);
    }

    ~FirstVorbisAudioPage()
    {
        if (serial.has_value())
            ogg_stream_clear (&packets);

        vorbis_comment_clear (&comment);
        vorbis_info_clear (&info);
    }

    /** Reads from the start up to the first audio page with a granule position.
        @returns false when there is none. */
    bool read (juce::InputStream& stream)
    {
        if (!stream.setPosition (0))
            return false;

        OggPageReader pages (stream);
        ogg_page page;

        while (pages.next (page))
        {
            if (!serial.has_value() && ogg_page_bos (&page) != 0)
            {
                serial = ogg_page_serialno (&page);
                ogg_stream_init (&packets, *serial);
            }

            if (!serial.has_value() || ogg_page_serialno (&page) != *serial)
                continue;

            const bool audioPage = numHeaders == numVorbisHeaders;

            if (ogg_stream_pagein (&packets, &page) != 0 || !takePackets())
                return false;

            if (audioPage && ogg_page_granulepos (&page) != -1)
            {
                granule = ogg_page_granulepos (&page);
                isLastPage = ogg_page_eos (&page) != 0;
                return true;
            }
        }

        return false;
    }

    /** The stream's serial number (any 32 bits); call only after read() succeeded. */
    int getSerial() const noexcept { return *serial; }

    juce::int64 granule = -1;      ///< the first audio page's granule position
    juce::int64 decodedFrames = 0; ///< frames decoded up to the end of its last packet
    bool isLastPage = false;

private:
    /** Takes the packets the last page completed: the headers, then the audio packets'
        block sizes (as libvorbisfile counts them). @returns false for a stream that is not
        Vorbis. */
    bool takePackets()
    {
        ogg_packet packet;

        for (int result; (result = ogg_stream_packetout (&packets, &packet)) != 0;)
        {
            if (result < 0)
                continue; // a hole in the data

            if (numHeaders < numVorbisHeaders)
            {
                if (vorbis_synthesis_headerin (&info, &comment, &packet) != 0)
                    return false;

                ++numHeaders;
                continue;
            }

            if (const long block = vorbis_packet_blocksize (&info, &packet); block >= 0)
            {
                if (lastBlock >= 0)
                    decodedFrames += (lastBlock + block) >> 2;

                lastBlock = block;
            }
        }

        return true;
    }

    vorbis_info info;
    vorbis_comment comment;
    ogg_stream_state packets;
    std::optional<int> serial;
    int numHeaders = 0;
    long lastBlock = -1;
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

std::optional<OggVorbisSpan> OggVorbisSpan::read (juce::InputStream& stream)
{
    FirstVorbisAudioPage first;

    if (!first.read (stream) || first.granule < 0)
        return std::nullopt;

    const auto last = first.isLastPage ? first.granule : lastVorbisGranule (stream, first.getSerial());

    if (last < first.granule)
        return std::nullopt;

    // The granule position of the first frame decoded: below 0 for an encoder's priming
    // frames, above 0 for a stream that begins later (a cut live stream).
    const auto firstFrameGranule = first.granule - first.decodedFrames;

    OggVorbisSpan span;
    span.startFrames = first.isLastPage ? 0 : juce::jmax ((juce::int64)0, -firstFrameGranule);
    span.lengthFrames = last - juce::jmax ((juce::int64)0, firstFrameGranule);
    return span;
}
