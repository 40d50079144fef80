#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** What a file's container proves about its own length, read from the file's head (and its
    tail, for FLAC and Ogg): that the file is whole, that it promises more than it holds (a
    copy that stalled, a recorder that died), or nothing.

    Proven whole:
    - WAV, RF64, BW64: the RIFF size (RF64's ds64 size) is the bytes held after it, and the
      data chunk fits inside them;
    - AIFF, AIFC: the FORM size is the bytes held after it, and the SSND chunk fits;
    - FLAC: STREAMINFO's total samples end exactly with the file's last frame, whose CRC-16
      holds (the last frame header in the file's last 256 KiB says where the frames end);
    - MP3: its Xing/Info header counts exactly the bytes after the ID3v2 tag (an ID3v1 tag
      may follow them);
    - Ogg: the file ends with a whole page (its CRC holds) that carries the end-of-stream flag.
    Promises more than it holds:
    - WAV, RF64, BW64: the RIFF size or the data chunk runs past the end;
    - AIFF, AIFC: the FORM size or the SSND chunk runs past the end;
    - FLAC: a metadata block runs past the end, there is no frame, or STREAMINFO's total
      samples are more than the frames hold (or the last frame's CRC-16 fails);
    - MP3: an ID3v2 tag runs past the end, the first frame ends before the place of its
      Xing/Info header, or that header counts more bytes than follow the tag;
    - any of these cut inside its first 12 bytes (its first bytes begin such a container).
    Everything else proves nothing: sizes of 0 or 0xFFFFFFFF (a writer's placeholders) or
    sizes short of the file, a FLAC total of 0, an MP3 without a Xing/Info byte count, an
    Ogg whose last page is cut or not the end of its stream, any other file.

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
        blocks) and reads a few kilobytes from its start and up to 256 KiB from its end.
        A file that cannot be opened, is not a regular file or shrank while read proves nothing. */
    static Judgement judge (const juce::File& file);

    /** The same for bytes already read: the file's first bytes (64 KiB, or past its ID3v2 tag
        and FLAC metadata where they are longer), its last bytes (up to 256 KiB, ending at
        fileSize) and its size in bytes. */
    static Judgement judge (const juce::MemoryBlock& head, const juce::MemoryBlock& tail, std::uint64_t fileSize);
};
