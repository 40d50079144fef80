/*
 * Checks where ReportManager puts its per-file and summary reports, what ends up in them and how
 * failures come back. Every test gets a fresh fixture with a temporary folder, a job list and a
 * stopped clock, so file names and texts that hold a time can be compared exactly. Jobs are faked
 * as scanned or normalised, a report is requested, and the file is read back. Per-file reports are
 * compared with the text JobReport builds for the same job and time, while the scan summary is
 * compared with a text spelled out in its test. A job has to be in its final state before the
 * report is requested, because that state decides both path and content.
 */
#include "core/reports/ReportManager.h"

#include "core/reports/JobReport.h"
#include "core/reports/ReportTextBlocks.h"
#include "core/support/JobFixtures.h"
#include "core/support/ReportFixtures.h"
#include "engine/fs/MountTable.h"
#include "engine/naming/IOProvider.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using JobFixtures::Figures;

// Quiet figures in spite of the name. The profile printed in the scan summary wants -23 LUFS
// within 1 LU, so -30 misses it by 7 LU and the job counts as not compliant.
Figures loudStereo()
{
    Figures figures{{0.5f, 0.5f}};
    figures.integratedLufs = -30.0f; // far below the target: not compliant
    return figures;
}

juce::String readText (const juce::File& file)
{
    // JUCE picks the encoding from a byte-order mark and drops the mark, so this compares decoded
    // text, not bytes. A file that does not exist gives an empty string, which fails against any
    // real report text.
    return file.loadFileAsString();
}

/** The text of a UTF-16LE file after its byte-order mark; empty without the mark. */
juce::String readUtf16 (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());

    // The size is tested first, so the two mark bytes are read only when they exist. An odd size
    // cannot be whole 16-bit units and is refused as well.
    if (bytes.getSize() < 2 || data[0] != 0xff || data[1] != 0xfe || bytes.getSize() % 2 != 0)
        return {};

    juce::String text;

    // Starts behind the two mark bytes and takes one 16-bit unit per round.
    for (size_t i = 2; i + 1 < bytes.getSize(); i += 2)
    {
        // The low byte comes first: the bytes 34 d8 give 0xd834.
        auto unit = (juce::juce_wchar) (data[i] | (data[i + 1] << 8));

        // A high surrogate is joined with the unit after it, provided that one is still inside the
        // file. For D834 DD1E: 0x10000 + (0x34 << 10) + 0x11e = 0x1d11e.
        if (unit >= 0xd800 && unit < 0xdc00 && i + 3 < bytes.getSize())
        {
            const auto low = (juce::juce_wchar) (data[i + 2] | (data[i + 3] << 8));
            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
            // Skips the low half that was just used; the loop's own step then moves past the pair.
            i += 2;
        }

        text += juce::String::charToString (unit);
    }

    return text;
}

// Shared ground for the tests. The members are built in the order they are declared, and both the
// manager and the constructor body depend on that: the list must exist before the manager, and the
// folder before the watch output path is derived from it.
class ReportManagerTest : public ::testing::Test
{
protected:
    ReportManagerTest()
    {
        // With the time fixed, dated file names are predictable, and a second report within the
        // same second can be provoked without any waiting.
        manager.setClock ([]
                          { return ReportFixtures::fixedTime(); });
        // Keeps watch folder reports inside the temporary folder. Without it they would go to the
        // default folder in the user's documents, as the fallback test shows.
        io.setWatchfolderOutputDir (folder ("watch-out"));
    }

    // Only builds a path below the temporary folder; nothing is created on disk.
    juce::File folder (const juce::String& relative) const { return temp.folder.getChildFile (relative); }

    /** A scanned stereo job of <temp>/in/<name>, added to the list. */
    ProcessingJob& addScannedJob (const juce::String& name, const Figures& figures = JobFixtures::compliantStereo(),
                                  const juce::String& inputFolder = "in")
    {
        auto job = JobFixtures::makeScannedStereoJob (folder (inputFolder).getChildFile (name).getFullPathName(), figures);
        // Taken before the pointer is moved into the list. The reference serves the caller until
        // the job is removed from the list.
        auto& added = *job;
        jobs.addJob (std::move (job));
        return added;
    }

