/*
 * Checks which output path a job gets from its input path, the settings, the mode and the verdict
 * of the scan. The OutputNaming tests fill plain Job and Settings values by hand and pass them to
 * makeOutputFile. The OutputNamingOfJobs tests use job objects instead: there updateOutputFile
 * takes the same facts from the job, stores the path in it and, for a watch-folder job with an
 * output folder, also makes the folder for non-compliant files. State and mode are set before
 * updateOutputFile is called, since the path is worked out from them.
 */
#include "core/jobs/OutputNaming.h"
#include "core/support/JobFixtures.h"
#include "engine/naming/IOProvider.h"

#include <gtest/gtest.h>

using namespace JobFixtures;

namespace
{
// Uses fixed folders so that expected paths can be written as literals. Left at its default,
// watchOutput describes settings without a watch-folder output.
OutputNaming::Settings makeSettings (int type, const juce::String& watchOutput = {})
{
    OutputNaming::Settings settings;
    settings.outputDir = juce::File ("/home/u/Documents/Sonorell/_Compliant");
    settings.normalizedFileNameAddition = "_Compliant";
    settings.outputPathGenerationType = type;
    // An empty text becomes juce::File(), the value for no folder; makeOutputFile then falls back
    // to the path type even for a watch-folder job.
    settings.watchfolderOutputDir = watchOutput.isEmpty() ? juce::File() : juce::File (watchOutput);
    return settings;
}
} // namespace

TEST (OutputNaming, PathsFollowTypeModeAndCompliance)
{
    struct Case
    {
        const char* name;
        const char* input;
        int type;
        const char* watchOutput;
        bool watchFolderJob;
        bool normalizeMode;
        // In a watch-folder job that normalises, this flag picks the folder: the case with errors
        // goes to non_compliant although its compliant flag is true.
        bool errors;
        bool compliant;
        // A verbatim copy keeps the input's extension, so take.flac stays .flac; otherwise the
        // file is rendered and named .wav.
        bool verbatim;
        // Empty where no path can be formed, because getFullPathName of juce::File() is an empty
        // string.
        const char* expected;
    };

    // Type 0 puts the plain name in a Compliant folder beside the input, type 1 puts name plus
    // addition in the output folder, and type 2 writes the input's folder into the name:
    // /in/sub/take.wav gives take (_in_sub).wav, slashes turned into underscores. The rows with 7
    // and -1 act as type 1. In a watch-folder job a watch output overrides the type, so type 0
    // still yields /watch/out/take_Compliant.wav there.
    const Case cases[] = {
        {"type 1", "/in/take.wav", 1, "", false, true, false, false, false, "/home/u/Documents/Sonorell/_Compliant/take_Compliant.wav"},
        {"type 0", "/in/take.wav", 0, "", false, true, false, false, false, "/in/Compliant/take.wav"},
        {"type 2 mirrors the folder", "/in/sub/take.wav", 2, "", false, true, false, false, false,
         "/home/u/Documents/Sonorell/_Compliant/take (_in_sub).wav"},
        {"out-of-range type counts as 1", "/in/take.wav", 7, "", false, true, false, false, false,
         "/home/u/Documents/Sonorell/_Compliant/take_Compliant.wav"},
        {"negative type counts as 1", "/in/take.wav", -1, "", false, true, false, false, false,
         "/home/u/Documents/Sonorell/_Compliant/take_Compliant.wav"},
        {"normalised FLAC becomes WAV", "/in/take.flac", 1, "", false, true, false, false, false,
         "/home/u/Documents/Sonorell/_Compliant/take_Compliant.wav"},
        {"copied FLAC stays FLAC", "/in/take.flac", 1, "", false, false, false, true, true,
         "/home/u/Documents/Sonorell/_Compliant/take_Compliant.flac"},
        {"copy next to the input keeps its extension", "/in/take.aiff", 0, "", false, false, false, false, true,
         "/in/Compliant/take.aiff"},
        {"dots in the name stay", "/in/take.v2.wav", 1, "", false, true, false, false, false,
         "/home/u/Documents/Sonorell/_Compliant/take.v2_Compliant.wav"},
        {"watch scan compliant", "/watch/in/take.wav", 1, "/watch/out", true, false, false, true, true,
         "/watch/out/take_Compliant.wav"},
        {"watch scan non-compliant", "/watch/in/take.ogg", 1, "/watch/out", true, false, false, false, true,
         "/watch/out/non_compliant/take.ogg"},
        {"watch normalise without errors ignores compliance", "/watch/in/take.wav", 0, "/watch/out", true, true, false, false, false,
         "/watch/out/take_Compliant.wav"},
        {"watch normalise with errors", "/watch/in/take.wav", 1, "/watch/out", true, true, true, true, false,
         "/watch/out/non_compliant/take.wav"},
        {"watch job without watch output falls back to the type", "/watch/in/take.wav", 1, "", true, false, false, false, true,
         "/home/u/Documents/Sonorell/_Compliant/take_Compliant.wav"},
        {"ordinary job ignores the watch output", "/in/take.wav", 1, "/watch/out", false, true, true, false, false,
         "/home/u/Documents/Sonorell/_Compliant/take_Compliant.wav"},
        {"relative input gives no path", "take.wav", 1, "", false, true, false, false, false, ""},
        {"empty input gives no path", "", 1, "", false, true, false, false, false, ""},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new Job per row keeps the flags of the row before from leaking in. isAnalyzed stays at
        // its default, so compliance matters here only through the watch-folder rules.
        OutputNaming::Job job;
        job.displayInputPath = c.input;
        job.isWatchFolderJob = c.watchFolderJob;
        job.normalizeMode = c.normalizeMode;
        job.errorsOccured = c.errors;
        job.isCompliant = c.compliant;
        job.isVerbatimCopy = c.verbatim;

        EXPECT_EQ (OutputNaming::makeOutputFile (job, makeSettings (c.type, c.watchOutput)).getFullPathName(),
                   juce::String (c.expected));
    }
}

