// Jobs of one list whose outputs or reports would have the same name, run through the real
// Core on real files: every job keeps its own output, the job imported first under the
// plain name, the next with " (2)" and so on, whichever of them runs first; a list run
// again writes the same names. A name that is another job's input is passed by: no input
// of the list ever changes. The job, the reports and the summary name the files written.

#include "core/support/CoreFixtures.h"
#include "engine/io/FileProbe.h"
#include "support/CompressedFixtures.h"

#include <juce_cryptography/juce_cryptography.h>

#include <map>

using namespace CoreFixtures;

namespace core_output_names_test
{
constexpr double rate = 48000.0;

struct Input
{
    const char* path;      // relative to the test folder; the extension picks the format
    float peakDb = -16.0f; // a stereo 997 Hz tone: its loudness in LUFS (-23 complies, -16 and -30 do not)
    double seconds = 2.0;  // each job's own length tells its output from the others'
    int channelMask = 3;   // 1: a mono file (3 dB less loud); two with _L and _R form a split-mono group
};

/** A report expected at a path: the input whose job wrote it and its side. */
struct Report
{
    const char* path;
    int input;
    bool outputSide;
};

struct NamingCase
{
    const char* name;
    std::vector<Input> inputs; // in import order
    bool normalize = true;
    int namingType = IOProvider::customNormalizedFolderWithModifiedFileName;
    bool reportsInFolder = false;
    std::vector<std::vector<const char*>> outputs; // per input: its job's output files
    std::vector<Report> reports;
    const char* outputFolder = "out";     // naming types 1 and 2
    const char* importedFolder = nullptr; // its files imported as the folder's walk finds them
};

void PrintTo (const NamingCase& c, std::ostream* os)
{
    *os << c.name;
}

/** "%IN%" in an expected path stands for the test folder's "in" folder as naming type 2 puts it into a name. */
juce::String expand (const juce::String& path, const juce::File& folder)
{
    return path.replace ("%IN%", folder.getChildFile ("in").getFullPathName().replaceCharacter ('/', '_'));
}

/** A tone of the input's level and length in the format of its extension (ffmpeg for every
    format but WAV). */
bool writeInput (const juce::File& file, const Input& input)
{
    const auto numFrames = (juce::int64) (input.seconds * rate);
    const auto signal = WorkerFixtures::sine (rate, 997.0, input.peakDb);

    if (!file.getParentDirectory().createDirectory())
        return false;

    if (file.hasFileExtension ("wav"))
        return WorkerFixtures::writeWav (file, input.channelMask, rate, 24, numFrames, signal);

    static const std::map<juce::String, juce::StringArray> codecs{
        {".flac", {"-c:a", "flac"}},
        {".aiff", {"-c:a", "pcm_s24be"}},
        {".ogg", {"-c:a", "libvorbis", "-q:a", "6"}},
        {".mp3", {"-c:a", "libmp3lame", "-b:a", "256k"}},
        {".wma", {"-c:a", "wmav2", "-b:a", "192k"}},
    };

    const auto codec = codecs.find (file.getFileExtension());
    const auto source = file.getSiblingFile (file.getFileNameWithoutExtension() + "-source.wav");

    if (codec == codecs.end() || !WorkerFixtures::writeWav (source, input.channelMask, rate, 24, numFrames, signal))
        return false;

    juce::StringArray arguments{"-i", source.getFullPathName()};
    arguments.addArray (codec->second);
    arguments.add (file.getFullPathName());
    const bool encoded = compressed_fixtures::runFfmpeg (arguments);
    source.deleteFile();
    return encoded && file.existsAsFile();
}

const NamingCase namingCases[] = {
    {"TwoFoldersOneName",
     {{"a/take.wav", -30.0f, 2.0}, {"b/take.wav", -16.0f, 2.25}},
     true,
     IOProvider::customNormalizedFolderWithModifiedFileName,
     false,
     {{"out/take_Compliant.wav"}, {"out/take_Compliant (2).wav"}},
     {{"a/take.txt", 0, false}, {"b/take.txt", 1, false}, {"out/take_Compliant.txt", 0, true}, {"out/take_Compliant (2).txt", 1, true}}},
    {"Mp3BesideWma",
     {{"in/take.mp3", -16.0f, 2.0}, {"in/take.wma", -30.0f, 2.5}},
     true,
     IOProvider::customNormalizedFolderWithModifiedFileName,
     false,
     {{"out/take_Compliant.wav"}, {"out/take_Compliant (2).wav"}},
     {{"in/take.txt", 0, false}, {"in/take (2).txt", 1, false}}},
    {"AiffFlacOgg",
     {{"in/tone.aiff", -16.0f, 2.0}, {"in/tone.flac", -16.0f, 2.25}, {"in/tone.ogg", -16.0f, 2.5}},
     true,
     IOProvider::customNormalizedFolderWithModifiedFileName,
     false,
     {{"out/tone_Compliant.wav"}, {"out/tone_Compliant (2).wav"}, {"out/tone_Compliant (3).wav"}},
     {{"in/tone.txt", 0, false}, {"in/tone (2).txt", 1, false}, {"in/tone (3).txt", 2, false}}},
    {"NextToTheInput",
     {{"in/take.wav", -16.0f, 2.0}, {"in/take.flac", -16.0f, 2.25}},
     true,
     IOProvider::normalizedFolderNextToInputFile,
     false,
     {{"in/Compliant/take.wav"}, {"in/Compliant/take (2).wav"}},
     {{"in/take.txt", 0, false}, {"in/take (2).txt", 1, false}, {"in/Compliant/take.txt", 0, true}, {"in/Compliant/take (2).txt", 1, true}}},
    {"MirroredFolder",
     {{"in/take.wav", -16.0f, 2.0}, {"in/take.ogg", -16.0f, 2.25}},
     true,
     IOProvider::customNormalizedFolderMirroringFileHierachy,
     false,
     {{"out/take (%IN%).wav"}, {"out/take (%IN%) (2).wav"}},
     {}},
    // A job keeps its number in whichever place its verdict sends it: the compliant one
    // of three takes is the third of them, also where it is the only one.
    {"ScanCopiesIntoNonCompliant",
     {{"a/take.wav", -30.0f, 2.0}, {"b/take.wav", -16.0f, 2.25}, {"c/take.wav", -23.0f, 2.5}},
     false,
     IOProvider::customNormalizedFolderWithModifiedFileName,
     false,
     {{"out/non_compliant/take.wav"}, {"out/non_compliant/take (2).wav"}, {"out/take_Compliant (3).wav"}},
     {}},
    {"SplitMonoGroups",
     {{"a/take_L.wav", -13.0f, 2.0, 1}, {"a/take_R.wav", -13.0f, 2.0, 1}, {"b/take_L.wav", -27.0f, 2.5, 1}, {"b/take_R.wav", -27.0f, 2.5, 1}},
     true,
     IOProvider::customNormalizedFolderWithModifiedFileName,
     false,
     {{"out/take_Compliant_L.wav", "out/take_Compliant_R.wav"},
      {"out/take_Compliant_L.wav", "out/take_Compliant_R.wav"},
      {"out/take_Compliant (2)_L.wav", "out/take_Compliant (2)_R.wav"},
      {"out/take_Compliant (2)_L.wav", "out/take_Compliant (2)_R.wav"}},
     {{"out/take_Compliant.txt", 0, true}, {"out/take_Compliant (2).txt", 2, true}}},
    // A stereo take_L.flac writes what the group's left channel would.
    {"ChannelFileOfAGroup",
     {{"in/take_L.flac", -16.0f, 2.0}, {"in/take_L.wav", -13.0f, 2.5, 1}, {"in/take_R.wav", -13.0f, 2.5, 1}},
     true,
     IOProvider::normalizedFolderNextToInputFile,
     false,
     {{"in/Compliant/take_L.wav"},
      {"in/Compliant/take (2)_L.wav", "in/Compliant/take (2)_R.wav"},
      {"in/Compliant/take (2)_L.wav", "in/Compliant/take (2)_R.wav"}},
     {}},
    {"ReportFolder",
     {{"a/take.wav", -30.0f, 2.0}, {"b/take.wav", -16.0f, 2.25}},
     true,
     IOProvider::customNormalizedFolderWithModifiedFileName,
     true,
     {{"out/take_Compliant.wav"}, {"out/take_Compliant (2).wav"}},
     {{"reports/take.txt", 0, false}, {"reports/take (2).txt", 1, false}, {"reports/Compliant/take.txt", 0, true}, {"reports/Compliant/take (2).txt", 1, true}}},
    // The user's own take_Compliant.wav beside take.wav, the output folder being theirs:
    // take.wav's output and its report beside it pass that name by.
    {"AUsersCompliantFileBesideItsTake",
     {{"in/take.wav", -16.0f, 2.0}, {"in/take_Compliant.wav", -30.0f, 2.25}},
     true,
     IOProvider::customNormalizedFolderWithModifiedFileName,
     false,
     {{"in/take_Compliant (2).wav"}, {"in/take_Compliant_Compliant.wav"}},
     {{"in/take.txt", 0, false}, {"in/take_Compliant (2).txt", 0, true}, {"in/take_Compliant.txt", 1, false}, {"in/take_Compliant_Compliant.txt", 1, true}},
     "in"},
    // Imported the other way round, in scan mode: the compliant take's copy passes it by.
    {"ScanCopyBesideTheUsersCompliantFile",
     {{"in/take_Compliant.wav", -30.0f, 2.0}, {"in/take.wav", -23.0f, 2.25}},
     false,
     IOProvider::customNormalizedFolderWithModifiedFileName,
     false,
     {{"in/non_compliant/take_Compliant.wav"}, {"in/take_Compliant (2).wav"}},
     {{"in/take_Compliant.txt", 0, false}, {"in/take.txt", 1, false}},
     "in"},
    // A folder holding song.wav and a Compliant folder of the user's own (walked first).
    {"AUsersCompliantFolderBesideTheInput",
     {{"in/song.wav", -16.0f, 2.0}, {"in/Compliant/song.wav", -30.0f, 2.25}},
     true,
     IOProvider::normalizedFolderNextToInputFile,
     true,
     {{"in/Compliant/song (2).wav"}, {"in/Compliant/Compliant/song.wav"}},
     {{"reports/song.txt", 1, false}, {"reports/song (2).txt", 0, false}, {"reports/Compliant/song.txt", 1, true}, {"reports/Compliant/song (2).txt", 0, true}},
     "out",
     "in"},
};

class CoreOutputNamesTest : public CoreTestBase, public ::testing::WithParamInterface<NamingCase>
{
protected:
    /** Writes and imports the case's inputs, with per-file and summary reports on. */
    void setUpCase (const NamingCase& c)
    {
        ioProvider.setOutputPathGenerationType (c.namingType);
        ASSERT_TRUE (file (c.outputFolder).createDirectory());
        ioProvider.setOutputDir (file (c.outputFolder));
        auto& theCore = makeCore();
        ASSERT_TRUE (theCore.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));
        theCore.setDisableSavingCompliantsOnScan (false); // scan mode copies every input
        theCore.setOpenSummaryWhenProcessingHasFinished (false);

