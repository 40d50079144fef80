// Importing files into the Core's job list: the extension test, the refusal codes, and
// joining split-mono files into one job.

#include "core/support/CoreFixtures.h"
#include "engine/io/FileProbe.h"
#include "engine/naming/PathBytes.h"
#include "support/FifoWatchdog.h"
#include "support/IllFormedNames.h"

#include <thread>

using namespace CoreFixtures;

// Makes input files under file(), hands them to the Core and checks both ends of an import: the
// ImportError that importFiles returns, and the jobs then in the list. Code 0 means the file was
// taken.
class CoreImportTest : public CoreTestBase
{
protected:
    // The Core is made without its tick, so nothing is dispatched unasked; the tests that run a
    // batch call initialise() first.
    CoreImportTest() { makeCore (false); }

    /** A PCM WAV of 100 silent frames written byte by byte, so that it may hold any bit
        depth (stored in whole bytes) and any channel count. */
    static bool writeSilentPcmWav (const juce::File& target, int numChannels, int bitsPerSample)
    {
        // Rounds the depth up to whole bytes: 12 bits take (12 + 7) / 8 = 2 bytes, so a stereo
        // frame is 4 bytes and the 100 frames are 400.
        const int blockAlign = numChannels * ((bitsPerSample + 7) / 8);
        const int dataBytes = 100 * blockAlign;
        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The RIFF size counts what follows it: 4 bytes of WAVE, 8 + 16 for the fmt chunk and 8
        // for the data header make 36, plus the samples. The stream writes integers little-endian,
        // as WAV needs.
        out.writeInt (36 + dataBytes);
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short)numChannels);
        out.writeInt (48000);
        out.writeInt (48000 * blockAlign);
        out.writeShort ((short)blockAlign);
        out.writeShort ((short)bitsPerSample);
        out.write ("data", 4);
        out.writeInt (dataBytes);
        out.writeRepeatedByte (0, (size_t)dataBytes);
        return target.replaceWithData (out.getData(), out.getDataSize());
    }

    void writeMono (const juce::String& name, double seconds = 1.0, double sampleRate = 48000.0)
    {
        // A failed ASSERT leaves only this helper, not the calling test, which carries on without
        // the file.
        ASSERT_TRUE (writeTone (file (name), seconds, -20.0f, 1, sampleRate));
    }
};

TEST_F (CoreImportTest, SupportedFileTypesGoByTheExtensionIgnoringCase)
{
    file ("folder.wav").createDirectory();

    struct Case
    {
        const char* name;
        bool supported;
    };
    // Only the last extension counts, so take.wav.bak is out, and a bare wav without a dot has
    // none. folder.wav is out because it is a directory, made above. The other names are not on
    // disk, so a supported type does not imply that the file exists.
    const Case cases[] = {{"TAKE.WAV", true}, {"take.Wav", true}, {"a.bwf", true}, {"a.mp3", true}, {"a.aiff", true}, {"a.aif", true}, {"a.flac", true}, {"a.ogg", true}, {"a.wma", true}, {"take.wav.bak", false}, {"a.txt", false}, {"noextension", false}, {"wav", false}, {"folder.wav", false}};

    for (const auto& testCase : cases)
        EXPECT_EQ (Core::isSupportedFileType (file (testCase.name)), testCase.supported) << testCase.name;
}

