#pragma once

#include "engine/formats/LengthProof.h"

/** Whether a FLAC file is whole or cut, by its stream information and the frame headers of
    the FLAC reader (FlacFrameHeader) at the end of its frames.

    Proven whole: STREAMINFO's total samples end with the last frame in the tail (the frames
    before it give a fixed block's size), whose CRC-16 holds where the tail ends or zeros
    follow. Promises more than it holds: a metadata block runs past the end, there is no
    frame, STREAMINFO's total samples are more than the frames hold, or the frame that would
    end them is cut (no CRC-16 of it holds anywhere). A total of 0, or a last frame followed
    by bytes no tag explains, proves nothing. Blocks above the stream information's largest
    never make a file cut.

    Thread: any; a plain function of the bytes. */
struct FlacLengthProof
{
    /** Judges the file of fileSize bytes whose "fLaC" begins at start in head (its metadata
        blocks follow it there); tail holds the bytes that end where the tags after its
        frames begin, tailStart the file offset of its first byte. */
    static LengthProof::Judgement judge (const LengthProof::Bytes& head, const LengthProof::Bytes& tail, std::uint64_t tailStart,
                                         std::uint64_t fileSize, std::uint64_t start);
};
