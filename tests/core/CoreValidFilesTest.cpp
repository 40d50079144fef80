// Valid files that were failed or refused, through the real Core: a FLAC file whose last
// frame is far larger than the ones before it (a sound after a long silence), FLAC files of
// many channels of dense 24-bit audio at 176.4 and 192 kHz (frames FFmpeg's demuxer cannot
// cut), and 64-bit WAV files, which are refused for their bit depth. A FLAC file that
// cannot be read at all is refused saying why.

#include "core/support/CoreFixtures.h"
#include "support/CompressedFixtures.h"

#include <cmath>

using namespace CoreFixtures;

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
        // A FLAC marker and stream information, and nothing that decodes after them.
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
         ImportError::unsupportedAudioFormat, "frameless.flac", "decode"},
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