TEST_F (CoreImportTest, RefusalsCarryTheirCodeAndText)
{
    ASSERT_TRUE (writeTone (file ("good.wav"), 0.5));
    ASSERT_TRUE (file ("notes.txt").replaceWithText ("text"));
    ASSERT_TRUE (file ("broken.wav").replaceWithText ("RIFF but not really"));
    ASSERT_TRUE (file ("broken.mp3").replaceWithText ("no frames here"));
    file ("folder").createDirectory();

    // Depths and channel counts JUCE's writer refuses.
    ASSERT_TRUE (writeSilentPcmWav (file ("twelve.wav"), 2, 12));
    ASSERT_TRUE (writeSilentPcmWav (file ("ten.wav"), 10, 16));

    struct Case
    {
        juce::File input;
        int code;
        const char* text;
        const char* fileText = nullptr;
    };
    // The order matters, as the cases go into one Core: good.wav is first accepted and only then a
    // duplicate. An existing folder gets code 2, not 7, and the broken files get 3 because their
    // extensions are supported and their contents are not.
    const Case cases[] = {
        {juce::File(), 7, "file does not exist"},
        {file ("missing.wav"), 7, "file does not exist"},
        {file ("folder"), 2, "unsupported file type"},
        {file ("notes.txt"), 2, "unsupported file type"},
        {file ("broken.wav"), 3, "unsupported audio format"},
        {file ("broken.mp3"), 3, "unsupported audio format"},
        {file ("twelve.wav"), 5, "unsupported bit depth", "twelve.wav 12Bit"},
        {file ("ten.wav"), 6, "unsupported number of channels", "ten.wav 10"},
        {file ("good.wav"), 0, ""},
        {file ("good.wav"), 9, "file exist already"}, // the second import of the same file
    };

    for (const auto& testCase : cases)
    {
        const auto error = core->importFiles (testCase.input, false);
        EXPECT_EQ (error.getCode(), testCase.code) << testCase.input.getFullPathName();
        EXPECT_EQ (error.getDescription(), juce::String (testCase.text)) << testCase.input.getFullPathName();

        if (testCase.fileText != nullptr)
        {
            EXPECT_EQ (error.getFileText(), juce::String (testCase.fileText));
        }
    }

    ASSERT_EQ (core->getNumJobs(), 1);
    auto* job = core->getJobs()[0];
    EXPECT_EQ (job->getState(), 0);
    EXPECT_EQ (job->getStreamInfo().getNumChannels(), 2);
    EXPECT_EQ (job->getStreamInfo().formatName, "WAV");
    EXPECT_TRUE (job->getOutputFile().isNotEmpty()) << "the output name is derived at import";
}

TEST_F (CoreImportTest, AFifoIsRefusedUnopened)
{
    // Opening a FIFO for reading normally blocks until a writer appears, so the import has to
    // decide by the kind of file. The .wav name passes the extension test, hence the refusal as an
    // audio format and not as a file type.
    test_support::FifoWatchdog fifo (file ("x.wav"));
    ASSERT_TRUE (fifo.wasMade());

    const auto error = core->importFiles (fifo.getFile(), false);
    EXPECT_EQ (error.getCode(), ImportError::unsupportedAudioFormat);
    EXPECT_EQ (error.getFileText(), "x.wav");
    EXPECT_EQ (error.getDetailText(), "not a regular file");
    EXPECT_FALSE (fifo.wasOpened());
    EXPECT_EQ (core->getNumJobs(), 0);
}

TEST_F (CoreImportTest, AFolderThatLinksBackToItselfGivesEachFileOneJob)
{
    const auto folder = file ("takes");
    ASSERT_TRUE (folder.createDirectory());
    for (int i = 1; i <= 5; ++i)
        ASSERT_TRUE (writeTone (folder.getChildFile ("take " + juce::String (i) + ".wav"), 0.5));
    // takes/loop points back to takes. A walk that followed it would meet take 1.wav again as
    // loop/take 1.wav, and so on without end.
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("loop"), true));

    // A path listed twice would fail here with code 9, and the count below catches extra jobs from
    // other paths.
    for (const auto& f : expandFilePaths ({folder.getFullPathName()}))
        EXPECT_FALSE (core->importFiles (f, false).isError()) << f.getFullPathName();

    EXPECT_EQ (core->getNumJobs(), 5);
}