        auto& reports = theCore.getReportManager();
        ASSERT_TRUE (file ("reports").createDirectory());
        reports.setCreateReportPerFile (true);
        reports.setCreateSummaryReport (true);
        reports.setSummaryReportPath (file ("summaries"));
        reports.setUseReportPerFileCollectionPath (c.reportsInFolder);
        reports.setReportPerFileCollectionPath (file ("reports"));

        for (size_t i = 0; i < c.inputs.size(); ++i)
        {
            const auto input = file (c.inputs[i].path);
            ASSERT_TRUE (writeInput (input, c.inputs[i])) << c.inputs[i].path;
            inputDigests[input.getFullPathName()] = juce::MD5 (input).toHexString();

            if (c.importedFolder == nullptr)
                import (input);
        }

        // As the window and sonorell-bench import a folder: its files, as the walk finds them.
        if (c.importedFolder != nullptr)
            for (const auto& found : expandFilesAndFolders ({file (c.importedFolder)}))
                import (found);
    }

    /** Every input holds what it was written with. */
    void expectInputsUnchanged() const
    {
        for (const auto& [path, digest] : inputDigests)
            EXPECT_EQ (juce::MD5 (juce::File (path)).toHexString(), digest) << path << " was written over";
    }

    /** The job that holds input i. */
    ProcessingJob* jobOf (const NamingCase& c, size_t i) const
    {
        return core->getJobList().getJobByInputFile (file (c.inputs[i].path));
    }

