#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Where the audio of an Ogg Vorbis stream lies among the frames its packets decode to, as
    its granule positions say and libvorbisfile reads them: the first audio page's granule
    position fixes the first frame (an encoder's priming frames before it are left out), the
    last page's the end (the padding of the last packet is left out). When the first audio
    page is also the last, the frames beyond its granule position are left out at the end.

    The frames decoded are counted as every Vorbis decoder hands them out: none for the
    first audio packet, then half of each pair of neighbouring blocks.

    Thread: a plain value; read() reads on the calling thread. */
struct OggVorbisSpan
{
    juce::int64 startFrames = 0;  ///< decoded frames before the first frame of audio
    juce::int64 lengthFrames = 0; ///< frames of audio from there

    /** Reads the span of the first Vorbis stream in the Ogg stream: its headers and first
        audio page from the start, its last page from the end (pages with valid checksums
        only). Nothing when there is no such stream, its pages carry no granule positions
        that agree, or the file ends with a page of another stream (a chain of links, which
        is read as FFmpeg reads it). Leaves the stream's position anywhere. */
    static std::optional<OggVorbisSpan> read (juce::InputStream& stream);
};
