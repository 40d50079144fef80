// Outputs are named for what they hold: a written (normalised) output is WAV data and ends
// in ".wav"; only a verbatim copy of the input keeps the input's extension. Checked for
// every input format, in both modes, for user batches and for watch-folder runs.

#include "core/support/CoreFixtures.h"

using namespace CoreFixtures;

namespace
{
constexpr double rate = 48000.0;
constexpr double seconds = 3.0;

struct InputFormat
{
    const char* name;              // also the base of the file names
    const char* extension;         // of the input file, with its dot
    juce::StringArray ffmpegCodec; // empty: the WAV fixture is used as it is
};

const InputFormat inputFormats[] = {
    {"wav", ".wav", {}},
    {"bwf", ".bwf", {}}, // WAV data under the broadcast extension
    {"aiff", ".aiff", {"-c:a", "pcm_s24be"}},
    {"flac", ".flac", {"-c:a", "flac"}},
    {"ogg", ".ogg", {"-c:a", "libvorbis", "-q:a", "6"}},
    {"mp3", ".mp3", {"-c:a", "libmp3lame", "-b:a", "256k"}},
};

bool runTool (const juce::StringArray& arguments)
{
    juce::ChildProcess process;

    if (!process.start (arguments, juce::ChildProcess::wantStdOut))
        return false;

    process.readAllProcessOutput(); // drains the pipe so that the tool never blocks on it
    return process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

/** A stereo 997 Hz tone in the format. For this tone the loudness in LUFS equals the peak
    in dBFS: -23 complies with "EBU R128 (2011)" (and is copied when normalising), -10 does
    not (and is written). The lossy codecs keep a steady tone's level within a few hundredths
    of a dB, far inside the profile's tolerance. */
bool writeInput (const juce::File& file, const InputFormat& format, float peakDb)
{
    if (format.ffmpegCodec.isEmpty())
        return WorkerFixtures::writeWav (file, 3, rate, 24, (juce::int64) (seconds * rate), WorkerFixtures::sine (rate, 997.0, peakDb));

    const auto source = file.getSiblingFile (file.getFileNameWithoutExtension() + "-source.wav");

    if (!WorkerFixtures::writeWav (source, 3, rate, 24, (juce::int64) (seconds * rate), WorkerFixtures::sine (rate, 997.0, peakDb)))
        return false;

    juce::StringArray arguments{"ffmpeg", "-v", "error", "-y", "-i", source.getFullPathName()};
    arguments.addArray (format.ffmpegCodec);
    arguments.add (file.getFullPathName());
    const bool ok = runTool (arguments);
    source.deleteFile();
    return ok && file.existsAsFile();
}

bool holdsRiffWave (const juce::File& file)
{
    juce::MemoryBlock head;

    if (auto stream = file.createInputStream())
        stream->readIntoMemoryBlock (head, 12);

    return head.getSize() == 12 && std::memcmp (head.getData(), "RIFF", 4) == 0 && std::memcmp (static_cast<const char*> (head.getData()) + 8, "WAVE", 4) == 0;
}

struct NamingCase
{
    const char* name;
    bool watchFolder;
    bool normalize;
};

void PrintTo (const NamingCase& c, std::ostream* os)
{
    *os << c.name;
}

class CoreOutputExtensionTest : public CoreTestBase, public ::testing::WithParamInterface<NamingCase>
{
protected:
    /** The encoded inputs, made once for all cases (the encoders take most of the time). */
    static void SetUpTestSuite() { originals = std::make_unique<JobFixtures::TemporaryFolder>(); }
    static void TearDownTestSuite() { originals.reset(); }

    /** The input of the format at the level, encoded on first use. */
    static juce::File original (const InputFormat& format, bool loud)
    {
        const auto name = juce::String (format.name) + (loud ? "_loud" : "_ok") + format.extension;
        const auto f = originals->folder.getChildFile (name);

        if (!f.existsAsFile() && !writeInput (f, format, loud ? -10.0f : -23.0f))
            ADD_FAILURE() << "cannot write " << name;

        return f;
    }

    static std::unique_ptr<JobFixtures::TemporaryFolder> originals;
    juce::File inputs{file ("inputs")};
    juce::File watchOutput{file ("watch-out")};
};

std::unique_ptr<JobFixtures::TemporaryFolder> CoreOutputExtensionTest::originals;

TEST_P (CoreOutputExtensionTest, WrittenOutputsEndInWavAndCopiesKeepTheirExtension)
{
    const auto& c = GetParam();
    ASSERT_TRUE (inputs.createDirectory());
    ASSERT_TRUE (watchOutput.createDirectory());
    ioProvider.setWatchfolderOutputDir (watchOutput);

    auto& theCore = makeCore();
    ASSERT_TRUE (theCore.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
    theCore.setDisableSavingCompliantsOnScan (false); // scan mode copies every input

    struct Expected
    {
        juce::String baseName;
        juce::String extension;
        bool written; // WAV data written by the normalise passes
    };

    std::vector<Expected> expected;

    for (const auto& format : inputFormats)
    {
        for (const bool loud : {true, false})
        {
            const auto baseName = juce::String (format.name) + (loud ? "_loud" : "_ok");
            const auto encoded = original (format, loud);
            ASSERT_TRUE (encoded.existsAsFile()) << baseName;

            const auto input = inputs.getChildFile (encoded.getFileName());
            ASSERT_TRUE (encoded.copyFileTo (input));

            // The watch folder hands each stable file over just so.
            const auto error = theCore.importFiles (input, true, -1, c.watchFolder);
            ASSERT_FALSE (error.isError()) << baseName << ": " << error.getDescription();

            const bool written = c.normalize && loud;
            expected.push_back ({baseName, written ? juce::String (".wav") : juce::String (format.extension), written});
        }
    }

    theCore.setProcessingWithNormalizing (c.normalize);
    theCore.startProcessing (!c.watchFolder);
    ASSERT_TRUE (pumpUntil ([&]
                            { return !theCore.isProcessingActive(); },
                            120000));

    const auto outputRoot = c.watchFolder ? watchOutput : file ("out");
    const auto outputs = outputRoot.findChildFiles (juce::File::findFiles, true);

    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.baseName);
        juce::Array<juce::File> found;

        // A watch-folder job's reports lie beside its outputs.
        for (const auto& output : outputs)
            if (!output.hasFileExtension ("txt") && (output.getFileNameWithoutExtension() == e.baseName || output.getFileNameWithoutExtension() == e.baseName + "_Compliant"))
                found.add (output);

        ASSERT_EQ (found.size(), 1);
        EXPECT_EQ (found[0].getFileExtension(), e.extension);

        if (e.written)
            EXPECT_TRUE (holdsRiffWave (found[0]));
        else
            EXPECT_TRUE (found[0].hasIdenticalContentTo (originals->folder.getChildFile (e.baseName + e.extension)))
                << "a copy is the input byte for byte";
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, CoreOutputExtensionTest,
                          ::testing::Values (NamingCase{"batchScan", false, false},
                                             NamingCase{"batchNormalize", false, true},
                                             NamingCase{"watchScan", true, false},
                                             NamingCase{"watchNormalize", true, true}),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });
} // namespace