// A name that is not UTF-8 is refused by its bytes before any path function decodes it:
// "a<C0 AF>b.wav" was a job named "b.wav" whose output was "b_Compliant.wav", "a<C0 80>b.wav"
// one named "a", and a Latin-1 name was refused as another type of file.
TEST_F (CoreImportTest, ANameThatIsNotUtf8IsRefusedByItsBytesAndNeverProcessed)
{
    core->initialise();
    ASSERT_TRUE (writeTone (file ("good.wav"), 0.5));
    test_support::IllFormedFiles made;
    std::vector<std::string> inputs;

    for (const auto& name : test_support::illFormedNames())
    {
        // The path is kept as raw bytes, since existsAtBytes must later look for exactly the name
        // that copy() made.
        inputs.push_back (made.copy (file ("good.wav"), files.folder, name.bytes));
        ASSERT_FALSE (inputs.back().empty()) << name.what;

        const auto path = test_support::stringOfBytes (inputs.back());
        const auto error = core->importFiles (juce::File (path), false);
        EXPECT_EQ (error.getCode(), ImportError::unsupportedAudioFormat) << name.what;
        EXPECT_EQ (error.getFileText(), PathBytes::escapedName (path)) << name.what;
        EXPECT_EQ (error.getDetailText(), "the file name is not UTF-8") << name.what;
        // The error holds no file, so the escaped text is what is left to name the input.
        EXPECT_EQ (error.getFile(), juce::File()) << name.what;
    }

    import (file ("good.wav"));
    ASSERT_EQ (core->getNumJobs(), 1);
    ASSERT_TRUE (runBatch (true));

    // Only the good file's output; every other input where it was.
    const auto outputs = file ("out").findChildFiles (juce::File::findFiles, true);
    ASSERT_EQ (outputs.size(), 1);
    EXPECT_TRUE (outputs[0].getFileName().startsWith ("good")) << outputs[0].getFullPathName();
    for (const auto& input : inputs)
        EXPECT_TRUE (test_support::existsAtBytes (input)) << input;
}

TEST_F (CoreImportTest, DuplicatesCompareThePathCaseSensitively)
{
    // The two names differ only in the first letter. ImportError's equality ignores case, but the
    // duplicate check must not, or the second file would be refused with code 9.
    ASSERT_TRUE (writeTone (file ("take.wav"), 0.5));
    ASSERT_TRUE (writeTone (file ("Take.wav"), 0.5));

    EXPECT_EQ (core->importFiles (file ("take.wav"), false).getCode(), 0);
    EXPECT_EQ (core->importFiles (file ("Take.wav"), false).getCode(), 0);
    EXPECT_EQ (core->getNumJobs(), 2);
}

TEST_F (CoreImportTest, SplitMonoFilesJoinOnlyWhenDetectionIsOn)
{
    struct Case
    {
        bool detect;
        const char* first;
        const char* second;
        int expectedJobs;
    };
    const Case cases[] = {{true, "Mix_L.wav", "Mix_R.wav", 1},
                          {true, "Mix_R.wav", "Mix_L.wav", 1}, // order of import does not matter
                          {false, "Mix_L.wav", "Mix_R.wav", 2}};

    for (const auto& testCase : cases)
    {
        // A fresh Core for each case, so that jobs of the case before cannot join or count as
        // duplicates.
        makeCore (false);
        core->initialise();
        core->setDetectMultiMonoFiles (testCase.detect);
        writeMono ("Mix_L.wav");
        writeMono ("Mix_R.wav");

        import (file (testCase.first));
        auto* first = core->getJobs()[0];
        first->setState (JobState::analyzed); // a measured job is measured again as a whole
        import (file (testCase.second));

        ASSERT_EQ (core->getNumJobs(), testCase.expectedJobs) << testCase.first;

        if (testCase.expectedJobs == 1)
        {
            // Joining changes the first job in place, so the pointer taken before the second
            // import is still the one to check.
            const auto locations = first->getLocations();
            const auto info = first->getStreamInfo();
            EXPECT_EQ (locations.getNumDiscriminators(), 2);
            // Left alone has mask 1 and right adds 2, giving 3.
            EXPECT_EQ (info.wavMultiChannelMask, 3);
            EXPECT_TRUE (info.multiMonoStream);
            EXPECT_EQ (first->getState(), 0);
            // Left comes first even in the case that imports Mix_R.wav first, so the inputs are
            // not in import order.
            juce::StringArray expectedInputs;
            expectedInputs.add (file ("Mix_L.wav").getFullPathName());
            expectedInputs.add (file ("Mix_R.wav").getFullPathName());
            EXPECT_EQ (locations.getInputFiles(), expectedInputs);

            // A member of the group counts as imported.
            EXPECT_EQ (core->importFiles (file ("Mix_R.wav"), false).getCode(), 9);
        }
    }
}