    /** The job normalised into <temp>/out/<base>_norm.wav. */
    static void normalise (ProcessingJob& job, bool successfully)
    {
        // For <temp>/in/song.wav the parent is <temp>/in, its sibling is <temp>/out, and the
        // result is <temp>/out/song_norm.wav. Only the path is recorded; no audio is written.
        const auto output = juce::File (job.getInputFileName (false)).getParentDirectory().getSiblingFile ("out").getChildFile (juce::File (job.getInputFileName (false)).getFileNameWithoutExtension() + "_norm.wav");
        job.withLocations ([&] (AudioFileLocationSet& locations)
                           { locations.setOutputFile (output.getFullPathName()); });
        // The output figures are compliant whatever the flag says. A test that needs a failed job
        // with failing figures must fill them in again afterwards.
        JobFixtures::fillResults (job.getResults (true), JobFixtures::compliantStereo());
        job.setNormalizeMode (true);
        job.setHasSuccessfullyBeenNormalized (successfully);
        job.setState (JobState::analyzed | JobState::normalized);
        job.setProcessingDurationInSec (2.5f);
        // Comes last, so that the columns are worked out from the results, flags and state set
        // above.
        job.updateColumnValues();
    }

    JobFixtures::TemporaryFolder temp;
    IOProvider io; // resets the process-wide folder settings
    JobList jobs;
    // Works on the fixture's list itself, so jobs added after construction can be found by their
    // id.
    ReportManager manager{jobs};
};
} // namespace

