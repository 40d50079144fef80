#pragma once

#include "engine/formats/LengthProof.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/** What a file's container proves about its own length, read from the file's head (and its
    tail, for FLAC and Ogg) with the readers' own parsing: that the file is whole, that it
    promises more audio than it holds (a copy that stalled, a recorder that died), or nothing.
    Bytes after the audio (a tag, a missing pad byte) never make a file promise more, and
    every frame a reader accepts counts.

    The head tells the container, and the container's own proof judges it: WAV, RF64, BW64,
    AIFF and AIFC by their chunk sizes (ChunkedLengthProof), FLAC by its stream information
    and its last frame before the tags after its frames (FlacLengthProof), MP3 by its Xing,
    Info or VBRI header (Mp3LengthProof), Ogg by its last pages (OggLengthProof). Each says
    what proves its files whole and what makes them promise more. A file cut inside its first
    12 bytes, where its first bytes begin one of these containers (or an ID3v2 tag, or an MPEG
    frame's sync), promises more; an ID3v2 tag at the start that runs past the end too.
    Everything else proves nothing.

    Thread: any; a plain function of the bytes. */
struct ContainerLength
{
    using Verdict = LengthProof::Verdict;
    using Judgement = LengthProof::Judgement;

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
