#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <set>

class OggPageSync;
class VorbisLink;

/** Walks the pages of an Ogg file in order, as libogg finds them (RFC 3533), and tells
    damage in them, and a file that was cut, from their own marks: each page's checksum,
    its sequence number within its logical stream and the beginning- and end-of-stream
    flags. The file is read once, front to back, in as many steps as its reader likes (the
    walk follows a decoder), each step going on where the last stopped.

    Damage (the first met is kept, and the walk stops there):
    - bytes between two pages that are no page, or a page whose checksum fails (libogg
      passes over both);
    - a page whose sequence number is not the one after its stream's last page (a page
      lost, repeated or moved), a page of a stream that never began, or one after its
      stream's end-of-stream page;
    - a link followed by another before each of its streams ended (the second link holds
      what the first one never promised), or a link whose stream has the serial number of
      an earlier link's (a file joined to itself: serial numbers are unique in a file);
    - at the end: bytes after the last page that are neither zeros, an ID3v1 or APEv2 tag
      nor one page broken off; or a last page that ends its stream while another stream of
      its link never ends.
    Bytes before the first page are no damage.

    Cut: the file ends inside a page, or its last page (before zeros or tags) does not end
    its stream, as a writer that stopped leaves it; nothing before that is damaged.

    Thread: one thread at a time; each step reads the stream on the calling thread and
    leaves its position where it was. */
class OggPageCheck
{
public:
    OggPageCheck();
    ~OggPageCheck();

    /** Checks the pages that begin before byte end of the stream, reading on from where the
        last call stopped (whole steps of 64 KiB, so a little beyond). Where the reading
        reaches the stream's end, what follows the last page is judged too (isFinished()).
        Does nothing once damage was found. */
    void checkUpTo (juce::InputStream& stream, juce::int64 end);

    /** Checks every page, and what follows the last. */
    void checkAll (juce::InputStream& stream) { checkUpTo (stream, stream.getTotalLength()); }

    /** Whether damage was found in the pages checked so far. */
    bool isDamaged() const noexcept { return damageOffset >= 0; }

    /** What the first damage is ("a page is missing"); empty while none was found. */
    const juce::String& getDamage() const noexcept { return damage; }

    /** The byte where the first damage begins; -1 while none was found. */
    juce::int64 getDamageOffset() const noexcept { return damageOffset; }

    /** Where the first damage lies in the audio, in frames: the Vorbis frames before it as
        the granule positions tell them (the last granule position of each earlier link's
        first Vorbis stream, and of the last page of the current link's before the damage);
        -1 while none was found. */
    juce::int64 getDamageFrame() const noexcept { return damageFrame; }

    /** Whether the walk has reached the stream's end (or stopped at damage). */
    bool isFinished() const noexcept { return finished; }

    /** Whether the file was found cut: it ends inside a page, or its last page does not end
        its stream, and no damage was found. Only known once isFinished(). */
    bool isCut() const noexcept { return cut; }

    /** The whole pages found so far. */
    juce::int64 getNumPages() const noexcept { return numPages; }

private:
    /** One logical stream of the current link. */
    struct Stream
    {
        juce::int64 nextSequence = 0;
        bool ended = false;
    };

    void takePage (juce::int64 offset, const void* page);
    void finish (juce::InputStream& stream);
    void judgeTrailingBytes (juce::InputStream& stream);
    void noteDamage (const juce::String& what, juce::int64 offset);
    juce::int64 framesSoFar() const noexcept;

    std::unique_ptr<OggPageSync> sync;
    juce::int64 readOffset = 0;   // the next byte to read from the stream
    juce::int64 parsedOffset = 0; // the next byte libogg looks at
    juce::int64 lastPageEnd = -1; // after the last whole page; -1 before the first
    juce::int64 skippedFrom = -1; // bytes passed over since the last page begin here
    juce::int64 numPages = 0;

    std::map<juce::uint32, Stream> streams; // the current link's
    std::set<juce::uint32> earlierSerials;  // the earlier links' streams
    bool linkHasOtherPages = false;         // a page other than a beginning of stream came
    bool lastPageEnded = false;             // the last page ended its stream
    bool vorbisFound = false;               // the current link's first Vorbis stream began
    juce::uint32 vorbisSerial = 0;
    std::unique_ptr<VorbisLink> vorbisLink; // it, where its first frame lies
    juce::int64 vorbisGranule = 0;          // its last page's granule position
    juce::int64 framesBeforeLink = 0;       // the earlier links' Vorbis frames

    juce::String damage;
    juce::int64 damageOffset = -1;
    juce::int64 damageFrame = -1;
    bool finished = false;
    bool cut = false;

    JUCE_DECLARE_NON_COPYABLE (OggPageCheck)
};