    /** Every job wrote the case's files, each holding its own input's audio, and names them;
        every expected report names the audio of its job. */
    void expectOwnOutputs (const NamingCase& c)
    {
        for (size_t i = 0; i < c.inputs.size(); ++i)
        {
            SCOPED_TRACE (c.inputs[i].path);
            auto* job = jobOf (c, i);
            ASSERT_NE (job, nullptr);
            EXPECT_FALSE (job->hasErrorsOccured());

            juce::StringArray expected;

            for (const auto* path : c.outputs[i])
                expected.add (file (expand (path, files.folder)).getFullPathName());

            EXPECT_EQ (job->getOutputFiles(), expected);

            for (const auto& output : expected)
            {
                const juce::File written (output);
                ASSERT_TRUE (written.existsAsFile()) << output;

                if (c.normalize)
                    EXPECT_NEAR ((double)WorkerFixtures::readBack (written).lengthInSamples / rate, c.inputs[i].seconds, 0.05) << output << " holds another job's audio";
                else
                    EXPECT_TRUE (written.hasIdenticalContentTo (file (c.inputs[i].path))) << output;
            }
        }

        expectInputsUnchanged();

        for (const auto& report : c.reports)
        {
            SCOPED_TRACE (report.path);
            const auto text = file (report.path).loadFileAsString();
            const auto* job = jobOf (c, (size_t)report.input);
            ASSERT_TRUE (file (report.path).existsAsFile());
            ASSERT_NE (job, nullptr);
            EXPECT_TRUE (text.contains ("path: " + file (c.inputs[(size_t)report.input].path).getParentDirectory().getFullPathName()));

            if (report.outputSide)
            {
                EXPECT_TRUE (text.contains (juce::File (job->getOutputFiles()[0]).getFileName())) << text;
            }
        }
    }

