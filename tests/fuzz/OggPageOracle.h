#pragma once

#include <juce_core/juce_core.h>

namespace fuzz
{
/** What an Ogg file's pages say of it, as the fuzz test's own reading of them with libogg
    (RFC 3533): every page with its checksum, sequence number and flags listed first, then
    judged link by link.
    - damaged: bytes that are no page (or a page whose checksum fails) between pages, a
      stream's sequence numbers not running on by one, a page of a stream not begun or
      after its end, a stream begun twice in a link, a link followed by another before each
      of its streams ended or with a serial number an earlier link used, bytes after the last page that are no zeros, tags or page cut
      short, or a last page that ends its stream while another never ends;
    - cut: not damaged, and the file ends in a page cut short or its last page does not end
      its stream;
    - neither: a whole file (or one without any page).
    Thread: any; a function of the bytes. */
struct OggPageVerdict
{
    bool damaged = false;
    bool cut = false;
    int numPages = 0;
    juce::String why; ///< what made it damaged or cut
};

OggPageVerdict judgeOggPages (const juce::MemoryBlock& bytes);
} // namespace fuzz