//==============================================================================
TEST_F (ReportManagerTest, PerFileReportsGoWhereTheSettingsAndTheJobSay)
{
    // One combination of settings and job state with the place its report must go to.
    struct PathCase
    {
        const char* what;
        bool watchFolderJob;
        bool useCollectionFolder;
        // Chooses the side to report. When false, the job is first run through normalise(), which
        // gives it an output file.
        bool inputSide;
        bool inputCompliant;
        bool normalised; // output side: the normalise passes reached compliance
        // Relative to the temporary folder.
        const char* expected;
    };

    // The rows also fix which rule wins. "watch folder, not compliant" has the collection folder
    // switched on too, yet the report goes to the watch output. In the collection folder a
    // compliant output goes into the Compliant subfolder under the input's name, song.txt and not
    // song_norm.txt.
    const PathCase cases[] = {
        {"beside the input", false, false, true, true, false, "in/song.txt"},
        {"beside the output", false, false, false, false, true, "out/song_norm.txt"},
        {"collection folder", false, true, true, true, false, "reports/song.txt"},
        {"collection folder, output", false, true, false, false, true, "reports/Compliant/song.txt"},
        {"watch folder, compliant", true, false, true, true, false, "watch-out/song_Compliant.txt"},
        {"watch folder, not compliant", true, true, true, false, false, "watch-out/non_compliant/song.txt"},
        {"watch folder, normalised", true, false, false, false, true, "watch-out/song_Compliant.txt"},
        {"watch folder, normalising failed", true, false, false, false, false, "watch-out/non_compliant/song.txt"},
        // An input that complied already is copied, not normalised: its output complies too.
        {"watch folder, compliant input copied", true, false, false, true, false, "watch-out/song_Compliant.txt"},
    };

    // Set once for all rows; only the switch below decides whether the path is used.
    manager.setReportPerFileCollectionPath (folder ("reports"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto& job = addScannedJob ("song.wav", c.inputCompliant ? JobFixtures::compliantStereo() : loudStereo());
        job.setWatchFolderJob (c.watchFolderJob);

        if (!c.inputSide)
            normalise (job, c.normalised);

        manager.setUseReportPerFileCollectionPath (c.useCollectionFolder);
        const auto result = manager.createFileReport (job, c.inputSide);

        ASSERT_TRUE (ReportResults::isWritten (result)) << ReportResults::getErrorText (result);
        EXPECT_EQ (ReportResults::getFile (result), folder (c.expected));
        // The expected text is built by JobReport with the same job, side and time, so this checks
        // that the right report arrives whole, not how it is worded.
        EXPECT_EQ (readText (folder (c.expected)), JobReport (job, c.inputSide).getText (ReportFixtures::fixedTime()));

        // Three rows end at watch-out/song_Compliant.txt. Deleting the file keeps an earlier row's
        // report from passing as the next one's, and from influencing the name chosen.
        folder (c.expected).deleteFile();
        // The job reference must not be used after this. The next round adds a job of the same
        // name again.
        jobs.removeJob (job.getJobId());
    }
}

TEST_F (ReportManagerTest, ASideThatWasNotProcessedIsNotReported)
{
    auto& scanned = addScannedJob ("song.wav");
    auto& fresh = addScannedJob ("fresh.wav");
    // Clears the analysed state the fixture gave the job, so it looks like one that was just
    // added.
    fresh.setState (0);

    EXPECT_EQ (ReportResults::getErrorText (manager.createFileReport (fresh, true)), "Not analyzed yet");
    EXPECT_EQ (ReportResults::getErrorText (manager.createFileReport (scanned, false)), "Not normalized yet");

    // Scan mode: one side only. Normalise mode without normalising: the output side fails.
    const auto scanResults = manager.createFileReports (scanned);
    EXPECT_TRUE (ReportResults::isWritten (scanResults.input));
    // In scan mode the output result is absent rather than an error, which is why hasError() stays
    // false.
    EXPECT_FALSE (scanResults.output.has_value());
    EXPECT_FALSE (scanResults.hasError());

    // Only the mode changes, not the job's state: an output is now expected but was never made, so
    // that side alone turns the combined result into an error.
    scanned.setNormalizeMode (true);
    const auto normaliseResults = manager.createFileReports (scanned);
    ASSERT_TRUE (normaliseResults.output.has_value());
    EXPECT_EQ (ReportResults::getErrorText (*normaliseResults.output), "Not normalized yet");
    EXPECT_TRUE (normaliseResults.hasError());

    // A refused report leaves nothing behind, not even the folder it would have gone to.
    EXPECT_FALSE (folder ("in/fresh.txt").exists());
    EXPECT_FALSE (folder ("out").exists());
}

TEST_F (ReportManagerTest, AnExistingReportIsReplacedAndAnUndeletableOneKept)
{
    auto& job = addScannedJob ("song.wav");
    folder ("in").createDirectory();
    // An old report of ours: the header line, then more than the new report holds.
    ASSERT_TRUE (folder ("in/song.txt").replaceWithText (ReportFixtures::expectedHeader() + "an old, much longer report that must disappear completely\n"
                                                                                            "and not leave its tail behind\n" +
                                                         juce::String::repeatedString ("x", 5000)));

    const auto replaced = manager.createFileReport (job, true);
    EXPECT_EQ (ReportResults::getFile (replaced), folder ("in/song.txt"));
    // Compares the whole text, so leftovers of the longer old report would show up here.
    EXPECT_EQ (readText (folder ("in/song.txt")), JobReport (job, true).getText (ReportFixtures::fixedTime()));

    // A folder of that name cannot be removed: the report goes beside it, named with its time.
    auto& other = addScannedJob ("take.wav");
    // Creating the inner file also creates in/take.txt as a folder. Because that folder is not
    // empty, a plain delete cannot remove it.
    ASSERT_TRUE (folder ("in/take.txt").getChildFile ("keep.me").create().wasOk());

    const auto aside = manager.createFileReport (other, true);
    // The fixed time is nine seconds past 00:05, written on a twelve-hour clock without
    // separators: 120509am.
    EXPECT_EQ (ReportResults::getFile (aside), folder ("in/take 5 Jan 2026 120509am.txt"));
    EXPECT_TRUE (folder ("in/take.txt/keep.me").existsAsFile());

    // Within the same second the dated name is taken too: a new name, never an append.
    const auto again = manager.createFileReport (other, true);
    ASSERT_TRUE (ReportResults::isWritten (again));
    // Only the difference is checked; the exact name chosen for the second collision is left open.
    EXPECT_NE (ReportResults::getFile (again), ReportResults::getFile (aside));
    // Both files must hold exactly one report. An append would have doubled the first one's text.
    EXPECT_EQ (readText (ReportResults::getFile (aside)), JobReport (other, true).getText (ReportFixtures::fixedTime()));
    EXPECT_EQ (readText (ReportResults::getFile (again)), JobReport (other, true).getText (ReportFixtures::fixedTime()));
}

TEST_F (ReportManagerTest, AFileThatIsNoReportOfOursIsNeverReplaced)
{
    // A place where a report would normally go, with the name it must take when a foreign file is
    // already there.
    struct PlaceCase
    {
        const char* what;
        bool inputSide;
        bool watchFolderJob;
        const char* reportPath; // where the report would go
        const char* datedPath;  // where it goes instead
    };

    // In the watch output the report takes the next free number instead, as its audio would.
    const PlaceCase places[] = {
        {"beside the input", true, false, "in/track.txt", "in/track 5 Jan 2026 120509am.txt"},
        {"beside the output", false, false, "out/track_norm.txt", "out/track_norm 5 Jan 2026 120509am.txt"},
        {"watch output folder", true, true, "watch-out/track_Compliant.txt", "watch-out/track_Compliant (2).txt"},
    };

    const juce::String header (ReportText::reportHeaderLine);

    // A user's file, or one that merely resembles a report: only an exact first line counts.
    const juce::String userTexts[] = {
        "my notes on this track\r\nsecond line\n",
        "",
        header + " (my copy, edited)\n",
        header.dropLastCharacters (1) + "\n",
        " " + header + "\n",
        juce::String::fromUTF8 ("\xef\xbb\xbf") + header + "\n", // behind a byte-order mark: not ours
    };

    // Runs all 18 pairs of three places and six texts, each with a new job and a new user file.
    for (const auto& place : places)
    {
        for (const auto& userText : userTexts)
        {
            SCOPED_TRACE (juce::String (place.what) + ": \"" + userText + "\"");
            auto& job = addScannedJob ("track.wav");
            job.setWatchFolderJob (place.watchFolderJob);

            if (!place.inputSide)
                normalise (job, true);

            const auto userFile = folder (place.reportPath);
            // Also succeeds when the folder is already there from an earlier round.
            ASSERT_TRUE (userFile.getParentDirectory().createDirectory());
            // replaceWithData deletes the file for no bytes: an empty file is created instead.
            ASSERT_TRUE (userText.isEmpty() ? userFile.create().wasOk() : userFile.replaceWithData (userText.toRawUTF8(), userText.getNumBytesAsUTF8()));

            const auto result = manager.createFileReport (job, place.inputSide);

            ASSERT_TRUE (ReportResults::isWritten (result)) << ReportResults::getErrorText (result);
            EXPECT_EQ (ReportResults::getFile (result), folder (place.datedPath));
            EXPECT_EQ (readText (folder (place.datedPath)), JobReport (job, place.inputSide).getText (ReportFixtures::fixedTime()));

            // The file is compared as raw bytes, because reading it as text would drop a
            // byte-order mark and hide a change to it.
            juce::MemoryBlock after;
            ASSERT_TRUE (userFile.loadFileAsData (after));
            EXPECT_TRUE (userFile.existsAsFile());
            EXPECT_EQ (after, juce::MemoryBlock (userText.toRawUTF8(), userText.getNumBytesAsUTF8())) << "the user's file is untouched";

            // Frees the alternative name for the next text. If track_Compliant (2).txt stayed
            // behind, the next report in the watch output could not be expected under that number.
            folder (place.datedPath).deleteFile();
            userFile.deleteFile();
            jobs.removeJob (job.getJobId());
        }
    }

    // An old report, even one with Windows line ends, is ours and replaced in place.
    auto& job = addScannedJob ("track.wav");
    // The carriage return belongs to the line end, so the first line still matches exactly, unlike
    // the copies above with extra or missing characters.
    ASSERT_TRUE (folder ("in/track.txt").replaceWithText (header + "\r\nSonorell Version: 0.9\r\n"));
    EXPECT_EQ (ReportResults::getFile (manager.createFileReport (job, true)), folder ("in/track.txt"));
    EXPECT_EQ (readText (folder ("in/track.txt")), JobReport (job, true).getText (ReportFixtures::fixedTime()));
}

TEST_F (ReportManagerTest, AnUnwritableFolderGivesTheSystemsErrorText)
{
    auto& job = addScannedJob ("song.wav");
    manager.setUseReportPerFileCollectionPath (true);
    // Linux lets nobody create folders in /proc, so the write fails even when the tests run as
    // root.
    manager.setReportPerFileCollectionPath (juce::File ("/proc/sonorell-reports"));

    const auto result = manager.createFileReport (job, true);
    ASSERT_TRUE (ReportResults::isError (result));
    // The wording comes from the system and can differ between machines, so only its presence is
    // checked.
    EXPECT_TRUE (ReportResults::getErrorText (result).isNotEmpty());
}

TEST_F (ReportManagerTest, EmptyOrUnusableFoldersFallBackToTheDefault)
{
    const auto defaultFolder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("Sonorell/Reports");
    EXPECT_EQ (ReportManager::getDefaultReportFolder(), defaultFolder);

    // Neither path has been set yet, so both getters must supply the default themselves.
    EXPECT_EQ (manager.getEffectiveSummaryReportPath(), defaultFolder);
    EXPECT_EQ (manager.getEffectiveReportPerFileCollectionPath(), defaultFolder);

    // A plain file cannot serve as a folder, so it is passed over for the default. A folder that
    // is merely absent can still be created and is kept as chosen.
    ASSERT_TRUE (folder ("a-file").create().wasOk());
    manager.setSummaryReportPath (folder ("a-file"));
    manager.setReportPerFileCollectionPath (folder ("not-yet-created"));
    EXPECT_EQ (manager.getEffectiveSummaryReportPath(), defaultFolder);
    EXPECT_EQ (manager.getEffectiveReportPerFileCollectionPath(), folder ("not-yet-created"));

    // Watch reports without an output folder go to the default folder, never the root.
    io.setWatchfolderOutputDir (juce::File());
    auto& job = addScannedJob ("song.wav");
    job.setWatchFolderJob (true);
    // Only the path is asked for. Creating a report here would write into the real documents
    // folder of whoever runs the tests. The flag picks between the _Compliant suffix and the
    // non_compliant subfolder.
    EXPECT_EQ (ReportManager::getWatchFolderReportFile (job, true).withFileExtension ("txt"), defaultFolder.getChildFile ("song_Compliant.txt"));
    EXPECT_EQ (ReportManager::getWatchFolderReportFile (job, false).withFileExtension ("txt"), defaultFolder.getChildFile ("non_compliant/song.txt"));
}

TEST_F (ReportManagerTest, InsertsSuffixesBeforeTheExtension)
{
    struct SuffixCase
    {
        const char* name;
        const char* expected;
    };

    // Only the last dot starts the extension, so my.song.flac keeps its first one; a name without
    // a dot gets the suffix at its end.
    const SuffixCase cases[] = {{"song.wav", "song_Compliant.wav"},
                                {"my.song.flac", "my.song_Compliant.flac"},
                                {"noextension", "noextension_Compliant"}};

    for (const auto& c : cases)
        EXPECT_EQ (ReportManager::insertBeforeExtension (folder (c.name), "_Compliant"), folder (c.expected)) << c.name;
}

//==============================================================================
TEST_F (ReportManagerTest, RestoresAndStoresItsSettings)
{
    // An element without attributes must bring back the defaults. The summary switch is turned on
    // first, to prove that restoring resets it instead of leaving it alone.
    juce::XmlElement empty ("ReportManager");
    manager.setCreateSummaryReport (true);
    manager.restoreState (empty);

    EXPECT_EQ (manager.getSummaryReportPath(), ReportManager::getDefaultReportFolder());
    EXPECT_EQ (manager.getReportPerFileCollectionPath(), ReportManager::getDefaultReportFolder());
    EXPECT_FALSE (manager.getCreateSummaryReport());

    const auto stored = juce::parseXML ("<ReportManager reportPerFileCollectionPath=\"" + folder ("gone").getFullPathName() + "\" summaryReportPath=\"relative/path\" createReportPerFile=\"yes\""
                                                                                                                              " createSummaryReport=\"1\" useReportPerFileCollectionPath=\"0\"/>");
    // JUCE reads both "yes" and "1" as true. The folder "gone" does not exist but is restored all
    // the same; the relative path is not accepted and gives the default.
    manager.restoreState (*stored);

    EXPECT_EQ (manager.getReportPerFileCollectionPath(), folder ("gone"));
    EXPECT_EQ (manager.getSummaryReportPath(), ReportManager::getDefaultReportFolder()); // not a usable path
    EXPECT_TRUE (manager.getCreateReportPerFile());
    EXPECT_TRUE (manager.getCreateSummaryReport());
    EXPECT_FALSE (manager.getUseReportPerFileCollectionPath());

    // A folder that does not exist is left out; one that does comes with the mount it was
    // chosen on; the switches are always written.
    manager.setSummaryReportPath (temp.folder);
    juce::XmlElement written ("ReportManager");
    manager.storeState (written);
    // Looked up at run time, since the mount below the temporary folder differs from machine to
    // machine.
    const auto mount = MountTable::read().mountOf (temp.folder);
    ASSERT_TRUE (mount.has_value());
    // The attributes are added in the order the manager must write them, because the comparison is
    // made on the printed XML.
    juce::XmlElement expected ("ReportManager");
    expected.setAttribute ("summaryReportPath", temp.folder.getFullPathName());
    expected.setAttribute ("summaryReportPathMountPoint", mount->mountPoint);
    expected.setAttribute ("summaryReportPathMountRoot", mount->root);
    expected.setAttribute ("summaryReportPathMountSource", mount->source);
    expected.setAttribute ("summaryReportPathMountType", mount->fsType);

    // The expected element ends in "/>". Dropping these two characters lets the three switches be
    // appended as further attributes before the element is closed again. The per-file folder is
    // missing from it, as "gone" does not exist.
    EXPECT_EQ (written.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               expected.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).dropLastCharacters (2) + " createReportPerFile=\"1\" createSummaryReport=\"1\" useReportPerFileCollectionPath=\"0\"/>");
}

