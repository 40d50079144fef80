// Files through the real job core's batch as the container judgement and the readers see
// them: valid files that a second parser beside the readers once took for cut (a FLAC
// whose stream information understates its largest block, a FLAC with an APEv2 tag after
// its last frame, a WAV whose RIFF size counts the pad byte its odd data chunk lacks) are
// judged whole and read whole; a cut WAV and a cut FLAC are processed as the audio they
// hold, as jobs with an error that comply on neither side, whose reports give the error in
// place of the verdict. A whole MP3 with tags after its frames proves itself whole; a cut
// one is found cut by its reader. An Ogg file with a comment of 1 MB and a chain of two links
// are whole; an Ogg cut at 30 % or 70 % (no end-of-stream page) is processed as cut. Every
// file is made by the test (JUCE's writer, ffmpeg, bytes).

#include "bench/sonorell-bench/JobLine.h"
#include "core/reports/JobReport.h"
#include "core/support/CoreFixtures.h"
#include "engine/formats/ContainerLength.h"
#include "support/CompressedFixtures.h"
#include "support/OggPages.h"

namespace cut_input_batch_test
{
using namespace CoreFixtures;

constexpr double rate = 48000.0;
constexpr double takeSeconds = 2.5;
constexpr juce::int64 takeFrames = (juce::int64) (takeSeconds * rate);

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** A loud stereo tone (normalised, so the output has verdicts of its own) as FLAC, in
    frames of frameSize. */
juce::File flacTone (const juce::File& folder, const juce::String& name, int frameSize)
{
    const auto wav = folder.getChildFile (name + ".source.wav");
    const auto flac = folder.getChildFile (name);
    EXPECT_TRUE (writeTone (wav, takeSeconds, -10.0f));
    EXPECT_TRUE (compressed_fixtures::runFfmpeg ({"-i", wav.getFullPathName(), "-c:a", "flac", "-frame_size", juce::String (frameSize), flac.getFullPathName()}));
    wav.deleteFile();
    return flac;
}

/** A loud stereo tone as Ogg Vorbis, with ffmpeg's further arguments (before the codec's). */
juce::File oggTone (const juce::File& folder, const juce::String& name, const juce::StringArray& extra = {})
{
    const auto wav = folder.getChildFile (name + ".source.wav");
    const auto ogg = folder.getChildFile (name);
    EXPECT_TRUE (writeTone (wav, takeSeconds, -10.0f));
    juce::StringArray arguments{"-i", wav.getFullPathName()};
    arguments.addArray (extra);
    arguments.addArray ({"-c:a", "libvorbis", ogg.getFullPathName()});
    EXPECT_TRUE (compressed_fixtures::runFfmpeg (arguments));
    wav.deleteFile();
    return ogg;
}

/** An APEv2 tag (header, one item, footer) as a tagger appends it to a file. */
juce::MemoryBlock apeTag()
{
    juce::MemoryOutputStream item;
    item.writeInt (4); // value bytes
    item.writeInt (0); // flags: UTF-8 text
    item.write ("Title\0take", 10);

    const auto tagBytes = (int)item.getDataSize() + 32; // items and footer
    const auto part = [&] (bool header)
    {
        juce::MemoryOutputStream out;
        out.write ("APETAGEX", 8);
        out.writeInt (2000);
        out.writeInt (tagBytes);
        out.writeInt (1);
        out.writeInt ((int)(0x80000000u | (header ? 0x20000000u : 0u))); // holds a header; is the header
        out.writeRepeatedByte (0, 8);
        return out.getMemoryBlock();
    };

    juce::MemoryBlock tag;
    tag.append (part (true).getData(), 32);
    tag.append (item.getData(), item.getDataSize());
    tag.append (part (false).getData(), 32);
    return tag;
}

struct Made
{
    juce::File file;
    juce::int64 framesHeld = 0; ///< -1: as many as the reader decodes
    bool outputChecked = true;  ///< false: only the judgement and the job's error are checked
};

/** 10 s of noisy tones as Ogg Vorbis (noise, so that the audio outweighs the headers)
    cut to the fraction of its bytes: a writer that stopped, leaving no end-of-stream page. */
Made cutOgg (const juce::File& folder, double fraction)
{
    const auto ogg = folder.getChildFile ("take.ogg");
    EXPECT_TRUE (compressed_fixtures::encode (ogg, {"ogg", ".ogg", {"-c:a", "libvorbis"}}, 10.0));
    auto bytes = bytesOf (ogg);
    bytes.setSize ((size_t)((double)bytes.getSize() * fraction));
    ogg.replaceWithData (bytes.getData(), bytes.getSize());
    return Made{ogg, -1};
}

struct BatchCase
{
    const char* name;
    std::function<Made (const juce::File& folder)> make;
    ContainerLength::Verdict verdict;
    const char* error;             // the job's error, as its row and JSON line give it; empty: none
    bool headerGivesLength = true; // false: an Ogg file, whose header gives no length
};

/** The take as an MP3 with an Info header (LAME's delay and padding in its tag), and the
    frames FFmpeg decodes of it whole. */
juce::File mp3Tone (const juce::File& folder, juce::int64& framesDecoded)
{
    const auto wav = folder.getChildFile ("take-source.wav");
    EXPECT_TRUE (writeTone (wav, takeSeconds, -10.0f));
    const auto mp3 = folder.getChildFile ("take.mp3");
    EXPECT_TRUE (compressed_fixtures::runFfmpeg ({"-i", wav.getFullPathName(), "-c:a", "libmp3lame", "-b:a", "128k", mp3.getFullPathName()}));
    framesDecoded = compressed_fixtures::decodeWithFfmpeg (mp3, 2).getNumSamples();
    return mp3;
}

const BatchCase batchCases[] = {
    {"FlacWithBlocksAboveItsStatedLargest", [] (const juce::File& folder)
     {
         // STREAMINFO's smallest and largest block (bytes 8-11) say 4096; every block holds 4608.
         const auto flac = flacTone (folder, "take.flac", 4608);
         auto bytes = bytesOf (flac);
         auto* info = static_cast<juce::uint8*> (bytes.getData()) + 8;
         info[0] = info[2] = 0x10;
         info[1] = info[3] = 0x00;
         flac.replaceWithData (bytes.getData(), bytes.getSize());
         // Reading such blocks in the middle of a stream is the FLAC reader's own matter.
         return Made{flac, takeFrames, false};
     },
     ContainerLength::Verdict::provenWhole, ""},
    {"FlacWithAnApeTagAfterItsLastFrame", [] (const juce::File& folder)
     {
         const auto flac = flacTone (folder, "take.flac", 4096);
         const auto tag = apeTag();
         juce::FileOutputStream (flac).write (tag.getData(), tag.getSize());
         return Made{flac, takeFrames};
     },
     ContainerLength::Verdict::provenWhole, ""},
    {"WavWhoseRiffSizeCountsAMissingPadByte", [] (const juce::File& folder)
     {
         // Mono 24-bit of an odd frame count: an odd data chunk, ending the file without its pad byte.
         const auto source = folder.getChildFile ("source.wav");
         const juce::int64 frames = takeFrames + 1;
         EXPECT_TRUE (WorkerFixtures::writeWav (source, 0x4, rate, 24, frames, WorkerFixtures::sine (rate, 997.0, -10.0f)));
         auto bytes = bytesOf (source);
         const auto dataBytes = (int)(frames * 3);
         const auto dataStart = (int)bytes.getSize() - dataBytes - 1; // JUCE writes the pad byte
         EXPECT_EQ (juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + dataStart - 4), (juce::uint32)dataBytes);
         bytes.setSize (bytes.getSize() - 1);
         const auto wav = folder.getChildFile ("take.wav");
         wav.replaceWithData (bytes.getData(), bytes.getSize());
         EXPECT_EQ ((juce::int64)juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + 4), (juce::int64)bytes.getSize() - 8 + 1);
         return Made{wav, frames};
     },
     ContainerLength::Verdict::provenWhole, ""},
    {"CutWav", [] (const juce::File& folder)
     {
         // 2.5 s announced, 1.5 s held (JUCE writes no chunk after the data).
         const auto wav = folder.getChildFile ("take.wav");
         EXPECT_TRUE (writeTone (wav, takeSeconds, -10.0f));
         auto bytes = bytesOf (wav);
         bytes.setSize (bytes.getSize() - (size_t)(rate * 6));
         wav.replaceWithData (bytes.getData(), bytes.getSize());
         return Made{wav, (juce::int64) (1.5 * rate)};
     },
     ContainerLength::Verdict::promisesMore, "Processed as cut: the file ends at 00:00:01 of the 00:00:02 its header gives"},
    {"CutWavOfTheSameSecond", [] (const juce::File& folder)
     {
         // 10 frames short: both times read 00:00:02, so the frames tell them apart.
         const auto wav = folder.getChildFile ("take.wav");
         EXPECT_TRUE (writeTone (wav, takeSeconds, -10.0f));
         auto bytes = bytesOf (wav);
         bytes.setSize (bytes.getSize() - 10 * 6);
         wav.replaceWithData (bytes.getData(), bytes.getSize());
         return Made{wav, takeFrames - 10};
     },
     ContainerLength::Verdict::promisesMore, "Processed as cut: the file ends at 00:00:02 of the 00:00:02 its header gives (119,990 of 120,000 frames)"},
    {"CutFlac", [] (const juce::File& folder)
     {
         // Cut inside a frame past 1.5 s: the audio held is what the reader decodes.
         const auto flac = flacTone (folder, "take.flac", 4096);
         auto bytes = bytesOf (flac);
         bytes.setSize (bytes.getSize() * 6 / 10);
         flac.replaceWithData (bytes.getData(), bytes.getSize());
         return Made{flac, -1};
     },
     ContainerLength::Verdict::promisesMore, "Processed as cut: the file ends at 00:00:01 of the 00:00:02 its header gives"},
    {"Mp3WithAnApeTagAndId3v1AfterItsFrames", [] (const juce::File& folder)
     {
         juce::int64 frames = 0;
         const auto mp3 = mp3Tone (folder, frames);
         const auto tag = apeTag();
         juce::FileOutputStream out (mp3);
         out.write (tag.getData(), tag.getSize());
         out.write ("TAG", 3);
         out.writeRepeatedByte (0, 125);
         return Made{mp3, frames};
     },
     ContainerLength::Verdict::provenWhole, ""},
    {"CutMp3", [] (const juce::File& folder)
     {
         // Cut inside a frame past 1.5 s: its frames before the cut are what it holds.
         juce::int64 frames = 0;
         const auto mp3 = mp3Tone (folder, frames);
         auto bytes = bytesOf (mp3);
         bytes.setSize (bytes.getSize() * 6 / 10);
         mp3.replaceWithData (bytes.getData(), bytes.getSize());
         return Made{mp3, -1};
     },
     ContainerLength::Verdict::provesNothing, "Processed as cut: the file ends at 00:00:01 of the 00:00:02 its header gives"},
    {"OggWithACommentOf1MB", [] (const juce::File& folder)
     {
         // A comment too long for a command line comes from a metadata file.
         const auto metadata = folder.getChildFile ("comment.txt");
         metadata.replaceWithText (";FFMETADATA1\ncomment=" + juce::String::repeatedString ("x", 1 << 20) + "\n");
         return Made{oggTone (folder, "take.ogg", {"-i", metadata.getFullPathName(), "-map_metadata", "1"}), takeFrames};
     },
     ContainerLength::Verdict::provenWhole, "", false},
    {"OggChainOfTwoLinks", [] (const juce::File& folder)
     {
         const auto link = bytesOf (oggTone (folder, "link.ogg"));
         const auto chain = ogg_pages::chain ({link, link});
         const auto ogg = folder.getChildFile ("take.ogg");
         ogg.replaceWithData (chain.getData(), chain.getSize());
         return Made{ogg, 2 * takeFrames};
     },
     ContainerLength::Verdict::provenWhole, "", false},
    {"OggCutAt30Percent", [] (const juce::File& folder)
     { return cutOgg (folder, 0.3); },
     ContainerLength::Verdict::promisesMore, "Processed as cut: the file ends at 00:00:02, before the end its header gives", false},
    {"OggCutAt70Percent", [] (const juce::File& folder)
     { return cutOgg (folder, 0.7); },
     ContainerLength::Verdict::promisesMore, "Processed as cut: the file ends at 00:00:06, before the end its header gives", false},
};

