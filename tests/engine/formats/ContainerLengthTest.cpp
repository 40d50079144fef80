#include "engine/formats/ContainerLength.h"

#include "engine/support/AudioFixtures.h"
#include "support/CompressedFixtures.h"
#include "support/OggPages.h"

#include <gtest/gtest.h>

#include <cstring>

// Files as a copy leaves them when it stalls: the first part of a finished file, whose
// container already says how long the whole is. Each is made whole by the test (JUCE's
// writer, ffmpeg), then cut.

namespace container_length_test
{
using namespace fixtures;
using Verdict = ContainerLength::Verdict;

constexpr double fixtureSeconds = 3.0;

struct LengthCase
{
    const char* name;
    const char* extension;
    juce::StringArray ffmpegArguments; // from a 16-bit WAV; empty: the WAV itself
    Verdict whole;                     // the verdict on the whole file
    Verdict cut;                       // on a cut past its first 12 bytes
    double lengthToleranceSeconds;     // of the header's length; negative where it gives none
    int junkBeforeAudio = 0;           // bytes of junk put between the ID3v2 tag and the first frame
};

// An MP3's Xing/Info frame count covers the encoder's delay and the last frame's padding,
// about 1100 samples and up to one frame (1152 samples) more: 0.06 s at 44.1 kHz.
constexpr double mp3Padding = 0.06;
// A PCM or FLAC header counts the frames written, exactly.
constexpr double exact = 1.0e-9;

class ContainerLengthCases : public ::testing::TestWithParam<LengthCase>
{
protected:
    juce::File makeWhole()
    {
        const auto wav = temp.file ("source.wav");
        juce::WavAudioFormat wavFormat;
        EXPECT_TRUE (writeWithJuce (wavFormat, wav, 44100.0, juce::AudioChannelSet::stereo(), 16, (int)(fixtureSeconds * 44100)));

        if (GetParam().ffmpegArguments.isEmpty())
            return wav;

        const auto target = temp.file (juce::String ("whole") + GetParam().extension);
        juce::StringArray arguments{"-i", wav.getFullPathName()};
        arguments.addArray (GetParam().ffmpegArguments);
        arguments.add (target.getFullPathName());
        EXPECT_TRUE (compressed_fixtures::runFfmpeg (arguments));

        if (GetParam().junkBeforeAudio > 0)
            insertJunkAfterId3v2 (target, GetParam().junkBeforeAudio);

        return target;
    }

    /** Junk (no 0xFF byte, so no false frame sync) after the file's ID3v2 tag, before its first frame. */
    static void insertJunkAfterId3v2 (const juce::File& file, int junkBytes)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto* data = static_cast<const juce::uint8*> (bytes.getData());
        ASSERT_EQ (std::memcmp (data, "ID3", 3), 0);
        const auto tagBytes = 10 + ((data[6] & 0x7F) << 21 | (data[7] & 0x7F) << 14 | (data[8] & 0x7F) << 7 | (data[9] & 0x7F));

        juce::MemoryBlock junk ((size_t)junkBytes);
        for (int i = 0; i < junkBytes; ++i)
            static_cast<juce::uint8*> (junk.getData())[i] = (juce::uint8) ((i * 37) & 0x7F);

        bytes.insert (junk.getData(), junk.getSize(), (size_t)tagBytes);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    void expectLength (const ContainerLength::Judgement& judgement, const juce::String& what)
    {
        if (GetParam().lengthToleranceSeconds < 0.0)
            EXPECT_LT (judgement.promisedSeconds(), 0.0) << what;
        else
            EXPECT_NEAR (judgement.promisedSeconds() - fixtureSeconds, GetParam().lengthToleranceSeconds / 2, GetParam().lengthToleranceSeconds / 2 + exact) << what;
    }

    TempFolder temp;
};

const char* nameOf (Verdict verdict)
{
    return verdict == Verdict::provenWhole ? "proven whole" : verdict == Verdict::promisesMore ? "promises more"
                                                                                               : "proves nothing";
}
} // namespace container_length_test