//==============================================================================
TEST_F (ReportManagerTest, ScanSummaryMatchesItsGoldenText)
{
    manager.setSummaryReportPath (folder ("summaries"));

    auto& first = addScannedJob ("a.wav");
    // Shows the rounding: 12.3456 is rounded to milliseconds and then printed with six decimals,
    // 12.346000.
    first.setProcessingDurationInSec (12.3456f);
    auto& second = addScannedJob ("b.wav");
    second.setProcessingDurationInSec (1.0f);

    // No profile, so no verdict: counted as not compliant.
    auto unjudged = JobFixtures::makeJob (folder ("in/c.wav").getFullPathName(), JobFixtures::makeStreamInfo (3));
    unjudged->setProcessingDurationInSec (0.5f);
    jobs.addJob (std::move (unjudged));

    // The three jobs have the ids 0 to 2 in the order they were added. No job has id 17, so it is
    // skipped and not counted: the text says 2 of 3, not of 4.
    const auto result = manager.createSummaryReport ({0, 1, 2, 17}, true);
    ASSERT_TRUE (ReportResults::isWritten (result)) << ReportResults::getErrorText (result);
    // Day, month and year, then the time on a 24-hour clock: 5 January 2026, 00:05:09.
    EXPECT_EQ (ReportResults::getFile (result), folder ("summaries/Sonorell_Scan_Summary_05012026_000509.txt"));

    const auto inFolder = folder ("in").getFullPathName();
    // Compliant files are numbered from 1, the others from 0. The temporary path changes with each
    // run and is spliced in. The literal is split after \xb1 because a hex escape takes in every
    // hex digit that follows, so the 1 of 1.00 would become part of it.
    const auto expected = ReportFixtures::expectedHeader() + ReportFixtures::linesOf ({
                                                                 "",
                                                                 "****** SUMMARY *****",
                                                                 "2 of 3 file(s) are COMPLIANT",
                                                                 "********************",
                                                                 "",
                                                                 "****** Profile INFORMATION ******",
                                                                 "profile: EBU R128 (2011)",
                                                                 "",
                                                                 "      Integrated Loudness  :   -23.0 LUFS / \xc2\xb1"
                                                                 "1.00 LU",
                                                                 "      Max. True Peak       :   -1.00 dBTP",
                                                                 "      Max. Momentary       :   -15.0 LUFS",
                                                                 "      Max. Short-Term      :   -18.0 LUFS",
                                                                 "      Max. Loudness Range  :    10.0 LUFS",
                                                                 "",
                                                                 "*********************************",
                                                                 "",
                                                                 "*** COMPLIANT FILES ***",
                                                                 "1) file: a.wav",
                                                             }) +
                          "path: " + inFolder + "\n" + ReportFixtures::linesOf ({"processing time: 12.346000 s", "", "", "", "2) file: b.wav"}) + "path: " + inFolder + "\n" + ReportFixtures::linesOf ({"processing time: 1.000000 s", "", "", "", "", "*** NOT COMPLIANT FILES ***", "0) file: c.wav"}) + "path: " + inFolder + "\n" + ReportFixtures::linesOf ({"processing time: 0.500000 s", "", "", ""});

    EXPECT_EQ (readUtf16 (ReportResults::getFile (result)), expected);

    // One summary per second: a second one is refused and the first one kept.
    EXPECT_EQ (ReportResults::getErrorText (manager.createSummaryReport ({0}, true)), "File already exist! (" + ReportResults::getFile (result).getFullPathName() + ")");
    EXPECT_EQ (readUtf16 (ReportResults::getFile (result)), expected);
}