    /** The summary of a normalise run names every output written. */
    void expectSummaryNamesTheOutputs (const NamingCase& c)
    {
        if (!c.normalize)
            return;

        const auto summaries = file ("summaries").findChildFiles (juce::File::findFiles, false, "*.txt");
        ASSERT_FALSE (summaries.isEmpty());
        const auto text = summaries.getLast().loadFileAsString();

        for (const auto& outputs : c.outputs)
            for (const auto* path : outputs)
                EXPECT_TRUE (text.contains (juce::File (expand (path, files.folder)).getFileName())) << path;
    }

    std::map<juce::String, juce::String> inputDigests; // the MD5 of each input as written
};

TEST_P (CoreOutputNamesTest, EveryJobKeepsItsOwnOutput)
{
    const auto& c = GetParam();
    setUpCase (c);
    ASSERT_TRUE (runBatch (c.normalize));

    expectOwnOutputs (c);
    expectSummaryNamesTheOutputs (c);
}

// The job imported last runs first: the names still follow the import order.
TEST_P (CoreOutputNamesTest, NamesFollowTheImportOrderWhicheverJobRunsFirst)
{
    const auto& c = GetParam();
    setUpCase (c);
    core->setNumOfWorkersAreRestricted (true);
    core->setNumParallelWorkers (1);

    auto jobs = core->getJobs();
    std::reverse (jobs.begin(), jobs.end());

    for (int i = 0; i < jobs.size(); ++i)
        jobs[i]->setOriginalOrder (i);

    ASSERT_TRUE (runBatch (c.normalize));
    expectOwnOutputs (c);
}

// The same list run again writes the same names, over its own earlier outputs.
TEST_P (CoreOutputNamesTest, ARunAgainWritesTheSameNames)
{
    const auto& c = GetParam();
    setUpCase (c);
    ASSERT_TRUE (runBatch (c.normalize));

    // Every file written (the summaries are dated, and a new one is written per run).
    const auto written = [this]
    {
        juce::StringArray paths;

        for (const auto& f : files.folder.findChildFiles (juce::File::findFiles, true))
            if (!f.isAChildOf (file ("summaries")))
                paths.add (f.getFullPathName());

        paths.sort (false);
        return paths;
    };

    const auto before = written();
    ASSERT_TRUE (core->resetJobStates());
    ASSERT_TRUE (runBatch (c.normalize));

    expectOwnOutputs (c);
    EXPECT_EQ (written(), before);
}