using namespace container_length_test;

TEST_P (ContainerLengthCases, AWholeFileProvesItselfAsItsKindCanAndACutOneNever)
{
    const auto whole = makeWhole();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), 4000u);

    const auto wholeJudgement = ContainerLength::judge (whole);
    EXPECT_STREQ (nameOf (wholeJudgement.verdict), nameOf (GetParam().whole));
    expectLength (wholeJudgement, "whole");

    for (const double fraction : {0.02, 0.25, 0.9, 0.995})
    {
        const auto cut = temp.file (juce::String ("cut") + GetParam().extension);
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), (size_t)((double)bytes.getSize() * fraction)));
        const auto judgement = ContainerLength::judge (cut);

        // An MP3 whose header counts its frames is judged cut by the reader, which counts
        // them; its container proves only that a cut tag or header frame is cut.
        if (juce::String (GetParam().extension) == ".mp3" && GetParam().cut == Verdict::promisesMore)
            EXPECT_STRNE (nameOf (judgement.verdict), nameOf (Verdict::provenWhole)) << "cut at " << fraction;
        else
            EXPECT_STREQ (nameOf (judgement.verdict), nameOf (GetParam().cut)) << "cut at " << fraction;

        // The header's length survives the cut (past a tag as long as most of the file).
        if (fraction > 0.8)
            expectLength (judgement, "cut at " + juce::String (fraction));
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, ContainerLengthCases,
                          ::testing::Values (LengthCase{"Wav", ".wav", {}, Verdict::provenWhole, Verdict::promisesMore, exact},
                                             LengthCase{"Rf64", ".wav", {"-c:a", "pcm_s24le", "-rf64", "always"}, Verdict::provenWhole, Verdict::promisesMore, exact},
                                             LengthCase{"Aiff", ".aiff", {"-c:a", "pcm_s16be"}, Verdict::provenWhole, Verdict::promisesMore, exact},
                                             LengthCase{"Aiff24", ".aiff", {"-c:a", "pcm_s24be"}, Verdict::provenWhole, Verdict::promisesMore, exact},
                                             LengthCase{"Flac", ".flac", {"-c:a", "flac"}, Verdict::provenWhole, Verdict::promisesMore, exact},
                                             LengthCase{"FlacSmallFrames", ".flac", {"-c:a", "flac", "-frame_size", "1152"}, Verdict::provenWhole, Verdict::promisesMore, exact},
                                             LengthCase{"Mp3Info", ".mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, Verdict::provenWhole, Verdict::promisesMore, mp3Padding},
                                             LengthCase{"Mp3Xing", ".mp3", {"-c:a", "libmp3lame", "-q:a", "4"}, Verdict::provenWhole, Verdict::promisesMore, mp3Padding},
                                             LengthCase{"Mp3WithTags", ".mp3", {"-c:a", "libmp3lame", "-b:a", "96k", "-id3v2_version", "3", "-metadata", "title=take"}, Verdict::provenWhole, Verdict::promisesMore, mp3Padding},
                                             LengthCase{"Mp3WithId3v1", ".mp3", {"-c:a", "libmp3lame", "-b:a", "96k", "-write_id3v1", "1", "-metadata", "title=take"}, Verdict::provenWhole, Verdict::promisesMore, mp3Padding},
                                             // Tags longer than the first read (as a cover picture makes them).
                                             LengthCase{"Mp3LongTag", ".mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-metadata", "comment=" + juce::String::repeatedString ("x", 100000)}, Verdict::provenWhole, Verdict::promisesMore, mp3Padding},
                                             LengthCase{"FlacLongComment", ".flac", {"-c:a", "flac", "-metadata", "comment=" + juce::String::repeatedString ("x", 100000)}, Verdict::provenWhole, Verdict::promisesMore, exact},
                                             // Junk before the Info frame: its byte count starts at its own frame.
                                             LengthCase{"Mp3JunkBeforeInfo", ".mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, Verdict::provenWhole, Verdict::promisesMore, mp3Padding, 417},
                                             LengthCase{"Mp3WithoutXing", ".mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"}, Verdict::provesNothing, Verdict::provesNothing, -1.0},
                                             LengthCase{"Ogg", ".ogg", {"-c:a", "libvorbis"}, Verdict::provenWhole, Verdict::promisesMore, -1.0},
                                             LengthCase{"Opus", ".opus", {"-c:a", "libopus"}, Verdict::provenWhole, Verdict::promisesMore, -1.0}),
                          [] (const ::testing::TestParamInfo<LengthCase>& param)
                          { return std::string (param.param.name); });

