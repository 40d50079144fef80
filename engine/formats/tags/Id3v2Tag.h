#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

/** The texts of the ID3v2 tags at an MP3 file's start (versions 2.2, 2.3 and 2.4): its text
    frames, user texts (TXXX) and comments (COMM), under the names FFmpeg gives them
    ("title", "artist", "album", "date", ... ; a user text under its description, a comment
    as "comment" or under its description), so that the tags a file shows stay as they were
    when FFmpeg's demuxer read them. Pictures, lyrics and private frames are passed over
    without being read.

    Thread: any; a plain function of the bytes read. */
struct Id3v2Tag
{
    using ReadAt = std::function<bool (juce::int64 position, void* destination, int numBytes)>;
    using Texts = std::vector<std::pair<juce::String, juce::String>>;

    /** The texts of the tags from start to end (one after the other), in their order. A
        text that is not well-formed UTF-8 once decoded, a frame that runs past its tag,
        compressed or encrypted frames and tags of other versions are left out. */
    static Texts readTexts (const ReadAt& readAt, juce::int64 start, juce::int64 end);

    /** The texts of one tag whose bytes (its header included) are given. */
    static Texts readTexts (const juce::uint8* tag, size_t numBytes);
};