INSTANTIATE_TEST_SUITE_P (Cases, CoreOutputNamesTest, ::testing::ValuesIn (namingCases),
                          [] (const auto& testInfo)
                          { return std::string (testInfo.param.name); });

//==============================================================================
// The output folder is a link to the input folder: the names do not show that take.wav's
// output would be the user's take_Compliant.wav, the writing does. That job fails saying
// why, and the other input keeps its bytes.
class CoreOutputThroughALink : public CoreTestBase
{
};

TEST_F (CoreOutputThroughALink, AnOutputThatWouldReplaceAnotherInputFailsItsJob)
{
    auto& theCore = makeCore();
    ASSERT_TRUE (theCore.getDSPSettings().setCurrentProfile ("EBU R128 (2011)"));

    const auto take = file ("in/take.wav");
    const auto usersOwn = file ("in/take_Compliant.wav");
    ASSERT_TRUE (writeInput (take, {"", -16.0f, 2.0}));
    ASSERT_TRUE (writeInput (usersOwn, {"", -30.0f, 2.25}));
    const auto digest = juce::MD5 (usersOwn).toHexString();

    const auto link = file ("link");
    ASSERT_TRUE (file ("in").createSymbolicLink (link, true));
    ioProvider.setOutputDir (link);

    import (take);
    import (usersOwn);
    ASSERT_TRUE (runBatch (true));

    const auto* takeJob = theCore.getJobList().getJobByInputFile (take);
    const auto* otherJob = theCore.getJobList().getJobByInputFile (usersOwn);
    ASSERT_NE (takeJob, nullptr);
    ASSERT_NE (otherJob, nullptr);

    EXPECT_TRUE (takeJob->hasErrorsOccured());
    EXPECT_TRUE (takeJob->getFailureReason().contains ("the input of another job")) << takeJob->getFailureReason();
    EXPECT_TRUE (takeJob->getOutputFiles().isEmpty());
    EXPECT_EQ (juce::MD5 (usersOwn).toHexString(), digest);

    EXPECT_FALSE (otherJob->hasErrorsOccured());
    EXPECT_TRUE (link.getChildFile ("take_Compliant_Compliant.wav").existsAsFile());
}

//==============================================================================
// The same through sonorell-bench: "--output a a/take.wav a/take_Compliant.wav".
TEST (CoreOutputNamesBench, TheUsersCompliantFileBesideItsTakeKeepsItsBytes)
{
    TemporaryHome home;
    JobFixtures::TemporaryFolder temp;
    const auto folder = temp.folder.getChildFile ("a");
    const auto take = folder.getChildFile ("take.wav");
    const auto usersOwn = folder.getChildFile ("take_Compliant.wav");
    ASSERT_TRUE (writeInput (take, {"", -16.0f, 2.0}));
    ASSERT_TRUE (writeInput (usersOwn, {"", -30.0f, 2.25}));
    const auto takeDigest = juce::MD5 (take).toHexString();
    const auto usersDigest = juce::MD5 (usersOwn).toHexString();

    juce::ChildProcess bench;
    ASSERT_TRUE (bench.start (juce::StringArray{SONORELL_BENCH_PROGRAM, "--mode", "normalize", "--output", folder.getFullPathName(),
                                                take.getFullPathName(), usersOwn.getFullPathName()},
                              juce::ChildProcess::wantStdOut));
    const auto printed = bench.readAllProcessOutput();
    ASSERT_TRUE (bench.waitForProcessToFinish (120000));
    EXPECT_EQ (bench.getExitCode(), 0u);

    std::map<juce::String, juce::var> outputs; // of each input
    for (const auto& line : juce::StringArray::fromLines (printed))
        if (const auto parsed = juce::JSON::parse (line); parsed.hasProperty ("file"))
            outputs[parsed["file"].toString()] = parsed["output"];

    const auto expectedTakeOutput = folder.getChildFile ("take_Compliant (2).wav");
    const auto expectedOtherOutput = folder.getChildFile ("take_Compliant_Compliant.wav");
    EXPECT_EQ (outputs[take.getFullPathName()].toString(), expectedTakeOutput.getFullPathName()) << printed;
    EXPECT_EQ (outputs[usersOwn.getFullPathName()].toString(), expectedOtherOutput.getFullPathName()) << printed;
    EXPECT_NEAR ((double)WorkerFixtures::readBack (expectedTakeOutput).lengthInSamples / rate, 2.0, 0.05);
    EXPECT_NEAR ((double)WorkerFixtures::readBack (expectedOtherOutput).lengthInSamples / rate, 2.25, 0.05);
    EXPECT_EQ (juce::MD5 (take).toHexString(), takeDigest);
    EXPECT_EQ (juce::MD5 (usersOwn).toHexString(), usersDigest);
}
} // namespace core_output_names_test

