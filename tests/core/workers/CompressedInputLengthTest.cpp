// A compressed input is as long as it decodes, not as its headers announce: the scan gives
// the job exactly the frames FFmpeg's own decode of the file holds, and the normalised WAV
// holds as many. Every compressed format runs through the real job core, both when a Scan
// run comes first and when Scan & Normalize does everything at once. A file's tags, however
// many, stay with its job and reach the outputs that carry them.

#include "core/support/CoreFixtures.h"
#include "support/CompressedFixtures.h"

using namespace CoreFixtures;

namespace
{
constexpr double fixtureSeconds = 3.0;

struct RunCase
{
    const char* name;
    bool scanFirst;
};

void PrintTo (const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

class CompressedInputLength : public CoreTestBase, public ::testing::WithParamInterface<RunCase>
{
protected:
    /** The encoded inputs and ffmpeg's frame counts, made once for both cases. */
    static void SetUpTestSuite()
    {
        originals = std::make_unique<JobFixtures::TemporaryFolder>();

        for (const auto& encoding : compressed_fixtures::allEncodings())
        {
            const auto input = originals->folder.getChildFile (juce::String (encoding.name) + encoding.extension);
            const bool encoded = compressed_fixtures::encode (input, encoding, fixtureSeconds);
            decodedFrames.push_back (encoded ? compressed_fixtures::decodeWithFfmpeg (input, 2).getNumSamples() : -1);
        }
    }

    static void TearDownTestSuite() { originals.reset(); }

    ProcessingJob* jobOf (const juce::String& inputName) const
    {
        for (auto* job : core->getJobs())
            if (juce::File (job->getInputFiles()[0]).getFileName() == inputName)
                return job;

        return nullptr;
    }

    /** Checks that the job of encoding e ended without errors, in the given state, as long
        as ffmpeg's decode; returns it, or nullptr when there is none. */
    const ProcessingJob* expectFinishedWithEveryFrame (size_t e, int stateBit) const
    {
        const auto& encoding = compressed_fixtures::allEncodings()[e];
        const auto name = juce::String (encoding.name) + encoding.extension;
        SCOPED_TRACE (name);
        const auto* job = jobOf (name);
        EXPECT_NE (job, nullptr);
        if (job == nullptr)
            return nullptr;

        EXPECT_FALSE (job->hasErrorsOccured());
        EXPECT_TRUE (job->hasStateBit (stateBit));
        EXPECT_EQ (job->getStreamInfo().lengthInSamples, decodedFrames[e]);
        return job;
    }

    static juce::int64 framesInWav (const juce::File& wavFile)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (wavFile.createInputStream().release(), true));
        return reader != nullptr ? reader->lengthInSamples : -1;
    }

    static std::unique_ptr<JobFixtures::TemporaryFolder> originals;
    static std::vector<int> decodedFrames; // ffmpeg's, per encoding
};

std::unique_ptr<JobFixtures::TemporaryFolder> CompressedInputLength::originals;
std::vector<int> CompressedInputLength::decodedFrames;

TEST_P (CompressedInputLength, TheJobAndItsNormalisedOutputHoldEveryDecodedFrame)
{
    const auto& encodings = compressed_fixtures::allEncodings();
    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));

    for (size_t e = 0; e < encodings.size(); ++e)
    {
        const auto name = juce::String (encodings[e].name) + encodings[e].extension;
        ASSERT_GT (decodedFrames[e], 0) << name << " was not encoded";
        ASSERT_TRUE (originals->folder.getChildFile (name).copyFileTo (file (name)));
        import (file (name));
    }

    if (GetParam().scanFirst)
    {
        ASSERT_TRUE (runBatch (false));

        for (size_t e = 0; e < encodings.size(); ++e)
            expectFinishedWithEveryFrame (e, JobState::analyzed);
    }

    ASSERT_TRUE (runBatch (true));

    for (size_t e = 0; e < encodings.size(); ++e)
    {
        const auto* job = expectFinishedWithEveryFrame (e, JobState::normalized);
        if (job == nullptr)
            continue;

        // The fixture is far too loud for the profile, so the output is written, not copied.
        SCOPED_TRACE (encodings[e].name);
        const auto outputs = job->getOutputFiles();
        ASSERT_EQ (outputs.size(), 1);
        EXPECT_EQ (framesInWav (juce::File (outputs[0])), decodedFrames[e]);
    }
}

