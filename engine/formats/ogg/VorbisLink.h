#pragma once

#include "engine/formats/ogg/OggVorbisSpan.h"

#include <juce_core/juce_core.h>
#include <ogg/ogg.h>
#include <vorbis/codec.h>

/** One link's Vorbis stream as its pages arrive: its headers, the frames its audio packets
    decode to up to its first audio page with a granule position, and the granule
    positions of its first and last audio pages.
    Thread: a plain value, used on one thread at a time. */
class VorbisLink
{
    static constexpr int numVorbisHeaders = 3;

public:
    explicit VorbisLink (int serialNumber)
        : serial (serialNumber)
    {
        vorbis_info_init (&info);
        vorbis_comment_init (&comment);
        ogg_stream_init (&packets, serial);
    }

    ~VorbisLink()
    {
        ogg_stream_clear (&packets);
        vorbis_comment_clear (&comment);
        vorbis_info_clear (&info);
    }

    int getSerial() const noexcept { return serial; }

    /** Takes the next page of the stream. @returns false for a stream that is not Vorbis. */
    bool take (ogg_page& page)
    {
        if (ended)
            return true; // pages after the end of the stream belong to no audio

        const bool audioPage = numHeaders == numVorbisHeaders;
        const auto granule = (juce::int64)ogg_page_granulepos (&page);
        ended = ogg_page_eos (&page) != 0;

        if (firstGranule < 0)
        {
            if (ogg_stream_pagein (&packets, &page) != 0 || !takePackets())
                return false;

            if (audioPage && granule != -1)
            {
                firstGranule = granule;
                firstPageIsLast = ended;
            }
        }

        if (audioPage && granule != -1)
            lastGranule = granule;

        return true;
    }

    /** Whether its first audio page with a granule position has come. */
    bool hasAudio() const noexcept { return firstGranule >= 0; }

    /** The granule position of the first frame a decoder starting at the link hands out:
        below 0 for an encoder's priming frames, above 0 for a stream that begins later (a
        cut live stream). Only meaningful once hasAudio(). */
    juce::int64 getFirstFrameGranule() const noexcept { return firstGranule - decodedFrames; }

    /** Whether that page also ended the stream. */
    bool firstAudioPageIsLast() const noexcept { return firstPageIsLast; }

    /** The link's span, with endGranule the granule position of its last page; nothing
        when the granule positions disagree. A link without audio pages holds no audio. */
    std::optional<OggVorbisSpan::Link> span (juce::int64 endGranule) const
    {
        if (!hasAudio())
            return OggVorbisSpan::Link{};

        const auto last = firstPageIsLast ? firstGranule : endGranule;

        if (last < firstGranule)
            return std::nullopt;

        const auto firstFrameGranule = getFirstFrameGranule();

        OggVorbisSpan::Link link;
        link.startFrames = firstPageIsLast ? 0 : juce::jmax ((juce::int64)0, -firstFrameGranule);
        link.lengthFrames = last - juce::jmax ((juce::int64)0, firstFrameGranule);
        return link;
    }

    /** The span as its own pages end it. */
    std::optional<OggVorbisSpan::Link> span() const { return span (lastGranule); }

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

    const int serial;
    vorbis_info info;
    vorbis_comment comment;
    ogg_stream_state packets;
    int numHeaders = 0;
    long lastBlock = -1;
    juce::int64 decodedFrames = 0; // frames decoded up to the end of the first audio page
    juce::int64 firstGranule = -1;
    juce::int64 lastGranule = -1;
    bool firstPageIsLast = false;
    bool ended = false;

    JUCE_DECLARE_NON_COPYABLE (VorbisLink)
};
