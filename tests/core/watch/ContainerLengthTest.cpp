/*
 * Checks ContainerLength::claimsMoreThanHeld, which reports whether a file's container promises
 * more than the file holds. The parameterised test writes a WAV, converts it with ffmpeg where the
 * case asks for that, expects no report for the whole file, then cuts it at four points and
 * compares each answer with the case's flag. The second test builds small headers in memory,
 * without files or ffmpeg, so that one size field at a time can disagree with the bytes present.
 */
#include "core/watch/ContainerLength.h"

#include "core/support/WorkerFixtures.h"
#include "support/CompressedFixtures.h"

#include <gtest/gtest.h>

// Files as a copy leaves them when it stalls: the first part of a finished file, whose
// container already says how long the whole is. Each is made whole by the test (JUCE's
// writer, ffmpeg), then cut.

namespace container_length_test
{
using namespace WorkerFixtures;

struct LengthCase
{
    // Becomes part of the test's name, so GoogleTest needs it unique and made of letters, digits
    // and underscores.
    const char* name;
    const char* extension;
    juce::StringArray ffmpegArguments; // from a 16-bit WAV; empty: the WAV itself
    bool cutIsTold;                    // false where the container says no length
};

class ContainerLengthCases : public ::testing::TestWithParam<LengthCase>
{
protected:
    // Returns a value, so GoogleTest's ASSERT macros can't be used here: a failed write or
    // conversion is recorded with EXPECT, and the caller's load and size checks stop the test.
    juce::File makeWhole()
    {
        const auto wav = temp.file ("source.wav");
        EXPECT_TRUE (writeWav (wav, 0x3, 44100.0, 16, 3 * 44100, sine (44100.0, 997.0, -10.0f)));

        if (GetParam().ffmpegArguments.isEmpty())
            return wav;

        // The base name must differ from the source's: the Rf64 case also ends in .wav, and ffmpeg
        // would otherwise read and write the same file.
        const auto target = temp.file (juce::String ("whole") + GetParam().extension);
        juce::StringArray arguments{"-i", wav.getFullPathName()};
        arguments.addArray (GetParam().ffmpegArguments);
        arguments.add (target.getFullPathName());
        EXPECT_TRUE (compressed_fixtures::runFfmpeg (arguments));
        return target;
    }

    // GoogleTest builds a new fixture for each case, so the fixed file names don't meet those of
    // another case.
    TempFolder temp;
};
} // namespace container_length_test

using namespace container_length_test;

TEST_P (ContainerLengthCases, AWholeFileHoldsWhatItSaysAndACutOneDoesNot)
{
    const auto whole = makeWhole();
    juce::MemoryBlock bytes;
    ASSERT_TRUE (whole.loadFileAsData (bytes));
    // Above 4000 bytes, the shortest cut still keeps 80 bytes, more than a plain 44-byte WAV
    // header, and the longest lacks at least 20.
    ASSERT_GT (bytes.getSize(), 4000u);
    EXPECT_FALSE (ContainerLength::claimsMoreThanHeld (whole));

    // From a cut near the header to one that lacks only the last 0.5 percent.
    for (const double fraction : {0.02, 0.25, 0.9, 0.995})
    {
        const auto cut = temp.file (juce::String ("cut") + GetParam().extension);
        ASSERT_TRUE (cut.replaceWithData (bytes.getData(), (size_t)((double)bytes.getSize() * fraction)));
        EXPECT_EQ (ContainerLength::claimsMoreThanHeld (cut), GetParam().cutIsTold) << "cut at " << fraction;
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, ContainerLengthCases,
                          ::testing::Values (LengthCase{"Wav", ".wav", {}, true},
                                             LengthCase{"Rf64", ".wav", {"-c:a", "pcm_s24le", "-rf64", "always"}, true},
                                             LengthCase{"Aiff", ".aiff", {"-c:a", "pcm_s16be"}, true},
                                             LengthCase{"Aiff24", ".aiff", {"-c:a", "pcm_s24be"}, true},
                                             LengthCase{"Flac", ".flac", {"-c:a", "flac"}, true},
                                             LengthCase{"FlacSmallFrames", ".flac", {"-c:a", "flac", "-frame_size", "1152"}, true},
                                             LengthCase{"Mp3Info", ".mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, true},
                                             LengthCase{"Mp3Xing", ".mp3", {"-c:a", "libmp3lame", "-q:a", "4"}, true},
                                             LengthCase{"Mp3WithTags", ".mp3", {"-c:a", "libmp3lame", "-b:a", "96k", "-id3v2_version", "3", "-metadata", "title=take"}, true},
                                             // Tags longer than the first read (as a cover picture makes them).
                                             LengthCase{"Mp3LongTag", ".mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-metadata", "comment=" + juce::String::repeatedString ("x", 100000)}, true},
                                             LengthCase{"FlacLongComment", ".flac", {"-c:a", "flac", "-metadata", "comment=" + juce::String::repeatedString ("x", 100000)}, true},
                                             LengthCase{"Mp3WithoutXing", ".mp3", {"-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0"}, false},
                                             LengthCase{"Ogg", ".ogg", {"-c:a", "libvorbis"}, false}),
                          [] (const ::testing::TestParamInfo<LengthCase>& param)
                          { return std::string (param.param.name); });

// Damage that is not a cut: a size field that lies, a metadata block past the end, an
// ID3v2 tag past the end, and bytes that are no container.
TEST (ContainerLength, SizeFieldsPastTheEndAreToldAndOthersAreNot)
{
    // A mono 16-bit PCM WAV of 44 + dataBytes bytes. The RIFF size leaves out its own first 8
    // bytes, so a true one is 36 + dataBytes: 1036 for 1000 bytes of audio in a file of 1044.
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

    // The block length is 24 bits, high byte first: 5000 is written as 00 13 88.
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

    // An ID3v2 size has 7 bits in each of four bytes, high part first: 5000 is 39 * 128 + 8,
    // written as 0, 0, 39, 8. It doesn't count the 10-byte header.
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
        bool told;
    };

    // The data size of 1002 is only 2 bytes too long, so a small excess must be told too. The tag
    // of 100 ends at byte 110 of 510, and the zeros after it claim no length.
    const Case cases[] = {
        {"riff and data fit", riff (36 + 1000, 1000, 1000), false},
        {"riff size past the end", riff (36 + 2000, 1000, 1000), true},
        {"data size past the end", riff (36 + 1000, 1002, 1000), true},
        {"sizes smaller than the file (a writer's placeholder)", riff (36, 0, 1000), false},
        {"flac metadata block past the end", flacHead (5000, 100), true},
        {"id3v2 tag past the end", id3 (5000, 100), true},
        {"id3v2 tag followed by nothing known", id3 (100, 500), false},
        {"text", juce::MemoryBlock ("just some text, not audio at all", 32), false},
    };

    // The block held in memory stands for the whole file, so its own size is passed as the length.
    // EXPECT lets the remaining cases run after a mismatch.
    for (const auto& c : cases)
        EXPECT_EQ (ContainerLength::claimsMoreThanHeld (c.bytes, c.bytes, c.bytes.getSize()), c.told) << c.name;
}