class CutInputBatch : public CoreTestBase,
                      public ::testing::WithParamInterface<BatchCase>
{
};
} // namespace cut_input_batch_test

using namespace cut_input_batch_test;

TEST_P (CutInputBatch, IsJudgedAsItsReaderReadsItAndACutOneNeverComplies)
{
    const auto made = GetParam().make (files.folder);
    ASSERT_TRUE (made.file.existsAsFile());

    const auto judged = ContainerLength::judge (made.file);
    EXPECT_EQ ((int)judged.verdict, (int)GetParam().verdict) << "the watch folder's judgement";
    if (GetParam().headerGivesLength)
    {
        EXPECT_NEAR (judged.promisedSeconds(), takeSeconds, 1.0 / rate) << "the header's length";
    }

    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
    import (made.file);
    ASSERT_TRUE (runBatch (true));

    const auto* job = c.getJobList().getJobByInputFile (made.file);
    ASSERT_NE (job, nullptr);
    const auto line = juce::JSON::parse (JobLine::toText (JobLine::forJob (*job)));
    const juce::String error (GetParam().error);

    if (!made.outputChecked)
    {
        EXPECT_TRUE (line.getProperty ("error", {}).isVoid()) << line.getProperty ("error", {}).toString();
        return;
    }

    const auto output = line.getProperty ("output", {});
    ASSERT_TRUE (output.isString()) << JobLine::toText (JobLine::forJob (*job));
    const auto held = WorkerFixtures::readBack (juce::File (output.toString())).lengthInSamples;

    if (error.isEmpty())
    {
        EXPECT_TRUE (line.getProperty ("error", {}).isVoid()) << line.getProperty ("error", {}).toString();
        EXPECT_TRUE ((bool)line.getProperty ("outCompliant", {}));
        EXPECT_EQ (held, made.framesHeld) << "read whole";
        EXPECT_EQ (job->getStreamInfo().lengthInSamples, made.framesHeld) << "measured whole";
        return;
    }

    EXPECT_EQ (line.getProperty ("error", {}).toString(), error) << "the JSON line and the row";
    EXPECT_EQ (JobReport::failureText (*job), error);
    EXPECT_FALSE ((bool)line.getProperty ("compliant", {}));
    ASSERT_TRUE (line.getProperty ("outCompliant", {}).isBool()) << "an output was written and measured";
    EXPECT_FALSE ((bool)line.getProperty ("outCompliant", {}));
    EXPECT_EQ (held, made.framesHeld >= 0 ? made.framesHeld : job->getStreamInfo().lengthInSamples) << "the audio it holds";

    if (GetParam().headerGivesLength)
    {
        EXPECT_LT (held, takeFrames);
    }

    for (const bool inputSide : {true, false})
    {
        const auto text = JobReport (*job, inputSide, true).getText (juce::Time());
        EXPECT_TRUE (text.contains ("\n" + error + "\n")) << text;
        EXPECT_FALSE (text.contains ("File is ")) << "no verdict: " << text;
    }
}

INSTANTIATE_TEST_SUITE_P (Files, CutInputBatch, ::testing::ValuesIn (batchCases),
                          [] (const ::testing::TestParamInfo<BatchCase>& param)
                          { return std::string (param.param.name); });
