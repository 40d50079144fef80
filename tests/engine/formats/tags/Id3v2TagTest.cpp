// An ID3v2 tag's header decides where its frames lie: its syncsafe size, a footer after
// them (version 2.4), an extended header before them (sized without itself in 2.3, with
// itself in 2.4) and unsynchronisation (of the whole tag, or of each frame in 2.4). Each
// tag stands beside its damaged twin (a flag without its bytes, a size written otherwise),
// whose frames are not read where they are not.

#include "engine/formats/tags/Id3v2Tag.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace id3v2_tag_test
{
using Bytes = std::vector<juce::uint8>;
using Texts = Id3v2Tag::Texts;

Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

Bytes text (const char* s)
{
    return Bytes (s, s + std::strlen (s));
}

Bytes syncsafe (size_t size)
{
    return {(juce::uint8) ((size >> 21) & 0x7f), (juce::uint8) ((size >> 14) & 0x7f), (juce::uint8) ((size >> 7) & 0x7f), (juce::uint8) (size & 0x7f)};
}

Bytes bigEndian (size_t size)
{
    return {(juce::uint8) (size >> 24), (juce::uint8) (size >> 16), (juce::uint8) (size >> 8), (juce::uint8)size};
}

/** A text frame (ISO-8859-1) of version 3 or 4; its size syncsafe in 2.4 unless written plain. */
Bytes frameOf (int version, const char* id, const Bytes& value, juce::uint8 flags = 0, bool plainSize = false)
{
    const auto body = join ({{0}, value});
    return join ({text (id), version == 4 && !plainSize ? syncsafe (body.size()) : bigEndian (body.size()), {0, flags}, body});
}

/** A tag of the bytes after its header: its size syncsafe unless written plain, and a footer
    where its flags say. */
Bytes tagOf (int version, juce::uint8 flags, const Bytes& body, bool plainSize = false)
{
    auto tag = join ({text ("ID3"), {(juce::uint8)version, 0, flags}, plainSize ? bigEndian (body.size()) : syncsafe (body.size()), body});
    if ((flags & 0x10) != 0)
        tag = join ({tag, text ("3DI"), {(juce::uint8)version, 0, flags}, syncsafe (body.size())});
    return tag;
}

/** The bytes with each FF followed by a zero byte: the unsynchronisation scheme. */
Bytes unsynchronised (const Bytes& bytes)
{
    Bytes out;
    for (auto b : bytes)
    {
        out.push_back (b);
        if (b == 0xff)
            out.push_back (0);
    }
    return out;
}

Texts read (const Bytes& bytes)
{
    return Id3v2Tag::readTexts ([&bytes] (juce::int64 at, void* destination, int numBytes)
                                {
                                    if (at < 0 || numBytes < 0 || at + numBytes > (juce::int64)bytes.size())
                                        return false;
                                    std::memcpy (destination, bytes.data() + at, (size_t)numBytes);
                                    return true; },
                                0, (juce::int64)bytes.size());
}

TEST (Id3v2Tag, TheHeaderPlacesTheFramesBesideItsDamagedTwin)
{
    const auto title = frameOf (4, "TIT2", text ("One"));
    const auto second = tagOf (4, 0, frameOf (4, "TPE1", text ("Two")));
    const Texts both{{"title", "One"}, {"artist", "Two"}};

    const Bytes longText (150, 'x');
    const auto longFrames = join ({frameOf (3, "TIT2", longText), frameOf (3, "TPE1", text ("Two"))});
    const Texts longTexts{{"title", juce::String (std::string (150, 'x'))}, {"artist", "Two"}};

    const auto extended3 = join ({bigEndian (6), {0, 0}, bigEndian (0)}); // size without itself, flags, padding size
    const auto extended4 = join ({syncsafe (6), {1, 0}});                 // size with itself, one byte of flags
    const auto extended4Short = join ({syncsafe (2), {1, 0}});

    const Bytes falseSync{'a', 0xff, 0xe0, 'b'};
    const auto restored = "a" + juce::String::charToString (0xff) + juce::String::charToString (0xe0) + "b";

    struct Case
    {
        const char* name;
        Bytes bytes;
        Texts texts;
    };

    const Case cases[] = {
        // Sizes, syncsafe: 7 bits a byte.
        {"two tags, one after the other", join ({tagOf (4, 0, title), second}), both},
        {"a tag of more than 127 bytes", tagOf (3, 0, longFrames), longTexts},
        {"its size written as a plain number: it ends before its frames do", tagOf (3, 0, longFrames, true), {}},
        {"a 2.4 frame of more than 127 bytes", tagOf (4, 0, frameOf (4, "TIT2", longText)), {{"title", juce::String (std::string (150, 'x'))}}},
        {"a 2.4 frame size written as a plain number: it ends inside its text", tagOf (4, 0, frameOf (4, "TIT2", longText, 0, true)), {{"title", juce::String (std::string (0x17 - 1, 'x'))}}},

        // The footer (2.4): ten bytes after the frames, counted in the tag's length.
        {"a tag with its footer, then another", join ({tagOf (4, 0x10, title), second}), both},
        {"a footer its flags do not announce: the next tag is not found", [&]
         {
             auto tag = tagOf (4, 0x10, title);
             tag[5] = 0;
             return join ({tag, second});
         }(),
         {{"title", "One"}}},

        // The extended header, before the frames.
        {"2.3 extended header", tagOf (3, 0x40, join ({extended3, frameOf (3, "TIT2", text ("One"))})), {{"title", "One"}}},
        {"2.3 extended header flag without the header", tagOf (3, 0x40, frameOf (3, "TIT2", text ("One"))), {}},
        {"2.4 extended header", tagOf (4, 0x40, join ({extended4, title})), {{"title", "One"}}},
        {"2.4 extended header sized short", tagOf (4, 0x40, join ({extended4Short, title})), {}},

        // Unsynchronisation: of the whole tag (2.3), of each frame (2.4, by the tag's or the
        // frame's flag).
        {"2.3 unsynchronised", tagOf (3, 0x80, unsynchronised (frameOf (3, "TIT2", falseSync))), {{"title", restored}}},
        {"2.3 unsynchronised without its flag: the zero byte ends the text", tagOf (3, 0, unsynchronised (frameOf (3, "TIT2", falseSync))), {{"title", "a" + juce::String::charToString (0xff)}}},
        {"2.4 frame unsynchronised by its flag", tagOf (4, 0, frameOf (4, "TIT2", unsynchronised (falseSync), 0x02)), {{"title", restored}}},
        {"2.4 frames unsynchronised by the tag's flag", tagOf (4, 0x80, frameOf (4, "TIT2", unsynchronised (falseSync))), {{"title", restored}}},
        {"2.4 frame unsynchronised without a flag", tagOf (4, 0, frameOf (4, "TIT2", unsynchronised (falseSync))), {{"title", "a" + juce::String::charToString (0xff)}}},

        // Other versions and sizes past the bytes.
        {"version 2.5 is not read", tagOf (5, 0, title), {}},
        {"a tag whose size runs past the bytes", [&]
         {
             auto tag = tagOf (4, 0, title);
             tag.resize (tag.size() - 1);
             return tag;
         }(),
         {}},
    };

    for (const auto& c : cases)
        EXPECT_EQ (read (c.bytes), c.texts) << c.name;
}
} // namespace id3v2_tag_test
