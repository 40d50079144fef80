#pragma once

#include "engine/formats/LengthProof.h"
#include "engine/formats/riff/ContainerLayout.h"

/** Whether a WAV (RIFF, RF64, BW64) or AIFF (AIFC) file is whole or cut, by the sizes
    ContainerLayout's chunk walk reads from its first bytes.

    Proven whole:
    - WAV, RF64, BW64: the RIFF size (RF64's ds64 size) is the bytes held after it (or one
      more: the pad byte an odd data chunk at the end lacks), and the data chunk fits
      inside them;
    - AIFF, AIFC: the FORM size is the bytes held after it, and the SSND chunk fits.
    Promises more than it holds:
    - WAV, RF64, BW64: the data chunk runs past the end, or the RIFF size runs past it by
      more than a missing pad byte;
    - AIFF, AIFC: the SSND chunk runs past the end, or the FORM size by more than a pad byte.
    Sizes of 0 or 0xFFFFFFFF (a writer's placeholders) and sizes short of the file prove
    nothing.

    Thread: any; a plain function of the bytes. */
struct ChunkedLengthProof
{
    /** Judges the file of fileSize bytes whose first bytes are head (a BW64 file's sizes are
        read as RF64's). */
    static LengthProof::Judgement judge (const LengthProof::Bytes& head, std::uint64_t fileSize, ContainerLayout::Kind kind);
};
