#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** Where the audio of an Ogg Vorbis file lies among the frames its packets decode to, as
    its granule positions say and libvorbisfile reads them (ov_pcm_total), link by link for
    a chained file: each link's audio follows the one before it.

    In each link the first audio page's granule position fixes the first frame (an
    encoder's priming frames before it are left out), the link's last page the end (the
    padding of its last packet is left out). When the first audio page is also the link's
    last, the frames beyond its granule position are left out at the end.

    A link's frames are counted as a Vorbis decoder that starts afresh at the link hands
    them out: none for its first audio packet, then half of each pair of neighbouring
    blocks.

    Thread: a plain value; read() reads on the calling thread. */
struct OggVorbisSpan
{
    /** One link of a chain (the whole stream of an unchained file). */
    struct Link
    {
        juce::int64 startFrames = 0;  ///< frames the link decodes to before its first frame of audio
        juce::int64 lengthFrames = 0; ///< frames of audio from there
    };

    std::vector<Link> links; ///< in the order of the file; never empty in a span read()

    /** The frames of audio of every link together (at most the largest int64). */
    juce::int64 getLengthFrames() const noexcept;

    /** Reads the span of the file's Vorbis stream (pages with valid checksums only): for a
        file of one link its headers and first audio page from the start and its last page
        from the end; for a chain (a link that ends before the file does, with another
        stream's or its own beginning of stream after it), every page. A link's Vorbis
        stream is the first stream it begins. Nothing when a link is no Vorbis stream, or
        its pages carry no granule positions that agree. Leaves the stream's position
        anywhere. */
    static std::optional<OggVorbisSpan> read (juce::InputStream& stream);
};
