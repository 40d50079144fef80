#include "core/reports/JobReport.h"

#include "core/profiles/StandardProfiles.h"
#include "core/support/JobFixtures.h"
#include "core/support/ReportFixtures.h"
#include "support/TestLocales.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
void setColumn (JobReport::Content& content, int id, const juce::var& value)
{
    content.columns.set (ProcessingJob::columnId (id), value);
}

std::shared_ptr<const ProcessingProfile> profileWithoutMomentaryOnScan()
{
    std::shared_ptr<ProcessingProfile> profile = StandardProfiles::createEbuR128v2011();
    profile->getValue (ProcessingValueNames::maxMomentary)->setActive (false, true);
    return profile;
}

/** A scanned stereo file that fails its profile, with four true-peak over-shoots. */
JobReport::Content scannedContent()
{
    JobReport::Content content;
    setColumn (content, JobColumn::durationSec, 754.5);
    setColumn (content, JobColumn::sampleRate, 48000.0);
    setColumn (content, JobColumn::numChannels, 2);
    setColumn (content, JobColumn::channelLayout, "2.0");
    setColumn (content, JobColumn::formatName, "WAV");
    setColumn (content, JobColumn::inputCompliant, false);
    setColumn (content, JobColumn::inputMaxTruePeakDb, 0.4);
    setColumn (content, JobColumn::inputMaxTruePeakOk, false);
    setColumn (content, JobColumn::inputIntegrated, -20.25); // exact ties: 2.75 and -20.25
    setColumn (content, JobColumn::inputIntegratedOk, false);
    setColumn (content, JobColumn::inputMaxMomentary, -15.0);
    setColumn (content, JobColumn::inputMaxMomentaryOk, true);
    setColumn (content, JobColumn::inputMaxShortTerm, -17.05); // as a float just above -17.05
    setColumn (content, JobColumn::inputMaxShortTermOk, true);
    setColumn (content, JobColumn::inputLoudnessRange, 7.25);
    setColumn (content, JobColumn::inputLoudnessRangeOk, true);
    setColumn (content, JobColumn::inputNumOverShoots, (juce::int64)4);
    setColumn (content, JobColumn::targetLoudness, -23.0);
    setColumn (content, JobColumn::profileName, "EBU R128 (2011)");
    // The output side's values must not leak into the input side.
    setColumn (content, JobColumn::outputCompliant, true);
    setColumn (content, JobColumn::outputIntegrated, -23.0);

    content.inputFiles = {"/media/audio/song.wav"};
    content.outputFiles = {"/media/audio/Compliant/song.wav"};
    content.numChannels = 2;
    content.profile = profileWithoutMomentaryOnScan();

    auto& results = content.results;
    results.setNumChannels (2);
    results.setChannelValue (0, 1.0471285f); // +0.4 dBTP
    results.setChannelValue (1, 0.0f);       // silent: minus infinity

    // 48 samples per millisecond: positions 2939242 and 2939250 both fall in 61234 ms.
    results.addOverShoot (0, {1.0471285f, 2939242}); // 0.4 dBTP
    results.addOverShoot (0, {1.1f, 2939250});       // 0.8 dBTP, same millisecond, same channel
    results.addOverShoot (1, {1.2f, 125000});        // 1.6 dBTP at 2604 ms
    results.addOverShoot (1, {1.0116f, 2939244});    // 0.1 dBTP, shares the row of 61234 ms
    return content;
}