TEST_F (ReportManagerTest, NormaliseSummaryShowsOutputsOfCompliantJobsOnly)
{
    manager.setSummaryReportPath (folder ("summaries"));
    normalise (addScannedJob ("good.wav", loudStereo()), true);
    auto& failed = addScannedJob ("bad.wav", loudStereo());
    normalise (failed, false);
    // normalise() has filled in compliant output figures, so failing ones replace them here, and
    // the columns must be refreshed to follow.
    JobFixtures::fillResults (failed.getResults (true), loudStereo());
    failed.updateColumnValues();

    // False asks for the normalise summary, which also changes the file name.
    const auto result = manager.createSummaryReport ({0, 1}, false);
    ASSERT_TRUE (ReportResults::isWritten (result)) << ReportResults::getErrorText (result);
    EXPECT_EQ (ReportResults::getFile (result).getFileName(), "Sonorell_Normalize_Summary_05012026_000509.txt");

    const auto text = readUtf16 (ReportResults::getFile (result));
    const auto inFolder = folder ("in").getFullPathName();
    const auto outFolder = folder ("out").getFullPathName();

    EXPECT_TRUE (text.contains ("\n1 of 2 file(s) are COMPLIANT\n"));
    // A compliant job is listed by its output file, with the input named after it. The line breaks
    // at both ends of the pattern pin down whole lines and the blank lines that close the entry.
    EXPECT_TRUE (text.contains ("\n1) file: good_norm.wav\npath: " + outFolder + "\nprocessing time: 2.500000 s\ncorresponding input file: good.wav\n"
                                                                                 "corresponding input file path: " +
                                inFolder + "\n\n\n\n"));
    // The failed job appears under its input file and has no corresponding input lines, although
    // an output path was set for it.
    EXPECT_TRUE (text.endsWith ("*** NOT COMPLIANT FILES ***\n0) file: bad.wav\npath: " + inFolder + "\nprocessing time: 2.500000 s\n\n\n\n"));
    // The search is case-sensitive, so the lower-case "corresponding input file" lines found above
    // do not match it.
    EXPECT_FALSE (text.contains ("Corresponding Input File")); // both are single files
}

