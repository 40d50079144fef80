// Valid files that were failed or refused, through the real Core: a FLAC file whose last
// frame is far larger than the ones before it (a sound after a long silence), with its
// stream information's frame sizes given or unknown (0), FLAC files of many channels of
// dense 24-bit audio at 176.4 and 192 kHz (frames FFmpeg's demuxer cannot cut), a FLAC file
// whose stream information understates its largest block, and 64-bit WAV files, which are
// refused for their bit depth. A FLAC file that cannot be read at all is refused saying why.

#include "core/support/CoreFixtures.h"
#include "core/support/FlacFrames.h"
#include "engine/formats/ContainerLength.h"
#include "support/CompressedFixtures.h"

#include <cmath>
#include <vector>

using namespace CoreFixtures;
using namespace FlacFrames;

namespace core_valid_files_test
{
/** Runs a tool (no shell), at most 60 s. @returns true when it exited with 0. */
bool runTool (const juce::StringArray& command)
{
    juce::ChildProcess process;

    if (!process.start (command, juce::ChildProcess::wantStdOut))
        return false;

    process.readAllProcessOutput();
    return process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

class CoreValidFilesTest : public CoreTestBase
{
};

// 5 s of digital silence, then 0.1 s of loud 24-bit noise, 44.1 kHz stereo, encoded by
// FFmpeg: its last frame (all noise) is over four times the one before it (mostly silence)
// and hundreds of times the silent ones.
TEST_F (CoreValidFilesTest, AFlacFileWhoseLastFrameIsFarLargerIsReadWhole)
{
    auto& c = makeCore();
    constexpr double rate = 44100.0;
    constexpr juce::int64 silentFrames = 5 * 44100, noiseFrames = 4410;
    const auto wav = file ("late-source.wav");
    const auto flac = file ("late.flac");

    ASSERT_TRUE (WorkerFixtures::writeWav (wav, 0x3, rate, 24, silentFrames + noiseFrames, [] (int ch, juce::int64 frame)
                                           {
                                               if (frame < silentFrames)
                                                   return 0.0f;
                                               juce::Random random (frame * 2 + ch);
                                               return 0.9f * (2.0f * random.nextFloat() - 1.0f); }));
    ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-i", wav.getFullPathName(), "-c:a", "flac", flac.getFullPathName()}));
    wav.deleteFile();
    import (flac);

    ASSERT_TRUE (runBatch (false));
    const auto* job = c.getJobList().getJobByInputFile (flac);
    ASSERT_NE (job, nullptr);
    EXPECT_FALSE (job->hasErrorsOccured()) << job->getFailureReason();
    EXPECT_EQ (job->getStreamInfo().lengthInSamples, silentFrames + noiseFrames);
    EXPECT_TRUE (std::isfinite (job->getResults (false).getIntegratedLoudness()));
}

// Silence in whole frames of 4,096, then one frame of loud 24-bit noise, encoded by FFmpeg,
// with the stream information's smallest and largest frame sizes (bytes 12 to 17) set to 0,
// "unknown", as the format allows: nothing but the frames themselves bounds the last frame,
// which is hundreds of times the size of the silent ones before it. It is read whole; cut
// within its last frame it is processed as the frames before it, its job saying where it
// ends of the length its header gives; with the last frame's second half and more than a
// frame's worth after it turned to noise it fails naming the time.
TEST_F (CoreValidFilesTest, AFlacFileWithoutFrameSizesIsJudgedByItsFrames)
{
    auto& c = makeCore();
    constexpr int blockFrames = 4096;
    constexpr juce::int64 silentFrames = 54 * blockFrames; // about 5 s
    const auto wav = file ("unsized-source.wav");
    const auto encoded = file ("encoded.flac");

    ASSERT_TRUE (WorkerFixtures::writeWav (wav, 0x3, 44100.0, 24, silentFrames + blockFrames, [] (int ch, juce::int64 frame)
                                           {
                                               if (frame < silentFrames)
                                                   return 0.0f;
                                               juce::Random random (frame * 2 + ch);
                                               return 0.9f * (2.0f * random.nextFloat() - 1.0f); }));
    ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-i", wav.getFullPathName(), "-c:a", "flac", "-frame_size", juce::String (blockFrames), encoded.getFullPathName()}));
    wav.deleteFile();

    juce::MemoryBlock bytes;
    ASSERT_TRUE (encoded.loadFileAsData (bytes));
    for (int i = 12; i < 18; ++i)
        bytes[i] = 0;

    // The frame of noise (about 9 KB) ends the file; the silent ones take 16 bytes each.
    ASSERT_GT (bytes.getSize(), (size_t)12000);
    const auto noiseFrameMiddle = bytes.getSize() - 4000;

    juce::MemoryBlock damaged (bytes.getData(), noiseFrameMiddle);
    juce::MemoryBlock noise (60000);
    juce::Random random (59);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[(int)i] = (char)random.nextInt (256);
    damaged.append (noise.getData(), noise.getSize());

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::int64 frames; // -1: the read fails
        const char* error;  // part of the job's error; nullptr: none
    };

    const Case cases[] = {
        {"unsized.flac", bytes, silentFrames + blockFrames, nullptr},
        {"unsized-cut.flac", juce::MemoryBlock (bytes.getData(), noiseFrameMiddle), silentFrames, "the file ends at 00:00:05 of the 00:00:05 its header gives"},
        {"unsized-damaged.flac", damaged, -1, "damaged data at 00:00:05"},
    };

    for (const auto& flac : cases)
    {
        ASSERT_TRUE (file (flac.name).replaceWithData (flac.bytes.getData(), flac.bytes.getSize()));
        import (file (flac.name));
    }

    // Normalised: a scan would refuse to copy the cut file, whose length is not the announced one.
    ASSERT_TRUE (runBatch (true));

    for (const auto& flac : cases)
    {
        SCOPED_TRACE (flac.name);
        const auto* job = c.getJobList().getJobByInputFile (file (flac.name));
        ASSERT_NE (job, nullptr);

        if (flac.error != nullptr)
            EXPECT_TRUE (job->getFailureReason().contains (flac.error)) << job->getFailureReason();
        else
            EXPECT_FALSE (job->hasErrorsOccured()) << job->getFailureReason();

        if (flac.frames >= 0)
        {
            // Cut short of its total samples, it is processed as the audio it holds, as cut.
            EXPECT_EQ (WorkerFixtures::whatIsWrongWithAJobReadAsItIs (*job, file (flac.name)), "");
            EXPECT_EQ (job->getStreamInfo().lengthInSamples, flac.frames);
        }
    }
}

// Frames of 4,096 and 44,000 samples where the stream information gives 4,097 as the
// largest block: libFLAC decodes it whole (FFmpeg's decoder refuses the second frame, and
// the file read as its first 4,096 frames). It is read whole, as the same samples in a WAV
// file measure, and normalised whole; the watch folder's judgement finds it whole.
TEST_F (CoreValidFilesTest, AFlacFileWhoseStreamInformationUnderstatesItsLargestBlockIsReadWhole)
{
    auto& c = makeCore();
    const std::vector<int> blocks{4096, 44000};
    constexpr juce::int64 totalFrames = 4096 + 44000;
    const auto noise = [] (int ch, juce::int64 frame)
    {
        juce::Random random (frame * 2 + ch + 1);
        return (juce::int16) (random.nextInt (20001) - 10000); // about -13 dBFS RMS
    };

    const auto flac = file ("understated.flac");
    const auto wav = file ("understated.wav");
    ASSERT_TRUE (writeVariableBlockFlac (flac, blocks, 4097, noise));
    ASSERT_EQ (framesLibFlacDecodes (flac), totalFrames);
    // The watch folder's judgement takes the last frame as the reader does: the file is whole.
    EXPECT_EQ ((int)ContainerLength::judge (flac).verdict, (int)ContainerLength::Verdict::provenWhole);
    ASSERT_TRUE (WorkerFixtures::writeWav (wav, 0x3, 44100.0, 16, totalFrames, [noise] (int ch, juce::int64 frame)
                                           { return (float)noise (ch, frame) / 32768.0f; }));

    import (flac);
    import (wav);
    ASSERT_TRUE (runBatch (true));

    const auto* flacJob = c.getJobList().getJobByInputFile (flac);
    const auto* wavJob = c.getJobList().getJobByInputFile (wav);
    ASSERT_NE (flacJob, nullptr);
    ASSERT_NE (wavJob, nullptr);
    ASSERT_FALSE (flacJob->hasErrorsOccured()) << flacJob->getFailureReason();
    EXPECT_EQ (flacJob->getStreamInfo().lengthInSamples, totalFrames);

    // The same 16-bit samples: FLAC is lossless.
    EXPECT_NEAR (flacJob->getResults (false).getIntegratedLoudness(), wavJob->getResults (false).getIntegratedLoudness(), 0.001f);

    const auto outputs = flacJob->getOutputFiles();
    ASSERT_EQ (outputs.size(), 1);
    EXPECT_EQ (WorkerFixtures::readBack (juce::File (outputs[0])).lengthInSamples, totalFrames);
}

// FFmpeg 5.1's demuxer hands out no frame of these (over about 220 KB each); libFLAC reads
// them, and they measure as the WAV files they were made from.
TEST_F (CoreValidFilesTest, DenseMultichannelHighRateFlacFilesAreRead)
{
    auto& c = makeCore();

    struct Dense
    {
        const char* name;
        int sampleRate;
        int numChannels;
    };

    const Dense cases[] = {{"six176k4", 176400, 6}, {"six192k", 192000, 6}, {"eight176k4", 176400, 8}, {"eight192k", 192000, 8}};

    for (const auto& dense : cases)
    {
        const auto wav = file (juce::String (dense.name) + ".wav");
        const auto flac = file (juce::String (dense.name) + ".flac");
        ASSERT_TRUE (runTool ({"sox", "-R", "-n", "-r", juce::String (dense.sampleRate), "-b", "24", "-c", juce::String (dense.numChannels),
                               wav.getFullPathName(), "synth", "2", "whitenoise", "vol", "0.9"}));
        ASSERT_TRUE (compressed_fixtures::runFfmpeg ({"-i", wav.getFullPathName(), "-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24", flac.getFullPathName()}));
        import (wav);
        import (flac);
    }

    ASSERT_TRUE (runBatch (true, 240000));

    for (const auto& dense : cases)
    {
        SCOPED_TRACE (dense.name);
        const auto* wavJob = c.getJobList().getJobByInputFile (file (juce::String (dense.name) + ".wav"));
        const auto* flacJob = c.getJobList().getJobByInputFile (file (juce::String (dense.name) + ".flac"));
        ASSERT_NE (wavJob, nullptr);
        ASSERT_NE (flacJob, nullptr);
        ASSERT_FALSE (flacJob->hasErrorsOccured()) << flacJob->getFailureReason();
        EXPECT_EQ (flacJob->getStreamInfo().lengthInSamples, 2 * dense.sampleRate);
        EXPECT_EQ (flacJob->getStreamInfo().bitsPerSample, 24);

        // The same 24-bit samples: FLAC is lossless.
        EXPECT_NEAR (flacJob->getResults (false).getIntegratedLoudness(), wavJob->getResults (false).getIntegratedLoudness(), 0.001f);
        EXPECT_NEAR (flacJob->getResults (false).getMaxTruePeakDb(), wavJob->getResults (false).getMaxTruePeakDb(), 0.001f);

        const auto outputs = flacJob->getOutputFiles();
        ASSERT_EQ (outputs.size(), 1);
        EXPECT_EQ (WorkerFixtures::readBack (juce::File (outputs[0])).lengthInSamples, 2 * dense.sampleRate);
    }
}

TEST_F (CoreValidFilesTest, RefusalsNameTheirCause)
{
    makeCore();

    struct Refusal
    {
        const char* fileName;
        std::function<bool (const juce::File&)> make;
        int code;
        const char* fileText;
        const char* detail; // a part of the detail text; empty: none
    };

    const auto encodeFrom = [this] (const juce::StringArray& codecArguments)
    {
        return [this, codecArguments] (const juce::File& target)
        {
            const auto source = file ("source.wav");
            juce::StringArray arguments{"-i", source.getFullPathName()};
            arguments.addArray (codecArguments);
            arguments.add (target.getFullPathName());
            return writeTone (source, 0.5) && compressed_fixtures::runFfmpeg (arguments);
        };
    };

    const Refusal cases[] = {
        {"take.wav", encodeFrom ({"-c:a", "pcm_s64le"}), ImportError::unsupportedBitDepth, "take.wav 64Bit", ""},
        {"double.wav", encodeFrom ({"-c:a", "pcm_f64le"}), ImportError::unsupportedBitDepth, "double.wav 64Bit", ""},
        // A FLAC marker and stream information, and no frame that holds after them: bytes
        // that hold no frame (sync codes among them fail their header's CRC-8).
        {"frameless.flac", [encodeFrom] (const juce::File& target)
         {
             juce::MemoryBlock bytes;
             if (!encodeFrom ({"-c:a", "flac"}) (target) || !target.loadFileAsData (bytes))
                 return false;
             juce::Random random (52);
             for (size_t i = 8192; i < bytes.getSize(); ++i)
                 static_cast<char*> (bytes.getData())[i] = (char)random.nextInt (256);
             return target.replaceWithData (bytes.getData(), bytes.getSize());
         },
         ImportError::unsupportedAudioFormat, "frameless.flac", "no FLAC frame decodes"},
        {"marker.flac", [] (const juce::File& target)
         { return target.replaceWithText ("fLaC"); },
         ImportError::unsupportedAudioFormat, "marker.flac", "stream information"},
    };

    for (const auto& refusal : cases)
    {
        SCOPED_TRACE (refusal.fileName);
        const auto target = file (refusal.fileName);
        ASSERT_TRUE (refusal.make (target));

        const auto error = core->importFiles (target, false);
        EXPECT_EQ (error.getCode(), refusal.code) << error.getDescription();
        EXPECT_EQ (error.getFileText(), juce::String (refusal.fileText));

        if (juce::String (refusal.detail).isEmpty())
        {
            EXPECT_TRUE (error.getDetailText().isEmpty()) << error.getDetailText();
        }
        else
        {
            EXPECT_TRUE (error.getDetailText().contains (refusal.detail)) << error.getDetailText();
        }
    }
}
} // namespace core_valid_files_test