/** A split-mono pair normalised into compliance, without over-shoots. */
JobReport::Content normalisedGroupContent()
{
    JobReport::Content content;
    setColumn (content, JobColumn::durationSec, 360000.0); // 100 hours
    setColumn (content, JobColumn::sampleRate, 44100.0);
    setColumn (content, JobColumn::numChannels, 2);
    setColumn (content, JobColumn::channelLayout, "2.0");
    setColumn (content, JobColumn::formatName, "WAV");
    setColumn (content, JobColumn::inputCompliant, false);
    setColumn (content, JobColumn::inputIntegrated, -30.0);
    setColumn (content, JobColumn::inputIntegratedOk, false);
    setColumn (content, JobColumn::inputNumOverShoots, (juce::int64)12);
    setColumn (content, JobColumn::outputCompliant, true);
    setColumn (content, JobColumn::outputMaxTruePeakDb, -1.0);
    setColumn (content, JobColumn::outputMaxTruePeakOk, true);
    setColumn (content, JobColumn::outputIntegrated, -23.04);
    setColumn (content, JobColumn::outputIntegratedOk, true);
    setColumn (content, JobColumn::outputMaxMomentary, -17.0);
    setColumn (content, JobColumn::outputMaxMomentaryOk, true);
    setColumn (content, JobColumn::outputMaxShortTerm, -20.0);
    setColumn (content, JobColumn::outputMaxShortTermOk, true);
    setColumn (content, JobColumn::outputLoudnessRange, 4.5);
    setColumn (content, JobColumn::outputLoudnessRangeOk, true);
    setColumn (content, JobColumn::outputNumOverShoots, (juce::int64)0);
    setColumn (content, JobColumn::targetLoudness, -23.0);
    setColumn (content, JobColumn::limiterUsed, true);
    setColumn (content, JobColumn::profileName, "EBU R128 (2011)");
    setColumn (content, JobColumn::processingDurationSec, 12.3456);

    content.inputFiles = {"/in/take_L.wav", "/in/take_R.wav"};
    content.outputFiles = {"/out/Compliant/take_L.wav", "/out/Compliant/take_R.wav"};
    content.numChannels = 2;
    content.profile = profileWithoutMomentaryOnScan();

    auto& results = content.results;
    results.setNumChannels (2);
    results.setChannelValue (0, 0.891251f); // -1.0 dBTP
    results.setChannelValue (1, 0.5f);      // -6.0 dBTP
    results.addOverShoot (0, {1.5f, 100});  // no table: the error count decides
    return content;
}

juce::String readWholeFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.toString();
}
} // namespace

//==============================================================================
TEST (JobReport, InputSideOfAScannedJobMatchesItsGoldenText)
{
    const JobReport report (scannedContent(), true);

    // Over-shoot table: "Time" centred in 18; each channel right-aligned in 12 plus 2
    // spaces, or "-" centred in 12.
    const auto expected = ReportFixtures::expectedHeader() + ReportFixtures::linesOf ({
                                                                 "",
                                                                 "file: song.wav",
                                                                 "path: /media/audio",
                                                                 "",
                                                                 "audio duration              : 00:12:34 [hh:mm:ss]",
                                                                 "sample rate                 : 48000 [Hz]",
                                                                 "number of channels          : 2",
                                                                 "channel configuration       : 2.0",
                                                                 "audio format                : WAV",
                                                                 "",
                                                                 "File is NOT compliant to the \"EBU R128 (2011)\" profile",
                                                                 "",
                                                                 "",
                                                                 "****** PROFILE INFORMATION ******",
                                                                 "profile: EBU R128 (2011)",
                                                                 "",
                                                                 "      Integrated Loudness  :   -23.0 LUFS / \xc2\xb1"
                                                                 "1.00 LU",
                                                                 "      Max. True Peak       :   -1.00 dBTP",
                                                                 "      Max. Short-Term      :   -18.0 LUFS",
                                                                 "      Max. Loudness Range  :    10.0 LUFS",
                                                                 "",
                                                                 "*********************************",
                                                                 "",
                                                                 "*** LOUDNESS MEASUREMENT ***",
                                                                 "",
                                                                 "!!!   Integrated Loudness         : 2.8 LU / -20.2 LUFS",
                                                                 "      Short Term Loudness         : 6.0 LU / -17.0 LUFS",
                                                                 "      Momentary Loudness          : 8.0 LU / -15.0 LUFS",
                                                                 "      Loudness Range              : 7.2 LU",
                                                                 "",
                                                                 "*** TRUE PEAK MEASUREMENT ***",
                                                                 "",
                                                                 "!!!   Max True Peak               : 0.4 dBTP",
                                                                 "      Number of True Peak Errors  : 4.000000",
                                                                 "",
                                                                 "      Max. True Peak at Channel 0 : 0.4 dBTP",
                                                                 "      Max. True Peak at Channel 1 : -\xe2\x88\x9e dBTP",
                                                                 "",
                                                                 "       Time         Channel #0    Channel #1  ",
                                                                 "000 m 02 s 604 ms:     -          1.6 dBTP  ",
                                                                 "001 m 01 s 234 ms:    0.4 dBTP      0.1 dBTP  ",
                                                                 "001 m 01 s 234 ms:    0.8 dBTP       -      ",
                                                             });

    EXPECT_EQ (report.getText (ReportFixtures::fixedTime()), expected);
}