TEST_F (ReportManagerTest, SummaryIsUtf16WithByteOrderMarkAndSurrogatePairs)
{
    manager.setSummaryReportPath (folder ("summaries"));
    addScannedJob (juce::String::fromUTF8 ("clef \xf0\x9d\x84\x9e.wav")); // U+1D11E, beyond U+FFFF

    const auto result = manager.createSummaryReport ({0}, true);
    ASSERT_TRUE (ReportResults::isWritten (result)) << ReportResults::getErrorText (result);

    juce::MemoryBlock bytes;
    ReportResults::getFile (result).loadFileAsData (bytes);
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    // Guards the four byte reads that follow; a shorter file ends the test here.
    ASSERT_GE (bytes.getSize(), 4u);
    EXPECT_EQ (data[0], 0xff);
    EXPECT_EQ (data[1], 0xfe);
    // The header starts with an asterisk, stored low byte first as '*' and 0.
    EXPECT_EQ (data[2], '*');
    EXPECT_EQ (data[3], 0);

    // Built with an explicit size, because the zero bytes in UTF-16 text would otherwise end the
    // string early.
    const std::string raw (static_cast<const char*> (bytes.getData()), bytes.getSize());
    EXPECT_NE (raw.find (std::string ("\x34\xd8\x1e\xdd", 4)), std::string::npos); // D834 DD1E, little-endian

    // Steps by whole units, so a 0x0d byte that is half of another character is not mistaken for a
    // carriage return.
    for (size_t i = 0; i + 1 < raw.size(); i += 2)
        EXPECT_FALSE (data[i] == '\r' && data[i + 1] == 0) << "carriage return at byte " << i;
    EXPECT_TRUE (readUtf16 (ReportResults::getFile (result)).contains (juce::String::fromUTF8 ("1) file: clef \xf0\x9d\x84\x9e.wav\n")));
}