// A copy that stopped exactly at the end of a page: every page is whole, but the last one
// does not end the stream, as a writer that stopped leaves it.
TEST (ContainerLength, AnOggCutBetweenPagesPromisesMore)
{
    TempFolder temp;
    const auto wav = temp.file ("source.wav");
    juce::WavAudioFormat wavFormat;
    ASSERT_TRUE (writeWithJuce (wavFormat, wav, 44100.0, juce::AudioChannelSet::stereo(), 16, 3 * 44100));
    const auto ogg = temp.file ("whole.ogg");
    ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-i", wav.getFullPathName(), "-c:a", "libvorbis", ogg.getFullPathName()}));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (ogg.loadFileAsData (bytes));
    auto pages = ogg_pages::split (bytes);
    ASSERT_GT (pages.size(), 3u);
    ASSERT_NE (ogg_pages::headerTypeOf (pages.back()) & ogg_pages::endOfStream, 0);

    pages.pop_back();
    const auto cut = ogg_pages::join (pages);
    EXPECT_STREQ (nameOf (ContainerLength::judge (cut, cut, cut.getSize()).verdict), nameOf (Verdict::promisesMore));
}

// Sizes that lie, placeholders, a metadata block or an ID3v2 tag past the end, and bytes
// that are no container.
TEST (ContainerLength, SizeFieldsAreJudgedAgainstTheBytesHeld)
{
    const auto riff = [] (juce::uint32 riffSize, juce::uint32 dataSize, size_t dataBytes)
    {
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        out.writeInt ((int)riffSize);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (1);
        out.writeInt (8000);
        out.writeInt (16000);
        out.writeShort (2);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int)dataSize);
        out.writeRepeatedByte (0, dataBytes);
        return out.getMemoryBlock();
    };

    const auto flacHead = [] (juce::uint32 blockLength, size_t blockBytes)
    {
        juce::MemoryOutputStream out;
        out.write ("fLaC", 4);
        out.writeByte ((char)0x84); // last block, VORBIS_COMMENT
        out.writeByte ((char)((blockLength >> 16) & 0xff));
        out.writeByte ((char)((blockLength >> 8) & 0xff));
        out.writeByte ((char)(blockLength & 0xff));
        out.writeRepeatedByte (0, blockBytes);
        return out.getMemoryBlock();
    };

    const auto id3 = [] (juce::uint32 bodySize, size_t bytesAfter)
    {
        juce::MemoryOutputStream out;
        out.write ("ID3\x03\x00\x00", 6);
        for (int shift = 21; shift >= 0; shift -= 7)
            out.writeByte ((char)((bodySize >> shift) & 0x7f));
        out.writeRepeatedByte (0, bytesAfter);
        return out.getMemoryBlock();
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        Verdict verdict;
    };

    const Case cases[] = {
        {"riff and data fit", riff (36 + 1000, 1000, 1000), Verdict::provenWhole},
        {"riff size past the end", riff (36 + 2000, 1000, 1000), Verdict::promisesMore},
        {"data size past the end", riff (36 + 1000, 1002, 1000), Verdict::promisesMore},
        // A recorder that keeps its header current, read between two of its updates.
        {"sizes short of the file", riff (36 + 500, 500, 1000), Verdict::provesNothing},
        {"sizes of 0 (a writer's placeholder)", riff (0, 0, 1000), Verdict::provesNothing},
        {"sizes of 0xFFFFFFFF (a streaming writer's)", riff (0xffffffff, 0xffffffff, 1000), Verdict::provesNothing},
        {"riff fits, data of 0", riff (36 + 1000, 0, 1000), Verdict::provesNothing},
        {"flac metadata block past the end", flacHead (5000, 100), Verdict::promisesMore},
        {"id3v2 tag past the end", id3 (5000, 100), Verdict::promisesMore},
        {"id3v2 tag followed by nothing known", id3 (100, 500), Verdict::provesNothing},
        {"the first bytes of a RIFF header", juce::MemoryBlock ("RIF", 3), Verdict::promisesMore},
        {"empty", juce::MemoryBlock(), Verdict::provesNothing},
        {"text", juce::MemoryBlock ("just some text, not audio at all", 32), Verdict::provesNothing},
    };

    for (const auto& c : cases)
        EXPECT_STREQ (nameOf (ContainerLength::judge (c.bytes, c.bytes, c.bytes.getSize()).verdict), nameOf (c.verdict)) << c.name;
}