TEST (JobReport, OutputSideOfANormalisedGroupMatchesItsGoldenText)
{
    const JobReport report (normalisedGroupContent(), false);

    const auto expected = ReportFixtures::expectedHeader() + ReportFixtures::linesOf ({
                                                                 "",
                                                                 "file (0): take_L.wav",
                                                                 "file (1): take_R.wav",
                                                                 "path: /out/Compliant",
                                                                 "",
                                                                 "* corresponding input file(s) *",
                                                                 "file (0): take_L.wav",
                                                                 "file (1): take_R.wav",
                                                                 "path: /in",
                                                                 "",
                                                                 "audio duration              : 100:00:00 [hh:mm:ss]",
                                                                 "sample rate                 : 44100 [Hz]",
                                                                 "number of channels          : 2",
                                                                 "channel configuration       : 2.0",
                                                                 "audio format                : WAV",
                                                                 "",
                                                                 "File is compliant to the \"EBU R128 (2011)\" profile",
                                                                 "      Limiter has been used       : YES",
                                                                 "",
                                                                 "",
                                                                 "****** PROFILE INFORMATION ******",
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
                                                                 "*** LOUDNESS MEASUREMENT ***",
                                                                 "",
                                                                 "      Integrated Loudness         : 0.0 LU / -23.0 LUFS",
                                                                 "      Short Term Loudness         : 3.0 LU / -20.0 LUFS",
                                                                 "      Momentary Loudness          : 6.0 LU / -17.0 LUFS",
                                                                 "      Loudness Range              : 4.5 LU",
                                                                 "",
                                                                 "*** TRUE PEAK MEASUREMENT ***",
                                                                 "",
                                                                 "      Max True Peak               : -1.0 dBTP",
                                                                 "      Number of True Peak Errors  : 0.000000",
                                                                 "",
                                                                 "      Max. True Peak at Channel 0 : -1.0 dBTP",
                                                                 "      Max. True Peak at Channel 1 : -6.0 dBTP",
                                                             });

    EXPECT_EQ (report.getText (ReportFixtures::fixedTime()), expected);
}

TEST (JobReport, AbsentColumnsReadAsTheirDefaults)
{
    JobReport::Content content;
    content.inputFiles = {"/a/b.wav"};
    const auto text = JobReport (content, true).getText (ReportFixtures::fixedTime());

    // An absent verdict is not compliant; absent per-value checks raise no flag.
    EXPECT_TRUE (text.contains ("\nFile is NOT compliant to the \"\" profile\n"));
    EXPECT_TRUE (text.contains ("\naudio duration              : 00:00:00 [hh:mm:ss]\n"));
    EXPECT_TRUE (text.contains ("\nsample rate                 : 0 [Hz]\n"));
    EXPECT_TRUE (text.contains ("\n      Integrated Loudness         : 0.0 LU / 0.0 LUFS\n"));
    EXPECT_FALSE (text.contains ("!!!"));
    EXPECT_FALSE (text.contains ("profile: ")); // no profile, no block
    EXPECT_TRUE (text.endsWith ("Number of True Peak Errors  : 0.000000\n\n"));
}

TEST (JobReport, ChannelsBeyondTheResultsReadAsMinusInfinity)
{
    auto content = normalisedGroupContent();
    content.numChannels = 3; // the stream has a channel the results do not hold
    const auto text = JobReport (content, false).getText (ReportFixtures::fixedTime());

    EXPECT_TRUE (text.endsWith (juce::String::fromUTF8 ("      Max. True Peak at Channel 2 : -\xe2\x88\x9e dBTP\n")));
}

