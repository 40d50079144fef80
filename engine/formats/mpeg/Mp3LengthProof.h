#pragma once

#include "engine/formats/LengthProof.h"
#include "engine/formats/tags/TrailingTags.h"

/** Whether an MP3 (MP2, MP1) file is whole or cut, by its Xing, Info or VBRI header
    (Mp3LengthHeader), its stream found as its reader finds it, after the ID3v2 tags at its
    start.

    Proven whole: the header counts exactly the bytes from its own frame up to the tags after
    its frames (TrailingTags). Promises more than it holds: an ID3v2 tag runs past the end,
    the file ends before the place of the first frame's Xing/Info/VBRI header, or that header
    counts more bytes than follow the tag and no frames (where it counts frames, the reader's
    count of them decides). An MP3 without a header's byte count proves nothing.

    Thread: any; a plain function of the bytes read. */
struct Mp3LengthProof
{
    /** Judges the file of fileSize bytes read through readAt (Mp3LengthHeader::find reads as
        far as its search reads); its frames end at tagsStart, where the tags after them
        begin. */
    static LengthProof::Judgement judge (const TrailingTags::ReadAt& readAt, std::uint64_t fileSize, std::uint64_t tagsStart);
};
