#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/** Whether a file's container says it holds more than the file does: a copy that stalled or
    a recorder that died. Read from the file's head (and, for FLAC, its tail):
    - WAV, RF64, BW64: the RIFF size (RF64's ds64 size) or the data chunk runs past the end;
    - AIFF, AIFC: the FORM size or the SSND chunk runs past the end;
    - FLAC: a metadata block runs past the end, or STREAMINFO's total samples are more than
      the frames hold (the last frame header in the file's last 256 KiB says where they end,
      and the last frame's CRC-16 whether it is whole);
    - MP3: an ID3v2 tag runs past the end, the first frame ends before the place of its
      Xing/Info header, or that header counts more bytes than follow the tag;
    - any of these cut inside its first 12 bytes (its first bytes begin such a container).
    Any other file, or one these rules cannot judge (an MP3 without a Xing/Info header, Ogg),
    is taken as whole.

    Thread: any; opens the file read-only with O_NONBLOCK, reads a few kilobytes. */
struct ContainerLength
{
    /** @returns whether the file's container declares more than the file holds. */
    static bool claimsMoreThanHeld (const juce::File& file);

    /** The same for bytes already read: the file's first bytes (64 KiB, or past its ID3v2 tag
        and FLAC metadata where they are longer), its last bytes (up to 256 KiB, ending at
        fileSize) and its size. */
    static bool claimsMoreThanHeld (const juce::MemoryBlock& head, const juce::MemoryBlock& tail, std::uint64_t fileSize);
};
