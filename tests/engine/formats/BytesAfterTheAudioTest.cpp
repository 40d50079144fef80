// Bytes after the last frame or page are judged alike in every format: proved tags and
// zeros end the audio cleanly; anything else (a tag whose size proves nothing, garbage) is
// damage, never dropped; an end broken off inside the last frame or page is a cut.

#include "engine/formats/CompressedAudioFormat.h"
#include "engine/formats/ContainerLength.h"
#include "support/CompressedFixtures.h"
#include "support/CompressedReads.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

namespace bytes_after_the_audio_test
{
using namespace compressed_reads;

/** An APEv2 tag with its header and one text item; its footer's size is sizeDelta off. */
Bytes apeTag (int sizeDelta = 0)
{
    juce::MemoryOutputStream items;
    items.writeInt (4);
    items.writeInt (0);
    items.write ("Title", 6);
    items.write ("take", 4);
    const auto size = (int)items.getDataSize() + 32;

    juce::MemoryOutputStream tag;
    const auto headerOrFooter = [&tag] (int tagSize, juce::uint32 flags)
    {
        tag.write ("APETAGEX", 8);
        tag.writeInt (2000);
        tag.writeInt (tagSize);
        tag.writeInt (1);
        tag.writeInt ((int)flags);
        tag.writeInt64 (0);
    };
    headerOrFooter (size, 0xA0000000u);
    tag.write (items.getData(), items.getDataSize());
    headerOrFooter (size + sizeDelta, 0x80000000u);
    return tag.getMemoryBlock();
}

Bytes id3v1()
{
    Bytes tag (128, true);
    std::memcpy (tag.getData(), "TAGtitle", 8);
    return tag;
}

/** An ID3v2.4 tag with its footer, whose footer gives the size declared. */
Bytes appendedId3v2 (size_t declared)
{
    Bytes tag (20 + 100, true);
    auto* t = static_cast<juce::uint8*> (tag.getData());
    std::memcpy (t, "ID3\x04\x00\x10\x00\x00\x00\x64", 10);
    std::memcpy (t + 110, "3DI\x04\x00\x10", 6);
    for (int i = 0; i < 4; ++i)
        t[119 - i] = (juce::uint8) ((declared >> (7 * i)) & 0x7f);
    return tag;
}

/** Seeded bytes that begin no frame, page or tag. */
Bytes garbage (size_t count)
{
    Bytes bytes (count);
    juce::Random random (4242);
    for (size_t i = 0; i < count; ++i)
        static_cast<juce::uint8*> (bytes.getData())[i] = (juce::uint8) (0x20 + random.nextInt (0x5f));
    return bytes;
}

enum class End
{
    whole,
    cut,
    damaged,
    otherFailure
};

const char* nameOf (End end)
{
    return end == End::whole ? "whole" : end == End::cut   ? "cut"
                                     : end == End::damaged ? "damaged"
                                                           : "another failure";
}

struct Format
{
    const char* name;
    const char* extension;
    juce::StringArray codec;
};

/** How the file ends as the program reads it: its reader fails (damage), or ends cut, or
    its container promises more than it holds (cut, as the job takes it), or whole; frames
    is what it read. */
End readEnd (const juce::File& file, const Format& format, juce::int64& frames)
{
    const bool flac = juce::String (format.extension) == ".flac";
    const auto decoded = flac ? decodeAll (createCompressedFlacReader (file))
                              : decodeAll (file, juce::String (format.extension) == ".ogg" ? CompressedAudioFormat::Kind::oggVorbis : CompressedAudioFormat::Kind::windowsMedia);
    frames = decoded.samples.getNumSamples();

    if (decoded.failure.isNotEmpty())
        return decoded.failure.startsWith ("damaged data at 00:00:0") ? End::damaged : End::otherFailure;

    return decoded.cut || ContainerLength::judge (file).verdict == ContainerLength::Verdict::promisesMore ? End::cut : End::whole;
}

TEST (BytesAfterTheAudio, AreJudgedAlikeInEveryFormat)
{
    fixtures::TempFolder temp;
    const Format formats[] = {{"MP3", ".mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
                              {"FLAC", ".flac", {"-c:a", "flac"}},
                              {"Ogg Vorbis", ".ogg", {"-c:a", "libvorbis"}}};

    struct Tail
    {
        const char* name;
        Bytes bytes;
        End end;
    };

    const Tail tails[] = {
        {"nothing", {}, End::whole},
        {"an APEv2 tag", apeTag(), End::whole},
        {"an APEv2 and an ID3v1 tag", join ({apeTag(), id3v1()}), End::whole},
        {"an ID3v2 tag with its footer", appendedId3v2 (100), End::whole},
        {"zeros", Bytes (5000, true), End::whole},
        {"an APEv2 tag whose footer's size reaches into the audio", apeTag (400), End::damaged},
        {"an ID3v2 footer whose size proves no tag", appendedId3v2 (90), End::damaged},
        {"garbage", garbage (300), End::damaged},
        {"garbage before an ID3v1 tag", join ({garbage (300), id3v1()}), End::damaged},
        {"zeros before garbage", join ({Bytes (5000, true), garbage (40)}), End::damaged},
    };

    for (const auto& format : formats)
    {
        SCOPED_TRACE (format.name);
        const auto plainFile = temp.file (juce::String ("plain") + format.extension);
        ASSERT_TRUE (compressed_fixtures::encode (plainFile, {format.name, format.extension, format.codec}, 3.0));
        Bytes plain;
        ASSERT_TRUE (plainFile.loadFileAsData (plain));

        juce::int64 cleanFrames = 0;
        ASSERT_STREQ (nameOf (readEnd (plainFile, format, cleanFrames)), "whole");

        for (const auto& tail : tails)
        {
            SCOPED_TRACE (tail.name);
            const auto file = temp.file (juce::String ("tailed") + format.extension);
            const auto bytes = join ({plain, tail.bytes});
            ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

            juce::int64 frames = 0;
            EXPECT_STREQ (nameOf (readEnd (file, format, frames)), nameOf (tail.end));

            if (tail.end == End::whole)
            {
                EXPECT_EQ (frames, cleanFrames);
            }
        }

        // The end broken off inside the last frame or page: the audio before it, a cut.
        const auto cutFile = temp.file (juce::String ("cut") + format.extension);
        ASSERT_TRUE (cutFile.replaceWithData (plain.getData(), plain.getSize() - 300));
        juce::int64 frames = 0;
        EXPECT_STREQ (nameOf (readEnd (cutFile, format, frames)), "cut");
        EXPECT_LT (frames, cleanFrames);
    }
}
} // namespace bytes_after_the_audio_test