class CompressedInputTags : public CoreTestBase
{
protected:
    /** Encodes a tone of the given amplitude (0.0708 reads -23 LUFS) with numTags tags
        "key<i>" = "value <i>" and the extra ones given, through an FFmpeg metadata file. */
    bool encodeTagged (const juce::File& target, double amplitude, const juce::StringArray& extraTags,
                       const juce::StringArray& codecArguments) const
    {
        const auto tags = target.getSiblingFile (target.getFileNameWithoutExtension() + "-tags.txt");
        juce::String text (";FFMETADATA1\n");
        for (int i = 0; i < numTags; ++i)
            text << "key" << i << "=value " << i << "\n";
        text << extraTags.joinIntoString ("\n") << "\n";

        if (!tags.replaceWithText (text))
            return false;

        const auto wave = "aevalsrc=" + juce::String (amplitude) + "*sin(2*PI*1000*t)|" + juce::String (amplitude) + "*sin(2*PI*1000*t):s=44100:d=4";
        juce::StringArray arguments{"-f", "lavfi", "-i", wave, "-i", tags.getFullPathName(), "-map_metadata", "1"};
        arguments.addArray (codecArguments);
        arguments.add (target.getFullPathName());
        return compressed_fixtures::runFfmpeg (arguments);
    }

    static constexpr int numTags = 3000;
};

// Each tag was copied with a search through the keys before it, in the import's probe and
// again in the worker's. The worker keeps the tags the import read; the normalised WAV
// carries those its writer knows (RIFF INFO), a scan's copy the file's own.
TEST_F (CompressedInputTags, ManyTagsStayWithTheJobAndReachItsOutputs)
{
    auto& c = makeCore();
    ASSERT_TRUE (c.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
    c.setDisableSavingCompliantsOnScan (false);

    const auto loud = file ("loud.mp3"), compliant = file ("compliant.flac");
    ASSERT_TRUE (encodeTagged (loud, 0.5, {"IART=Someone", "ICMT=A comment"}, {"-c:a", "libmp3lame", "-b:a", "128k"}));
    ASSERT_TRUE (encodeTagged (compliant, 0.0708, {}, {"-c:a", "flac"}));
    import (loud);
    import (compliant);

    const auto lastKey = "key" + juce::String (numTags - 1);
    const auto expectTagsKept = [&] (const ProcessingJob& job)
    {
        const auto tags = job.getStreamInfo().metaData;
        EXPECT_GE (tags.size(), numTags + 2);
        EXPECT_EQ (tags[lastKey], "value " + juce::String (numTags - 1));
        EXPECT_EQ (tags["IART"], "Someone");
    };

    ASSERT_TRUE (runBatch (true));
    const auto* loudJob = c.getJobList().getJobByInputFile (loud);
    ASSERT_NE (loudJob, nullptr);
    EXPECT_FALSE (loudJob->hasErrorsOccured()) << loudJob->getFailureReason();
    expectTagsKept (*loudJob);

    ASSERT_EQ (loudJob->getOutputFiles().size(), 1);
    const juce::File written (loudJob->getOutputFiles()[0]);
    juce::WavAudioFormat wav;
    const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (written.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr) << written.getFullPathName();
    EXPECT_EQ (reader->metadataValues["IART"], "Someone");
    EXPECT_EQ (reader->metadataValues["ICMT"], "A comment");

    // A scan copies the compliant FLAC file as it is, with every tag.
    ASSERT_TRUE (c.resetJobStates());
    ASSERT_TRUE (runBatch (false));
    expectTagsKept (*loudJob);
    const auto* compliantJob = c.getJobList().getJobByInputFile (compliant);
    ASSERT_NE (compliantJob, nullptr);
    EXPECT_FALSE (compliantJob->hasErrorsOccured()) << compliantJob->getFailureReason();
    ASSERT_TRUE (compliantJob->isCompliant());
    ASSERT_EQ (compliantJob->getOutputFiles().size(), 1);
    juce::MemoryBlock original, copy;
    ASSERT_TRUE (compliant.loadFileAsData (original));
    ASSERT_TRUE (juce::File (compliantJob->getOutputFiles()[0]).loadFileAsData (copy));
    EXPECT_TRUE (copy == original) << compliantJob->getOutputFiles()[0];
}

INSTANTIATE_TEST_SUITE_P (Runs, CompressedInputLength,
                          ::testing::Values (RunCase{"scanThenNormalize", true}, RunCase{"normalizeAtOnce", false}),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });
} // namespace
