// How a compressed file's data ends decides how reading it ends: a file cut short (its
// last packet broken off, or the rest left as zero bytes, as a broken-off copy leaves it)
// and a file with tags after its audio end cleanly with every whole frame FFmpeg's own
// decode gives (an MP3's broken-off last frame is left out, its audio being incomplete);
// a file whose data turns to damage fails the read, naming where the audio stops, save a
// FLAC file, whose bytes after its last whole frame that hold no frame are a cut. An ASF
// file cut short lacks packets its data object counts: damage too.

#include "engine/formats/CompressedAudioFormat.h"
#include "engine/io/OpenedAudioFileSource.h"
#include "support/CompressedFixtures.h"
#include "tests/engine/support/AudioFixtures.h"

#include <gtest/gtest.h>

namespace compressed_end
{
using compressed_fixtures::Encoding;

constexpr double endFixtureSeconds = 4.0;

/** An APEv2 tag of about 40 KB (a cover picture's worth) and an ID3v1 tag after it. */
juce::MemoryBlock trailingTags()
{
    juce::MemoryOutputStream tags;
    const juce::MemoryBlock picture (40000, true);
    const char key[] = "Cover Art (Front)";
    const auto tagSize = (int)(8 + sizeof (key) + picture.getSize()) + 32; // the item and the footer
    const auto writeHeaderOrFooter = [&tags, tagSize] (juce::uint32 flags)
    {
        tags.write ("APETAGEX", 8);
        tags.writeInt (2000);
        tags.writeInt (tagSize);
        tags.writeInt (1);
        tags.writeInt ((int)flags);
        tags.writeInt64 (0);
    };
    writeHeaderOrFooter (0xA0000000u); // a header is present, this is the header
    tags.writeInt ((int)picture.getSize());
    tags.writeInt (0);
    tags.write (key, sizeof (key));
    tags.write (picture.getData(), picture.getSize());
    writeHeaderOrFooter (0x80000000u); // a header is present, this is the footer
    tags.write ("TAG", 3);
    for (int i = 0; i < 125; ++i)
        tags.writeByte (i < 30 ? 'x' : 0);
    return tags.getMemoryBlock();
}

struct EndCase
{
    const char* name;
    bool failsNamingTheTime;
    bool cut; // a cut: an ASF file's is damage
    std::function<juce::MemoryBlock (const juce::MemoryBlock& whole, const Encoding& encoding)> make;
};

const EndCase endCases[] = {
    {"cutShort", false, true, [] (const juce::MemoryBlock& whole, const Encoding&)
     { return juce::MemoryBlock (whole.getData(), whole.getSize() * 6 / 10); }},
    {"cutShortThenZeros", false, true, [] (const juce::MemoryBlock& whole, const Encoding&)
     {
         juce::MemoryBlock bytes (whole.getData(), whole.getSize() * 6 / 10);
         const juce::MemoryBlock zeros (whole.getSize(), true);
         bytes.append (zeros.getData(), zeros.getSize());
         return bytes;
     }},
    {"tagsAfterTheAudio", false, false, [] (const juce::MemoryBlock& whole, const Encoding& encoding)
     {
         juce::MemoryBlock bytes (whole);
         if (juce::String (encoding.extension) == ".mp3")
         {
             const auto tags = trailingTags();
             bytes.append (tags.getData(), tags.getSize());
         }
         return bytes;
     }},
    {"damagedToTheEnd", true, false, [] (const juce::MemoryBlock& whole, const Encoding&)
     {
         juce::MemoryBlock bytes (whole);
         juce::Random random (5);
         auto* data = static_cast<juce::uint8*> (bytes.getData());
         for (size_t i = bytes.getSize() / 2; i < bytes.getSize(); ++i)
             data[i] = (juce::uint8)random.nextInt (256);
         return bytes;
     }},
};

class CompressedEnd : public ::testing::TestWithParam<Encoding>
{
};

TEST_P (CompressedEnd, EndsCleanlyWhereTheAudioEndsOrFailsNamingTheTime)
{
    const auto& encoding = GetParam();
    fixtures::TempFolder temp;
    const auto original = temp.file (juce::String ("whole") + encoding.extension);
    ASSERT_TRUE (compressed_fixtures::encode (original, encoding, endFixtureSeconds));
    juce::MemoryBlock whole;
    ASSERT_TRUE (original.loadFileAsData (whole));

    for (const auto& c : endCases)
    {
        SCOPED_TRACE (c.name);
        const auto file = temp.file (juce::String (c.name) + encoding.extension);
        const auto bytes = c.make (whole, encoding);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        auto opened = openAudioFileSource (file);
        ASSERT_NE (opened.source, nullptr);
        auto& source = *opened.source;
        source.prepare (opened.info);
        juce::AudioBuffer<float> block (2, 4096);
        juce::int64 frames = 0;

        for (int blocks = 0; source.hasMoreData() && blocks < 1000; ++blocks)
        {
            juce::AudioSourceChannelInfo request (&block, 0, 4096);
            source.produceBlock (request);
            frames += request.numSamples;
        }

        // Bytes after a FLAC file's last whole frame that hold no frame (a sync code there
        // whose header fails its CRC-8 is none) are a cut: the read ends cleanly where they
        // begin, half-way (give or take two frames of 4,608: the frames' sizes vary).
        if (c.failsNamingTheTime && juce::String (encoding.extension) == ".flac")
        {
            EXPECT_TRUE (source.getResult().wasOk()) << source.getResult().getErrorMessage();
            EXPECT_NEAR ((double)frames, endFixtureSeconds / 2 * 44100.0, 2 * 4608.0);
            continue;
        }

        const bool asf = juce::String (encoding.extension) == ".wma";

        if (c.failsNamingTheTime || (asf && c.cut))
        {
            // The audio stops about half-way (the cuts, at 60 %); the time named is where
            // the frames read end.
            const auto message = source.getResult().getErrorMessage();
            EXPECT_TRUE (source.getResult().failed());
            EXPECT_TRUE (message.contains ("damaged data at 00:00:0")) << message;
            const auto secondsNamed = message.getTrailingIntValue();
            EXPECT_NEAR ((double)secondsNamed, endFixtureSeconds * (c.cut ? 0.6 : 0.5), 1.0) << message;
            EXPECT_GT (frames, 0);
            continue;
        }

        // FFmpeg's command line keeps an MP3's padding where tags follow its frames: the
        // reference is then the file without them.
        const bool tagged = juce::String (c.name) == "tagsAfterTheAudio";
        const auto reference = compressed_fixtures::decodeWithFfmpeg (tagged ? original : file, 2);
        ASSERT_GT (reference.getNumSamples(), 0);
        EXPECT_TRUE (source.getResult().wasOk()) << source.getResult().getErrorMessage();

        // FFmpeg's command line decodes an MP3's broken-off last frame as far as it goes:
        // one frame of 1152 more.
        const bool mp3 = juce::String (encoding.extension) == ".mp3";
        EXPECT_GE (frames, reference.getNumSamples() - (mp3 && c.cut ? 1152 : 0));
        EXPECT_LE (frames, reference.getNumSamples());
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, CompressedEnd, ::testing::ValuesIn (compressed_fixtures::allEncodings()),
                          [] (const ::testing::TestParamInfo<Encoding>& testInfo)
                          { return std::string (testInfo.param.name); });
} // namespace compressed_end