TEST_F (ReportManagerTest, SummaryFailuresComeBackAsTexts)
{
    addScannedJob ("a.wav");

    // No job for any id: an empty error text, nothing written.
    manager.setSummaryReportPath (folder ("summaries"));
    const auto none = manager.createSummaryReport ({5, 6}, true);
    ASSERT_TRUE (ReportResults::isError (none));
    EXPECT_EQ (ReportResults::getErrorText (none), "");
    // The ids are resolved before anything is created, so even the summary folder must be absent.
    EXPECT_FALSE (folder ("summaries").exists());

    // A folder that cannot be created, and one that cannot take files.
    for (const auto* unwritable : {"/proc/sonorell/Reports", "/proc"})
    {
        manager.setSummaryReportPath (juce::File (unwritable));
        // The job exists this time, so the error can only come from the folder.
        const auto failed = manager.createSummaryReport ({0}, true);
        ASSERT_TRUE (ReportResults::isError (failed)) << unwritable;
        EXPECT_TRUE (ReportResults::getErrorText (failed).isNotEmpty()) << unwritable;
    }
}

//==============================================================================
// Reports of two jobs that go to the same path, written by several threads at once:
// every write must leave one complete report, never two texts run together.
TEST_F (ReportManagerTest, ConcurrentWritesToOnePathNeverMixThreads)
{
    manager.setUseReportPerFileCollectionPath (true);
    manager.setReportPerFileCollectionPath (folder ("reports"));
    // Both jobs are named song.wav but lie in different input folders, so the collection folder
    // sends them to the same reports/song.txt while their texts differ.
    auto& first = addScannedJob ("song.wav", JobFixtures::compliantStereo(), "one");
    auto& second = addScannedJob ("song.wav", loudStereo(), "two");
    const auto target = folder ("reports/song.txt");

    // Built before the threads start. With the clock fixed, each job has just one possible text,
    // so the final file must equal one of these two.
    const juce::StringArray possibleTexts{JobReport (first, true).getText (ReportFixtures::fixedTime()),
                                          JobReport (second, true).getText (ReportFixtures::fixedTime())};
    // Counted across the threads and checked once after they have finished.
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;

    // Four threads write 25 reports each, 100 in all: threads 0 and 2 for the first job, 1 and 3
    // for the second. The thread number is captured by value, since the loop goes on changing it.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back ([&, t]
                              {
            for (int i = 0; i < 25; ++i)
                if (! ReportResults::isWritten (manager.createFileReport (t % 2 == 0 ? first : second, true)))
                    ++failures; });

    // All writers must be finished before the file is read, and before the jobs they refer to are
    // destroyed with the fixture.
    for (auto& writer : writers)
        writer.join();

    EXPECT_EQ (failures.load(), 0);
    // Which job wrote last is up to the scheduler, so either text will do.
    EXPECT_TRUE (possibleTexts.contains (readText (target)));
    // A single file shows that the writers replaced each other's report: no dated names were used
    // and no temporary files were left in the folder.
    EXPECT_EQ (folder ("reports").getNumberOfChildFiles (juce::File::findFiles), 1);
}