TEST (OutputNaming, ScanCopiesOfFailingInputsKeepTheirNameInNonCompliant)
{
    struct Case
    {
        const char* name;
        const char* input;
        int type;
        bool normalizeMode;
        // Without a scan the compliant flag carries no verdict, so a false there must not send the
        // file to non_compliant.
        bool analyzed;
        bool compliant;
        const char* expected;
    };

    // A failing copy lands in a non_compliant folder inside the place its type would use, with its
    // name left alone: type 2 gives non_compliant/take.wav, without the addition and without the
    // folder text (_in_sub).
    const Case cases[] = {
        {"failing copy, type 1", "/in/take.flac", 1, false, true, false, "/home/u/Documents/Sonorell/_Compliant/non_compliant/take.flac"},
        {"failing copy, type 0", "/in/take.wav", 0, false, true, false, "/in/Compliant/non_compliant/take.wav"},
        {"failing copy, type 2", "/in/sub/take.wav", 2, false, true, false, "/home/u/Documents/Sonorell/_Compliant/non_compliant/take.wav"},
        {"compliant copy keeps its name", "/in/take.flac", 1, false, true, true, "/home/u/Documents/Sonorell/_Compliant/take_Compliant.flac"},
        {"not measured yet: no verdict to name by", "/in/take.flac", 1, false, false, false, "/home/u/Documents/Sonorell/_Compliant/take_Compliant.flac"},
        {"normalise mode writes the compliant name", "/in/take.flac", 1, true, true, false, "/home/u/Documents/Sonorell/_Compliant/take_Compliant.wav"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        OutputNaming::Job job;
        job.displayInputPath = c.input;
        job.normalizeMode = c.normalizeMode;
        job.isAnalyzed = c.analyzed;
        job.isCompliant = c.compliant;
        // Scan mode copies the input and normalise mode renders it, so in this table the copy flag
        // is the opposite of the mode.
        job.isVerbatimCopy = !c.normalizeMode;

        EXPECT_EQ (OutputNaming::makeOutputFile (job, makeSettings (c.type)).getFullPathName(), juce::String (c.expected));
    }
}

TEST (OutputNaming, NoOutputFolderMeansNoPathRatherThanTheRoot)
{
    auto settings = makeSettings (1);
    // A child of an empty juce::File would resolve to a path at the root, such as /non_compliant,
    // so a missing output folder has to be caught before a name is appended.
    settings.outputDir = juce::File();
    OutputNaming::Job job;
    job.displayInputPath = "/in/take.wav";

    EXPECT_EQ (OutputNaming::makeOutputFile (job, settings), juce::File());
    EXPECT_EQ (OutputNaming::getNonCompliantFolder (settings), juce::File());

    settings.outputPathGenerationType = 0; // needs no output folder
    EXPECT_EQ (OutputNaming::makeOutputFile (job, settings).getFullPathName(), "/in/Compliant/take.wav");
}

//==============================================================================
TEST (OutputNamingOfJobs, CompliantInputInNormaliseModeKeepsItsExtension)
{
    auto job = makeScannedStereoJob ("/in/take.flac", compliantStereo());
    job->setNormalizeMode (true);
    const auto settings = makeSettings (1);

    // Before the scan nothing is known: the sink will write WAV.
    job->setState (0);
    job->updateOutputFile (settings);
    EXPECT_EQ (job->getOutputFile(), "/home/u/Documents/Sonorell/_Compliant/take_Compliant.wav");

    // Scanned and compliant: the worker copies the input, so the name keeps ".flac".
    job->setState (JobState::analyzed);
    // Setting the state to 0 above left the scan figures in place, so putting the analyzed bit
    // back is enough for the compliant verdict to count again.
    job->updateOutputFile (settings);
    EXPECT_EQ (job->getOutputFile(), "/home/u/Documents/Sonorell/_Compliant/take_Compliant.flac");

    // Scan mode always copies.
    job->reset();
    job->setNormalizeMode (false);
    // The reset dropped the verdict with the state. An unscanned copy is named like a compliant
    // one, so the path does not move to non_compliant.
    job->updateOutputFile (settings);
    EXPECT_EQ (job->getOutputFile(), "/home/u/Documents/Sonorell/_Compliant/take_Compliant.flac");
}

TEST (OutputNamingOfJobs, WatchFolderJobsGetTheNonCompliantFolderMade)
{
    TemporaryFolder temp;
    const auto watchOut = temp.folder.getChildFile ("out");
    const auto settings = makeSettings (1, watchOut.getFullPathName());

    struct Case
    {
        const char* name;
        bool compliant;
        const char* expectedRelative;
    };

    const Case cases[] = {
        {"compliant", true, "out/take_Compliant.wav"},
        {"not compliant", false, "out/non_compliant/take.wav"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Removes what the previous case made, so that the directory check below proves the folder
        // came from this case's updateOutputFile.
        watchOut.deleteRecursively();
        auto figures = compliantStereo();
        if (!c.compliant)
            figures.integratedLufs = -30.0f;

        auto job = makeScannedStereoJob ("/watch/in/take.wav", figures);
        job->setWatchFolderJob (true);
        job->updateOutputFile (settings);

        EXPECT_EQ (job->getOutputFile(), temp.folder.getChildFile (c.expectedRelative).getFullPathName());
        EXPECT_TRUE (watchOut.getChildFile ("non_compliant").isDirectory()); // made even for a compliant job
    }
}

TEST (OutputNamingOfJobs, WatchFolderJobWithoutOutputFolderCreatesNothingAtTheRoot)
{
    // The check at the end means something only if the folder is absent beforehand, hence the
    // assertion that stops the test when it exists.
    const auto rootFolder = juce::File ("/non_compliant");
    ASSERT_FALSE (rootFolder.exists());

    auto job = makeScannedStereoJob ("/watch/in/take.wav", compliantStereo());
    job->setWatchFolderJob (true);
    job->updateOutputFile (makeSettings (1, {}));

    EXPECT_FALSE (rootFolder.exists());
    EXPECT_EQ (job->getOutputFile(), "/home/u/Documents/Sonorell/_Compliant/take_Compliant.wav");
}

TEST (OutputNamingOfJobs, SplitMonoGroupGetsOneOutputPerChannel)
{
    // Mask 3 with the multi-mono flag describes left and right as separate files; the suffixes
    // added to the location set have to stand for the same two channels.
    auto job = makeJob ("/in/take_L.wav", makeStreamInfo (3, 48000.0, 480000, 24, "WAV", true));
    job->withLocations ([] (AudioFileLocationSet& set)
                        {
        set.addDiscriminator ("_L");
        set.addDiscriminator ("_R"); });
    job->setNormalizeMode (true);
    job->updateOutputFile (makeSettings (1));

    // The common name drops the input's _L before the addition goes on. The channel suffix then
    // follows the addition, giving take_Compliant_L.wav rather than take_L_Compliant.wav.
    EXPECT_EQ (job->getOutputFile(), "/home/u/Documents/Sonorell/_Compliant/take_Compliant.wav");
    EXPECT_EQ (job->getOutputFiles(), juce::StringArray ({"/home/u/Documents/Sonorell/_Compliant/take_Compliant_L.wav",
                                                          "/home/u/Documents/Sonorell/_Compliant/take_Compliant_R.wav"}));
}

TEST (OutputNamingOfJobs, SettingsComeFromTheIoProvider)
{
    IOProvider provider; // resets the process-wide settings to their defaults
    // 5 is outside 0 to 2, and the expected path shows it treated as type 1: output folder, name,
    // addition.
    provider.setOutputPathGenerationType (5);
    provider.setNormalizedFileNameAddition ("_ok");

    auto job = makeJob ("/in/take.wav", makeStreamInfo (3));
    job->setNormalizeMode (true);
    // Without an argument the job uses the process-wide settings, so the provider is not handed to
    // it but has to be set up before this call.
    job->updateOutputFile();

    EXPECT_EQ (juce::File (job->getOutputFile()), IOProvider::getDefaultOutputDir().getChildFile ("take_ok.wav"));
}