// Fraunhofer's VBRI header, in the first frame where LAME puts Xing: its byte count proves
// an MP3 whole, or cut. ffmpeg writes no VBRI header: the test puts one in a frame of its
// own before a constant-rate stream without Xing.
// The frames it counts decide a cut, which only the reader counts: a cut file proves nothing.
TEST (ContainerLength, AVbriHeaderProvesAnMp3WholeOrCut)
{
    TempFolder temp;
    const auto wav = temp.file ("source.wav");
    juce::WavAudioFormat wavFormat;
    ASSERT_TRUE (writeWithJuce (wavFormat, wav, 44100.0, juce::AudioChannelSet::stereo(), 16, 3 * 44100));
    const auto plain = temp.file ("plain.mp3");
    ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-i", wav.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0", plain.getFullPathName()}));

    juce::MemoryBlock stream;
    ASSERT_TRUE (plain.loadFileAsData (stream));
    const auto* first = static_cast<const juce::uint8*> (stream.getData());
    ASSERT_EQ (first[0], 0xff);
    ASSERT_EQ (first[1] & 0xfe, 0xfa) << "MPEG-1 Layer III";

    // 128 kbit/s at 44.1 kHz without padding: 144 * 128000 / 44100 = 417 bytes a frame.
    constexpr int frameBytes = 417;
    constexpr int vbriAt = 4 + 32;
    juce::MemoryBlock frame (frameBytes, true);
    auto* bytes = static_cast<juce::uint8*> (frame.getData());
    std::memcpy (bytes, first, 4);
    bytes[2] = (juce::uint8) (bytes[2] & ~0x02); // no padding
    std::memcpy (bytes + vbriAt, "VBRI", 4);
    const auto putBigEndian = [bytes] (int at, juce::uint32 value, int n)
    {
        for (int i = 0; i < n; ++i)
            bytes[at + i] = (juce::uint8) (value >> (8 * (n - 1 - i)));
    };
    const auto total = (juce::uint32) (frameBytes + stream.getSize());
    const auto streamFrames = (juce::uint32) ((double)stream.getSize() / (144.0 * 128000.0 / 44100.0) + 0.5);
    putBigEndian (vbriAt + 4, 1, 2);             // version
    putBigEndian (vbriAt + 8, 75, 2);            // quality
    putBigEndian (vbriAt + 10, total, 4);        // bytes of the stream
    putBigEndian (vbriAt + 14, streamFrames, 4); // frames of the stream

    juce::MemoryBlock whole (frame);
    whole.append (stream.getData(), stream.getSize());
    const auto file = temp.file ("vbri.mp3");
    ASSERT_TRUE (file.replaceWithData (whole.getData(), whole.getSize()));

    const auto judgement = ContainerLength::judge (file);
    EXPECT_STREQ (nameOf (judgement.verdict), nameOf (Verdict::provenWhole));
    // The frames the stream holds, counting the encoder's delay and padding: up to three
    // frames (0.08 s) past the 3 s encoded.
    EXPECT_NEAR (judgement.promisedSeconds(), 3.04, 0.04);

    for (const double fraction : {0.25, 0.9, 0.995})
    {
        const auto cut = temp.file ("cut.mp3");
        ASSERT_TRUE (cut.replaceWithData (whole.getData(), (size_t)((double)whole.getSize() * fraction)));
        EXPECT_STREQ (nameOf (ContainerLength::judge (cut).verdict), nameOf (Verdict::provesNothing)) << "cut at " << fraction;
    }
}