TEST (JobReport, SummaryEntriesListFilesAndProcessingTime)
{
    const auto content = normalisedGroupContent();

    EXPECT_EQ (JobReport (content, true).getSummaryEntry(), ReportFixtures::linesOf ({
                                                                "file (0): take_L.wav",
                                                                "file (1): take_R.wav",
                                                                "path: /in",
                                                                "processing time: 12.346000 s",
                                                                "",
                                                            }));

    EXPECT_EQ (JobReport (content, false).getSummaryEntry(), ReportFixtures::linesOf ({
                                                                 "file (0): take_L.wav",
                                                                 "file (1): take_R.wav",
                                                                 "path: /out/Compliant",
                                                                 "processing time: 12.346000 s",
                                                                 "Corresponding Input File (0): take_L.wav",
                                                                 "Corresponding Input File (1): take_R.wav",
                                                                 "corresponding input file path: /in",
                                                                 "",
                                                             }));

    auto single = scannedContent();
    setColumn (single, JobColumn::processingDurationSec, 0.0004); // rounds to 0 ms
    EXPECT_EQ (JobReport (single, false).getSummaryEntry(), ReportFixtures::linesOf ({
                                                                "file: song.wav",
                                                                "path: /media/audio/Compliant",
                                                                "processing time: 0.000000 s",
                                                                "corresponding input file: song.wav",
                                                                "corresponding input file path: /media/audio",
                                                                "",
                                                            }));
}

TEST (JobReport, SummaryEntriesOfFailedJobsSayWhy)
{
    struct Case
    {
        const char* name;
        MissingOutput missing;
        bool passedOver;
        const char* reason;
        std::initializer_list<const char*> lines;
    };

    const Case cases[] = {
        {"no output", MissingOutput::writeFailure, false, "", {"file: song.wav", "path: /media/audio", "processing time: 1.500000 s", "Not normalized: the output file could not be written", ""}},
        {"passed over", MissingOutput::none, true, "", {"file: song.wav", "path: /media/audio", "Not processed: it failed in an earlier run.", ""}},
        {"passed over, no output", MissingOutput::unreadableInput, true, "no frame decodes after damaged data at 00:00:10", {"file: song.wav", "path: /media/audio", "Not processed: it failed in an earlier run.", ""}},
        {"read failed at a time", MissingOutput::unreadableInput, false, "no frame decodes after damaged data at 00:00:10", {"file: song.wav", "path: /media/audio", "processing time: 1.500000 s", "Not normalized: the input file could not be read (no frame decodes after damaged data at 00:00:10)", ""}},
        {"silence says all", MissingOutput::silence, false, "the input is silence", {"file: song.wav", "path: /media/audio", "processing time: 1.500000 s", "Not normalized: the input is silence", ""}},
        {"scan copy failed", MissingOutput::none, false, "the input could not be copied to its output name", {"file: song.wav", "path: /media/audio", "processing time: 1.500000 s", "Error: the input could not be copied to its output name", ""}},
    };

    for (const auto& c : cases)
    {
        auto content = scannedContent();
        setColumn (content, JobColumn::processingDurationSec, 1.5);
        content.missingOutput = c.missing;
        content.passedOver = c.passedOver;
        content.failureReason = c.reason;
        EXPECT_EQ (JobReport (content, true).getSummaryEntry(), ReportFixtures::linesOf (c.lines)) << c.name;
    }

    // The snapshot of a job passed over for its failure, and the line its row shows.
    const JobFixtures::TemporaryFolder temp;
    auto job = JobFixtures::makeScannedStereoJob (temp.folder.getChildFile ("song.wav").getFullPathName(),
                                                  JobFixtures::compliantStereo());
    EXPECT_EQ (JobReport::failureText (*job), "");
    job->setErrorsOccured();
    job->setPassedOverForEarlierFailure();
    EXPECT_TRUE (JobReport (*job, true, false).getSummaryEntry().contains ("\nNot processed: it failed in an earlier run.\n"));
    EXPECT_EQ (JobReport::failureText (*job), JobReport::passedOverText);
    job->setMissingOutput (MissingOutput::writeFailure);
    EXPECT_EQ (JobReport::failureText (*job), JobReport::missingOutputText (MissingOutput::writeFailure));

    job->noteFailure ("the finished file could not be moved to its output name");
    job->noteFailure ("a later failure that follows from the first");
    EXPECT_EQ (JobReport::failureText (*job), "Not normalized: the output file could not be written (the finished file could not be moved to its output name)");

    // Only a reset clears the mark, with the failure.
    job->reset();
    EXPECT_EQ (job->getFailureReason(), "");
    EXPECT_FALSE (job->hasErrorsOccured());
    EXPECT_FALSE (job->wasPassedOverForEarlierFailure());
    EXPECT_EQ (JobReport::failureText (*job), "");
}