namespace core_output_names_test
{
struct LinkAtOutputName
{
    const char* name;
    const char* linkedTo; // in the take's folder
};

class CoreOutputNameLinked : public ::testing::TestWithParam<LinkAtOutputName>
{
};

// A link where an earlier run's output would be (planted by someone who writes the output
// folder, to one of the batch's inputs or to the take itself) is not replaced: the output
// takes the next number, its JSON line names that file, and the link and what it leads to
// stay as they were.
TEST_P (CoreOutputNameLinked, TheOutputTakesTheNextNumberAndTheLinkStays)
{
    TemporaryHome home;
    JobFixtures::TemporaryFolder temp;
    const auto folder = temp.folder.getChildFile ("a");
    const auto out = temp.folder.getChildFile ("out");
    ASSERT_TRUE (out.createDirectory());
    const auto take = folder.getChildFile ("take.wav");
    const auto other = folder.getChildFile ("other.wav");
    ASSERT_TRUE (writeInput (take, {"", -16.0f, 2.0}));
    ASSERT_TRUE (writeInput (other, {"", -30.0f, 2.25}));
    const auto linkedTo = folder.getChildFile (GetParam().linkedTo);
    const auto digest = juce::MD5 (linkedTo).toHexString();

    const auto link = out.getChildFile ("take_Compliant.wav");
    ASSERT_TRUE (linkedTo.createSymbolicLink (link, true));

    juce::ChildProcess bench;
    ASSERT_TRUE (bench.start (juce::StringArray{SONORELL_BENCH_PROGRAM, "--mode", "normalize", "--output", out.getFullPathName(),
                                                take.getFullPathName(), other.getFullPathName()},
                              juce::ChildProcess::wantStdOut));
    const auto printed = bench.readAllProcessOutput();
    ASSERT_TRUE (bench.waitForProcessToFinish (120000));
    EXPECT_EQ (bench.getExitCode(), 0u);

    juce::var takeLine;

    for (const auto& line : juce::StringArray::fromLines (printed))
        if (const auto parsed = juce::JSON::parse (line); parsed["file"].toString() == take.getFullPathName())
            takeLine = parsed;

    EXPECT_TRUE (takeLine["error"].isVoid()) << printed;
    const auto expected = out.getChildFile ("take_Compliant (2).wav");
    EXPECT_EQ (takeLine["output"].toString(), expected.getFullPathName()) << printed;
    EXPECT_NEAR ((double)WorkerFixtures::readBack (expected).lengthInSamples / rate, 2.0, 0.05);
    EXPECT_TRUE (link.isSymbolicLink());
    EXPECT_EQ (link.getLinkedTarget(), linkedTo);
    EXPECT_EQ (juce::MD5 (linkedTo).toHexString(), digest);
}

INSTANTIATE_TEST_SUITE_P (Links, CoreOutputNameLinked,
                          ::testing::Values (LinkAtOutputName{"ToAnotherInput", "other.wav"}, LinkAtOutputName{"ToTheTakeItself", "take.wav"}),
                          [] (const ::testing::TestParamInfo<LinkAtOutputName>& param)
                          { return std::string (param.param.name); });
} // namespace core_output_names_test
