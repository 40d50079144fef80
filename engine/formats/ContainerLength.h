#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** What a file's container proves about its own length, read from the file's head (and its
    tail, for FLAC and Ogg) with the readers' own parsing: that the file is whole, that it
    promises more audio than it holds (a copy that stalled, a recorder that died), or nothing.
    Bytes after the audio (a tag, a missing pad byte) never make a file promise more, and
    every frame a reader accepts counts.

    Proven whole:
    - WAV, RF64, BW64: the RIFF size (RF64's ds64 size) is the bytes held after it (or one
      more: the pad byte an odd data chunk at the end lacks), and the data chunk fits
      inside them (ContainerLayout's chunk walk);
    - AIFF, AIFC: the FORM size is the bytes held after it, and the SSND chunk fits;
    - FLAC: STREAMINFO's total samples end with the last frame in the 256 KiB before the
      tags after its frames (TrailingTags: proved tags of any size; the frames before it
      give a fixed block's size), whose CRC-16 holds where the tags begin or zeros follow;
    - MP3: its Xing, Info or VBRI header counts exactly the bytes from its own frame up to the
      tags after its frames (TrailingTags), the stream found as its reader finds it, after the
      ID3v2 tags at its start (Mp3LengthHeader::find, reading as far as that search reads);
    - Ogg: the file ends with a whole page (libogg checks it) that ends its stream.
    Promises more than it holds:
    - WAV, RF64, BW64: the data chunk runs past the end, or the RIFF size runs past it by
      more than a missing pad byte;
    - AIFF, AIFC: the SSND chunk runs past the end, or the FORM size by more than a pad byte;
    - FLAC: a metadata block runs past the end, there is no frame, STREAMINFO's total samples
      are more than the frames hold, or the frame that would end them is cut (no CRC-16 of
      it holds anywhere);
    - MP3: an ID3v2 tag runs past the end, the file ends before the place of the first
      frame's Xing/Info/VBRI header, or that header counts more bytes than follow the tag
      and no frames (where it counts frames, the reader's count of them decides);
    - Ogg: its last whole page (before zeros) does not end its stream, or a page broken off
      by the end of the file follows it (what a writer that stopped leaves);
    - any of these cut inside its first 12 bytes (its first bytes begin such a container).
    Everything else proves nothing: sizes of 0 or 0xFFFFFFFF (a writer's placeholders) or
    sizes short of the file, a FLAC total of 0 or a last frame followed by bytes no tag
    explains, an MP3 without a header's byte count, an Ogg whose last page ending its stream is
    followed by zeros or bytes that are no page (tags), any other file.

    Thread: any; a plain function of the bytes. */
struct ContainerLength
{
    enum class Verdict
    {
        provenWhole,  ///< the container's sizes or end marks match the bytes held
        promisesMore, ///< the container declares more than the file holds
        provesNothing ///< the container cannot tell (see the class comment)
    };

    /** A verdict with the length the header gives, where it gives one. */
    struct Judgement
    {
        Verdict verdict = Verdict::provesNothing;
        juce::int64 promisedFrames = -1; ///< frames (per channel) the header gives; -1 when it gives none
        double sampleRate = 0.0;         ///< Hz of those frames; 0 when unknown

        /** The header's length in seconds; a negative value when it gives none. */
        double promisedSeconds() const noexcept { return promisedFrames >= 0 && sampleRate > 0.0 ? (double)promisedFrames / sampleRate : -1.0; }
    };

    /** Judges the file at the path's bytes. Opens it read-only with O_NONBLOCK (a FIFO never
        blocks) and reads a few kilobytes from its start (an MP3's, as far as the search for
        its stream reads), the footers and starts of the tags at its end, and up to 256 KiB
        before them (before the end, for Ogg).
        A file that cannot be opened, is not a regular file or shrank while read proves nothing. */
    static Judgement judge (const juce::File& file);

    /** The same for bytes already read: the file's first bytes (64 KiB, or past its ID3v2 tag
        and FLAC metadata where they are longer), its last bytes (ending at fileSize; tags
        count only where they lie whole in them) and its size in bytes. An MP3's stream is
        looked for in the bytes they hold. */
    static Judgement judge (const juce::MemoryBlock& head, const juce::MemoryBlock& tail, std::uint64_t fileSize);
};