// A FLAC file's frames end before the tags a tagger appends: an APEv2 tag (a cover picture
// makes it megabytes), with an ID3v1 tag after it or not, leaves a whole file whole and a
// cut one cut, whatever its size.
TEST (ContainerLength, AFlacFileEndingInAnApeTagOfAnySizeIsJudgedByItsFrames)
{
    TempFolder temp;
    const auto wav = temp.file ("source.wav");
    juce::WavAudioFormat wavFormat;
    ASSERT_TRUE (writeWithJuce (wavFormat, wav, 44100.0, juce::AudioChannelSet::stereo(), 16, (int)(container_length_test::fixtureSeconds * 44100)));
    const auto flac = temp.file ("whole.flac");
    ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-i", wav.getFullPathName(), "-c:a", "flac", flac.getFullPathName()}));
    juce::MemoryBlock whole;
    ASSERT_TRUE (flac.loadFileAsData (whole));

    // An APEv2 tag with its header, of about itemBytes (one binary item).
    const auto apeTag = [] (size_t itemBytes)
    {
        juce::MemoryOutputStream item;
        item.writeInt ((int)itemBytes);
        item.writeInt (2); // flags: binary
        item.write ("Cover Art (Front)", 18);
        item.writeRepeatedByte ('p', itemBytes);

        const auto headerOrFooter = [&item] (juce::MemoryOutputStream& out, bool header)
        {
            out.write ("APETAGEX", 8);
            out.writeInt (2000);
            out.writeInt ((int)item.getDataSize() + 32); // the item and the footer
            out.writeInt (1);
            out.writeInt ((int)(0x80000000u | (header ? 0x20000000u : 0u)));
            out.writeRepeatedByte (0, 8);
        };

        juce::MemoryOutputStream tag;
        headerOrFooter (tag, true);
        tag.write (item.getData(), item.getDataSize());
        headerOrFooter (tag, false);
        return tag.getMemoryBlock();
    };

    juce::MemoryBlock id3v1 ("TAG", 3);
    id3v1.append (juce::MemoryBlock (125, true).getData(), 125);

    struct Case
    {
        const char* name;
        size_t audioBytes;
        size_t tagBytes;
        bool withId3v1;
        Verdict verdict;
    };

    const Case cases[] = {
        {"whole, 40 kB tag", whole.getSize(), 40000, false, Verdict::provenWhole},
        {"whole, 300 kB tag", whole.getSize(), 300000, false, Verdict::provenWhole},
        {"whole, 6 MB tag", whole.getSize(), 6000000, false, Verdict::provenWhole},
        {"whole, 6 MB tag and ID3v1", whole.getSize(), 6000000, true, Verdict::provenWhole},
        {"whole, 16 MiB tag", whole.getSize(), 16 * 1024 * 1024 - 200, true, Verdict::provenWhole},
        {"whole, 17 MiB tag", whole.getSize(), 17 * 1024 * 1024, false, Verdict::provenWhole},
        {"cut, 6 MB tag", whole.getSize() * 9 / 10, 6000000, false, Verdict::promisesMore},
    };

    for (const auto& c : cases)
    {
        juce::MemoryBlock bytes (whole.getData(), c.audioBytes);
        const auto tag = apeTag (c.tagBytes);
        bytes.append (tag.getData(), tag.getSize());

        if (c.withId3v1)
            bytes.append (id3v1.getData(), id3v1.getSize());

        const auto file = temp.file ("tagged.flac");
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        EXPECT_STREQ (nameOf (ContainerLength::judge (file).verdict), nameOf (c.verdict)) << c.name;
    }
}
