#pragma once

#include "engine/formats/LengthProof.h"

/** Whether an Ogg file is whole or cut, by its last pages (RFC 3533; libogg finds them and
    checks their CRCs, OggPageSync).

    Proven whole: the file ends with a whole page that ends its stream. Promises more than it
    holds: its last whole page (zeros after it are space a copy never wrote) does not end its
    stream, or a page broken off by the end of the file follows it (what a writer that
    stopped leaves). A last page ending its stream followed by zeros or bytes that are no
    page (tags) proves nothing.

    Thread: any; a plain function of the bytes. */
struct OggLengthProof
{
    /** Judges the file whose last bytes are tail. */
    static LengthProof::Judgement judge (const LengthProof::Bytes& tail);
};
