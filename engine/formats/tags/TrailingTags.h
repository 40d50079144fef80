#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

/** The tags taggers append after a file's audio, in any order: ID3v1, APEv2 (with or
    without its header), Lyrics3v2 and an ID3v2 tag with its footer. Each is found from its
    footer by its declared size and counts only where its start proves it: an APEv2 header
    of the footer's version and size where the flags announce one (else items that parse
    exactly up to the footer), "LYRICSBEGIN", "ID3" with the footer's size. Bytes that do not
    prove themselves a tag are left to the frames before them (damage or a cut), never
    dropped.

    Thread: any; a plain function of the bytes read. */
struct TrailingTags
{
    /** Reads numBytes at position into destination; false when they cannot all be read. */
    using ReadAt = std::function<bool (juce::int64 position, void* destination, int numBytes)>;

    /** Where the tags that end the bytes before end begin: end where no tag ends there.
        No tag reaches before floor (the audio's start); reads only between them. */
    static juce::int64 findStart (const ReadAt& readAt, juce::int64 floor, juce::int64 end);

    /** The same through a stream, whose position is put back. */
    static juce::int64 findStart (juce::InputStream& stream, juce::int64 floor, juce::int64 end);

    /** The same through a file descriptor, read with pread (its offset is not moved). */
    static juce::int64 findStart (int descriptor, juce::int64 floor, juce::int64 end);

    /** The size of the proved tag that ends at end (at or after floor); 0 when none does. */
    static juce::int64 sizeOfTagEndingAt (const ReadAt& readAt, juce::int64 floor, juce::int64 end);

    /** The texts of the proved tags that end the bytes before end, under FFmpeg's names:
        an ID3v1 tag's fields ("title", "artist", "album", "date", "comment", "track"; its
        ISO-8859-1 text as UTF-8, trailing spaces left out) and an APEv2 tag's text items
        under their keys (binary items, such as pictures, left out; a value that is not
        well-formed UTF-8 too). */
    struct Texts
    {
        std::vector<std::pair<juce::String, juce::String>> id3v1;
        std::vector<std::pair<juce::String, juce::String>> ape;
    };

    static Texts readTexts (const ReadAt& readAt, juce::int64 floor, juce::int64 end);
};