TEST_F (CoreImportTest, AGivenTargetMustMatchRateAndLength)
{
    core->initialise();
    writeMono ("Take_L.wav", 1.0);
    writeMono ("Take_R.wav", 2.0);
    writeMono ("Take_C.wav", 1.0, 44100.0);
    ASSERT_TRUE (writeTone (file ("Take_Ls.wav"), 1.0)); // stereo

    import (file ("Take_L.wav"));
    const int target = core->getJobs()[0]->getJobId();

    // Two seconds against the target's one, that is 96000 samples against 48000. With a named
    // target a mismatch is refused, not turned into a job of its own.
    const auto longer = core->importFiles (file ("Take_R.wav"), false, target);
    EXPECT_EQ (longer.getCode(), 8);
    EXPECT_EQ (longer.getFileText(), "Take_R.wav");
    EXPECT_EQ (longer.getDescription(), "unknown error");

    // Also one second long, but at 44100 Hz, so it has 44100 samples instead of 48000.
    EXPECT_EQ (core->importFiles (file ("Take_C.wav"), false, target).getCode(), 8);

    // A stereo file never joins: it becomes a job of its own.
    EXPECT_EQ (core->importFiles (file ("Take_Ls.wav"), false, target).getCode(), 0);
    // The target and the stereo file; the two refused files left no job behind.
    EXPECT_EQ (core->getNumJobs(), 2);
    EXPECT_FALSE (core->getJobById (target)->getLocations().isGroup());
}

TEST_F (CoreImportTest, AJobThatAWorkerHoldsIsNeverJoined)
{
    core->initialise();
    writeMono ("Mix_L.wav");
    writeMono ("Mix_R.wav");
    import (file ("Mix_L.wav"));
    auto* held = core->getJobs()[0];
    // Stands in for a worker that is processing the job: a join now would change the inputs under
    // it.
    held->setRunning (true);

    // Neither by search nor as a named target.
    import (file ("Mix_R.wav"));
    EXPECT_EQ (core->getNumJobs(), 2);
    EXPECT_FALSE (held->getLocations().isGroup());
    // Still the mask of a lone left channel; a join would have made it 3.
    EXPECT_EQ (held->getStreamInfo().wavMultiChannelMask, 1);
    held->setRunning (false);
}

TEST_F (CoreImportTest, ImportFromAThreadWhileTheCoreRunsIsSafe)
{
    core->initialise();
    constexpr int numFiles = 12;

    for (int i = 0; i < numFiles; ++i)
        ASSERT_TRUE (writeTone (file ("t" + juce::String (i) + ".wav"), 0.2));

    std::atomic<int> imported{0};
    std::thread importer ([&]
                          {
        for (int i = 0; i < numFiles; ++i)
            if (! core->importFiles (file ("t" + juce::String (i) + ".wav"), true).isError())
                ++imported; });

    // Meanwhile the message thread reads the list and runs batches over what is there.
    core->startProcessing (true);
    // EXPECT and not ASSERT: returning early would destroy a std::thread that is still joinable,
    // which ends the program. A failed import leaves the count below 12, so the wait fails too.
    EXPECT_TRUE (pumpUntil ([&]
                            {
        // Reads the columns on every poll, so that reading can overlap with jobs being added and
        // processed.
        for (auto* job : core->getJobs())
            (void) job->getColumnValues();

        return imported.load() == numFiles; }));
    importer.join();

    EXPECT_TRUE (pumpUntil ([&]
                            { return !core->isUserBatchRunning(); }));
    EXPECT_EQ (core->getNumJobs(), numFiles);
}