TEST (JobReport, ReadsItsSnapshotFromTheJob)
{
    const JobFixtures::TemporaryFolder temp;
    auto job = JobFixtures::makeScannedStereoJob (temp.folder.getChildFile ("song.wav").getFullPathName(),
                                                  JobFixtures::compliantStereo());
    const auto text = JobReport (*job, true).getText (ReportFixtures::fixedTime());

    EXPECT_TRUE (text.contains ("\nfile: song.wav\npath: " + temp.folder.getFullPathName() + "\n"));
    EXPECT_TRUE (text.contains ("\nFile is compliant to the \"EBU R128 (2011)\" profile\n"));
    EXPECT_TRUE (text.contains ("\n      Integrated Loudness         : 0.0 LU / -23.0 LUFS\n"));
    EXPECT_TRUE (text.contains ("\n      Max. True Peak at Channel 1 : -6.0 dBTP\n"));
}

//==============================================================================
TEST (JobReport, WritesUtf8WithoutByteOrderMarkOrReportsTheFailure)
{
    const JobFixtures::TemporaryFolder temp;
    const JobReport report (scannedContent(), true);
    const auto file = temp.folder.getChildFile ("song.txt");

    const auto written = report.writeTo (file, ReportFixtures::fixedTime());
    ASSERT_TRUE (ReportResults::isWritten (written)) << ReportResults::getErrorText (written);
    EXPECT_EQ (ReportResults::getFile (written), file);

    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto expected = report.getText (ReportFixtures::fixedTime());
    ASSERT_EQ (bytes.getSize(), expected.getNumBytesAsUTF8());
    EXPECT_EQ (std::memcmp (bytes.getData(), expected.toRawUTF8(), bytes.getSize()), 0);
    EXPECT_NE (static_cast<const unsigned char*> (bytes.getData())[0], 0xef); // no UTF-8 mark
    EXPECT_FALSE (readWholeFile (file).containsChar ('\r'));

    // A folder that cannot exist: the system's text, and nothing left behind.
    const auto unopenable = report.writeTo (juce::File ("/proc/sonorell-no-such-folder/song.txt"),
                                            ReportFixtures::fixedTime());
    ASSERT_TRUE (ReportResults::isError (unopenable));
    EXPECT_TRUE (ReportResults::getErrorText (unopenable).isNotEmpty());
    EXPECT_NE (ReportResults::getErrorText (unopenable), JobReport::writeFailureText);

    // A name that is taken: nothing there is replaced, nothing left beside it.
    const auto taken = report.writeTo (file, ReportFixtures::fixedTime() + juce::RelativeTime::hours (1));
    EXPECT_EQ (ReportResults::getErrorText (taken), "File exists");
    EXPECT_EQ (readWholeFile (file), expected);
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFiles, false, "*.sonoTemp").size(), 0);
}

// Workers write reports; a thread's locale (or the process's, switched by a key handler) must
// not turn the decimal points into commas.
TEST (JobReport, TextsAreTheSameOnAThreadWithADecimalCommaLocale)
{
    const test_locales::Locale german ("de_DE.UTF-8");

    if (german.problem.isNotEmpty())
        GTEST_SKIP() << german.problem;

    char probe[16] = {};
    test_locales::runOnThreadWithLocale (german.handle, [&]
                                         { std::snprintf (probe, sizeof (probe), "%.1f", 0.5); });
    ASSERT_STREQ (probe, "0,5") << "the locale does not use a decimal comma: the test would prove nothing";

    for (const auto inputSide : {true, false})
    {
        for (const auto& content : {scannedContent(), normalisedGroupContent()})
        {
            const JobReport report (content, inputSide);
            const auto expectedText = report.getText (ReportFixtures::fixedTime());
            const auto expectedSummary = report.getSummaryEntry();
            ASSERT_TRUE (expectedText.contains (".")) << "no number with decimals in the report";

            juce::String text, summary;
            test_locales::runOnThreadWithLocale (german.handle, [&]
                                                 {
                                                     text = report.getText (ReportFixtures::fixedTime());
                                                     summary = report.getSummaryEntry(); });
            EXPECT_EQ (text, expectedText);
            EXPECT_EQ (summary, expectedSummary);
        }
    }
}
