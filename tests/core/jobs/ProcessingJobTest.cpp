/*
 * Takes ProcessingJob through its life: state bits, results and resets, columns and verdicts,
 * joining of mono files, the check of inputs against a record, XML storage, clean-up and use from
 * several threads. Figures go in through getResults, where false is the input side and true the
 * output side. updateColumnValues then judges them against the profile, and the tests read the
 * verdicts back as columns or through isCompliant and isOutputCompliant. Figures filled in
 * directly therefore need that call before a verdict is checked.
 */
#include "core/jobs/ProcessingJob.h"
#include "core/support/JobFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

using namespace JobFixtures;

namespace
{
// Looks a column up by its number; getColumnValues holds the same columns under text keys made by
// columnId.
juce::var column (const ProcessingJob& job, int id) { return job.getColumnValue (id); }

// Gives a reference into the profile rather than a copy, so a setter called on the result changes
// the profile under test.
ProcessingValue& valueOf (ProcessingProfile& profile, const char* name)
{
    auto* value = profile.getValue (name);
    EXPECT_NE (value, nullptr) << name;
    return *value;
}
} // namespace

//==============================================================================
TEST (ProcessingJobState, BitOperationsKeepOtherBitsAndTheStateColumn)
{
    auto job = makeJob ("/in/take.wav", makeStreamInfo (3));

    job->setState (JobState::normalizing | JobState::analyzed);
    job->addStateBits (JobState::writingReport);
    job->setInputModified (true);
    // The sum is 108. Plain numbers tie the test to the bit values themselves, which are stored in
    // XML as jobState: with a renumbered bit, jobs stored earlier would read back in another
    // state.
    EXPECT_EQ (job->getState(), 4 | 8 | 64 | 32);

    job->clearStateBits (JobState::writingReport);
    job->setInputModified (false);
    job->setInputModified (false); // already clear: nothing else changes
    job->markIncomplete();
    EXPECT_EQ (job->getState(), 4 | 8 | 1);
    EXPECT_TRUE (job->hasStateBit (JobState::incomplete));
    EXPECT_FALSE (job->hasStateBit (JobState::inputModified));
    // No updateColumnValues comes before this check, so the state column has to follow the bit
    // operations by itself.
    EXPECT_EQ ((int)column (*job, JobColumn::jobState), job->getState());

    job->setState (0);
    EXPECT_TRUE (job->isUnprocessed());
    EXPECT_EQ ((int)column (*job, JobColumn::jobState), 0);
}

TEST (ProcessingJobState, IsProcessedDependsOnTheMode)
{
    struct Case
    {
        int state;
        bool normalizeMode;
        bool processed;
    };

    // In scan mode the analyzed bit is enough, while normalise mode needs the normalized bit. The
    // state analyzed alone is therefore finished in one mode and still to do in the other.
    const Case cases[] = {
        {0, false, false},
        {JobState::analyzed, false, true},
        {JobState::analyzed, true, false}, // analysed, then switched to normalising
        {JobState::normalizing | JobState::analyzed, true, false},
        {JobState::analyzed | JobState::normalized, true, true},
        {JobState::analyzed | JobState::normalized, false, true},
        {JobState::scanning, false, false},
    };

    auto job = makeJob ("/in/take.wav", makeStreamInfo (3));
    for (const auto& c : cases)
    {
        // The rows share one job, so state and mode are both set again; setState replaces the
        // whole bit set and leaves nothing of the row before.
        job->setState (c.state);
        job->setNormalizeMode (c.normalizeMode);
        EXPECT_EQ (job->isProcessed(), c.processed) << "state " << c.state << " normalise " << c.normalizeMode;
    }
}

//==============================================================================
TEST (ProcessingJobReset, ResetResultsKeepsOrDropsTheInputSide)
{
    auto job = makeScannedStereoJob ("/in/take.wav", compliantStereo());
    // The output side is filled as well, because a job with both sides present can show which of
    // them a reset leaves alone.
    fillResults (job->getResults (true), compliantStereo());
    job->setScanProgress (1.0f);
    job->setNormalizeProgress (0.5f);
    job->setProcessingDurationInSec (3.0f);
    job->setHasSuccessfullyBeenNormalized (true);
    // Turns the figures into verdicts. The two assertions below need both to be true, or the later
    // checks for false would prove nothing about the resets.
    job->updateColumnValues();
    ASSERT_TRUE (job->isCompliant());
    ASSERT_TRUE (job->isOutputCompliant());

    // With true, the scan's figures, progress and duration stay and what normalising yielded goes.
    // The verdicts are recomputed inside the call, as the checks below run without
    // updateColumnValues.
    job->resetResults (true);
    EXPECT_EQ (job->getScanProgress(), 1.0f);
    EXPECT_EQ (job->getProcessingDurationInSec(), 3.0f);
    EXPECT_EQ (job->getResults (false).getNumChannels(), 2);
    EXPECT_EQ (job->getNormalizeProgress(), 0.0f);
    // A channel count of -1 marks an empty result set; the XML test with damaged results expects
    // the same value.
    EXPECT_EQ (job->getResults (true).getNumChannels(), -1);
    EXPECT_FALSE (job->hasSuccessfullyBeenNormalized());
    EXPECT_TRUE (job->isCompliant()); // recomputed from the kept input
    EXPECT_FALSE (job->isOutputCompliant());
    EXPECT_FALSE ((bool)column (*job, JobColumn::successfullyNormalized));

    job->resetResults (false);
    EXPECT_EQ (job->getScanProgress(), 0.0f);
    EXPECT_EQ (job->getProcessingDurationInSec(), 0.0f);
    EXPECT_EQ (job->getResults (false).getNumChannels(), -1);
    EXPECT_FALSE (job->isCompliant());
    EXPECT_EQ (job->getState(), JobState::analyzed); // resetResults leaves the state alone
}

TEST (ProcessingJobReset, ResetStartsTheJobClean)
{
    auto job = makeScannedStereoJob ("/in/take.wav", compliantStereo());
    job->setErrorsOccured();
    // A record without files is still a record, so has_value would stay true if reset merely
    // emptied its list.
    job->setAnalyzeBill (AnalyzeBill{});

    // Goes further than resetResults: the state bits, the error flag and the record of analysed
    // files are dropped too.
    job->reset();

    EXPECT_EQ (job->getState(), 0);
    EXPECT_FALSE (job->hasErrorsOccured());
    EXPECT_FALSE (job->getAnalyzeBill().has_value());
    EXPECT_EQ (job->getResults (false).getNumChannels(), -1);
    EXPECT_FALSE (job->isCompliant());
    EXPECT_EQ ((int)column (*job, JobColumn::jobState), 0);
}

//==============================================================================
TEST (ProcessingJobColumns, StreamColumnsDescribeTheStream)
{
    struct Case
    {
        // The channel count follows the number of set bits: 63 has six and gives 5.1, 11 is 1 + 2
        // + 8 and gives 2.1 with three channels. Mask 0 is the exception and counts as one
        // channel.
        int mask;
        bool multiMono;
        const char* layout;
        int numChannels;
        // An unsupported group still gets a label and a count: mask 5 shows as 2.0 with 2
        // channels, and this flag is what marks it.
        bool supported;
    };

    const Case cases[] = {
        {63, false, "5.1", 6, true},
        {3, false, "2.0", 2, true},
        {4, false, "1.0", 1, true},
        {0, false, "1.0", 1, true}, // no mask: one channel
        {11, true, "2.1", 3, true},
        {5, true, "2.0", 2, false}, // front left + centre is no supported group
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mask);
        // 441000 * 3 samples at 44100 Hz last 30 seconds, the duration expected below whatever the
        // mask.
        const auto job = makeJob ("/in/take.flac", makeStreamInfo (c.mask, 44100.0, 441000 * 3, 16, "FLAC", c.multiMono));

        EXPECT_EQ (column (*job, JobColumn::channelLayout).toString(), c.layout);
        EXPECT_EQ ((int)column (*job, JobColumn::numChannels), c.numChannels);
        EXPECT_EQ ((bool)column (*job, JobColumn::supportedLayout), c.supported);
        EXPECT_EQ ((int)column (*job, JobColumn::channelMask), c.mask);
        EXPECT_EQ ((bool)column (*job, JobColumn::multiMono), c.multiMono);
        EXPECT_DOUBLE_EQ ((double)column (*job, JobColumn::durationSec), 30.0);
        EXPECT_DOUBLE_EQ ((double)column (*job, JobColumn::sampleRate), 44100.0);
        EXPECT_EQ (column (*job, JobColumn::formatName).toString(), "FLAC");
        EXPECT_EQ (column (*job, JobColumn::inputPath).toString(), "/in/take.flac");
    }

    // A stream without a rate has no duration rather than an infinite one.
    const auto job = makeJob ("/in/take.wav", makeStreamInfo (3, 0.0));
    EXPECT_EQ ((double)column (*job, JobColumn::durationSec), 0.0);
}

TEST (ProcessingJobColumns, JobWithoutProfileHasNoVerdicts)
{
    const auto job = makeJob ("/in/take.wav", makeStreamInfo (3));
    // Figures are present but there is no profile to judge them by, so no verdict may appear,
    // neither passed nor failed.
    fillResults (job->getResults (false), compliantStereo());
    job->updateColumnValues();

    const auto values = job->getColumnValues();
    // Walks the ids as consecutive numbers and so depends on their order in JobColumn. A column
    // added inside this range that is set without a profile has to be entered in alwaysSet.
    for (int id = JobColumn::inputCompliant; id <= JobColumn::profileName; ++id)
    {
        // Measured figures and plain flags exist without a profile. In the loudness ranges a
        // figure alternates with its verdict; figures have even ids on the input side and odd ids
        // on the output side, hence the two different remainders.
        const bool alwaysSet = id == JobColumn::inputMaxTruePeakDb || id == JobColumn::inputNumOverShoots || (id >= JobColumn::inputIntegrated && id <= JobColumn::inputLoudnessRange && id % 2 == 0) || id == JobColumn::outputMaxTruePeakDb || id == JobColumn::outputNumOverShoots || (id >= JobColumn::outputIntegrated && id <= JobColumn::outputLoudnessRange && id % 2 == 1) || id == JobColumn::limiterUsed || id == JobColumn::successfullyNormalized;
        // A verdict that cannot be given is absent rather than stored as false, so not judged can
        // be told from failed.
        EXPECT_EQ (values.contains (ProcessingJob::columnId (id)), alwaysSet) << id;
    }

    EXPECT_FALSE (values.contains ("1001"));
    EXPECT_FALSE (values.contains ("1003"));
    EXPECT_FALSE (job->isCompliant());
}

TEST (ProcessingJobColumns, VerdictsFollowResultsAndProfile)
{
    struct Case
    {
        const char* name;
        // Changes one kind of figure in an otherwise compliant set, so that a failing verdict can
        // be traced to it.
        std::function<void (Figures&)> changeFigures;
        std::function<void (ProcessingProfile&)> changeProfile;
        // Holds just the columns a case is about; the others are not compared.
        std::map<int, juce::var> expected;
    };

    // Generic, because it has to fit both a function taking Figures and one taking a
    // ProcessingProfile.
    const auto none = [] (auto&) {};
    // Figures hold linear peaks while the limit is in dB, so this inverts 20 * log10 (x): -0.95 dB
    // becomes about 0.896.
    const auto peakDb = [] (float db)
    { return std::pow (10.0f, db / 20.0f); };

    // inputChannelTruePeakOk has one bit per channel, set when that channel complies: 3 means both
    // do, 2 that the first fails, 1 that the second fails. Switched-off values are treated in two
    // ways: the momentary column keeps its raw result while the overall verdict skips it, whereas
    // the true peak columns themselves report compliance.
    const std::vector<Case> cases = {
        {"all comply", none, none, {{JobColumn::inputCompliant, true}, {JobColumn::inputMaxTruePeakOk, true}, {JobColumn::inputIntegratedOk, true}, {JobColumn::inputChannelTruePeakOk, (juce::int64)3}, {JobColumn::targetLoudness, -23.0}, {JobColumn::profileName, "EBU R128 (2011)"}}},
        // -0.95 rounds to -1.0 (ties to even on -9.5), -0.94 to -0.9, -0.85 to -0.8.
        {"peak -0.95 dBTP complies", [&] (Figures& f)
         { f.peaksLinear = {peakDb (-0.95f), 0.5f}; },
         none,
         {{JobColumn::inputMaxTruePeakOk, true}, {JobColumn::inputCompliant, true}}},
        {"peak -0.94 dBTP fails", [&] (Figures& f)
         { f.peaksLinear = {peakDb (-0.94f), 0.5f}; },
         none,
         {{JobColumn::inputMaxTruePeakOk, false}, {JobColumn::inputCompliant, false}, {JobColumn::inputChannelTruePeakOk, (juce::int64)2}}},
        {"peak -0.85 dBTP fails", [&] (Figures& f)
         { f.peaksLinear = {0.5f, peakDb (-0.85f)}; },
         none,
         {{JobColumn::inputMaxTruePeakOk, false}, {JobColumn::inputChannelTruePeakOk, (juce::int64)1}}},
        {"loud integrated", [] (Figures& f)
         { f.integratedLufs = -21.9f; },
         none,
         {{JobColumn::inputIntegratedOk, false}, {JobColumn::inputCompliant, false}}},
        {"short-term too loud", [] (Figures& f)
         { f.maxShortTermLufs = -17.9f; },
         none,
         {{JobColumn::inputMaxShortTermOk, false}, {JobColumn::inputCompliant, false}}},
        {"range too wide", [] (Figures& f)
         { f.rangeLu = 10.1f; },
         none,
         {{JobColumn::inputLoudnessRangeOk, false}, {JobColumn::inputCompliant, false}}},
        {"momentary too loud", [] (Figures& f)
         { f.maxMomentaryLufs = -14.0f; },
         none,
         {{JobColumn::inputMaxMomentaryOk, false}, {JobColumn::inputCompliant, false}}},
        {"momentary inactive on scanning: verdict ignores it, raw test still shown",
         [] (Figures& f)
         { f.maxMomentaryLufs = -14.0f; },
         [] (ProcessingProfile& p)
         { valueOf (p, ProcessingValueNames::maxMomentary).setActivOnScanning (false); },
         {{JobColumn::inputMaxMomentaryOk, false}, {JobColumn::inputCompliant, true}}},
        {"inactive true peak counts as complying per channel too",
         [&] (Figures& f)
         { f.peaksLinear = {1.0f, 1.0f}; },
         [] (ProcessingProfile& p)
         { valueOf (p, ProcessingValueNames::maxTruePeak).setActivOnScanning (false); },
         {{JobColumn::inputMaxTruePeakOk, true}, {JobColumn::inputChannelTruePeakOk, (juce::int64)3}, {JobColumn::inputCompliant, true}}},
        {"switch for normalising does not touch the input verdict",
         [] (Figures& f)
         { f.rangeLu = 12.0f; },
         [] (ProcessingProfile& p)
         { valueOf (p, ProcessingValueNames::maxLoudnessRange).setActivOnNormalizing (false); },
         {{JobColumn::inputLoudnessRangeOk, false}, {JobColumn::inputCompliant, false}}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto figures = compliantStereo();
        c.changeFigures (figures);
        // Built anew for each case, since changeProfile edits it and the job then takes it over.
        // The edit has to come before the move.
        auto profile = StandardProfiles::createEbuR128v2011();
        c.changeProfile (*profile);

        const auto job = makeJob ("/in/take.wav", makeStreamInfo (3), std::move (profile));
        fillResults (job->getResults (false), figures);
        job->updateColumnValues();

        for (const auto& [id, value] : c.expected)
            EXPECT_EQ (column (*job, id), value) << "column " << id;
        // Keeps the accessor and the column from drifting apart, in passing and failing cases
        // alike.
        EXPECT_EQ (job->isCompliant(), (bool)column (*job, JobColumn::inputCompliant));
    }
}

TEST (ProcessingJobColumns, OutputSideUsesTheNormalisingSwitchesAndFigures)
{
    auto profile = StandardProfiles::createEbuR128v2011();
    // Switches the range off for normalising alone. If the output side were judged by the scanning
    // switch instead, the 15 LU below would make it fail.
    valueOf (*profile, ProcessingValueNames::maxLoudnessRange).setActivOnNormalizing (false);
    const auto job = makeJob ("/in/take.wav", makeStreamInfo (3), std::move (profile));

    auto output = compliantStereo();
    output.rangeLu = 15.0f;              // ignored on the output side
    output.integratedLufs = -23.94f;     // rounds to -23.9
    output.peaksLinear = {0.25f, 0.85f}; // -1.4 dBTP
    fillResults (job->getResults (true), output);
    // An overshoot is counted but does not weigh on the verdict: the output has one and still
    // complies.
    job->getResults (true).addOverShoot (1, {1.1f, 5});
    job->setProcessingDurationInSec (2.5f);
    job->setLimiterHasBeenUsed (true);
    job->updateColumnValues();

    EXPECT_TRUE (job->isOutputCompliant());
    // The switched-off range reports true although 15 LU is too wide, unlike the momentary column
    // of the input side, which keeps its raw result.
    EXPECT_TRUE ((bool)column (*job, JobColumn::outputLoudnessRangeOk));
    EXPECT_EQ ((juce::int64)column (*job, JobColumn::outputNumOverShoots), 1);
    // Rounding serves the comparison with the limits; the column keeps -23.94. The cast repeats
    // the step from float to double, because (double) -23.94f is not the same number as the
    // literal -23.94.
    EXPECT_DOUBLE_EQ ((double)column (*job, JobColumn::outputIntegrated), (double)-23.94f);
    // About -1.41 dB, taken from the louder of the two channels.
    EXPECT_FLOAT_EQ ((float)(double)column (*job, JobColumn::outputMaxTruePeakDb), 20.0f * std::log10 (0.85f));
    EXPECT_DOUBLE_EQ ((double)column (*job, JobColumn::processingDurationSec), 2.5);
    EXPECT_TRUE ((bool)column (*job, JobColumn::limiterUsed));
    EXPECT_FALSE (job->isCompliant()); // the input side is still empty
}

//==============================================================================
TEST (ProcessingJobJoin, MonoFilesJoinOnlyTheirOwnGroup)
{
    // Mask 4 is the one-channel layout of a single mono file. Joining is judged from paths and
    // stream data, so made-up paths are enough.
    const auto mono = makeStreamInfo (4, 48000.0, 96000, 24, "WAV");

    struct Case
    {
        const char* file;
        StreamInfo info;
        bool joins;
    };

    auto withLength = mono;
    // A single sample is enough to keep a file out: 96001 against 96000.
    withLength.lengthInSamples += 1;
    auto withRate = mono;
    withRate.sampleRate = 44100.0;
    auto withBits = mono;
    withBits.bitsPerSample = 16;
    auto withFormat = mono;
    withFormat.formatName = "BWF";

    // A file joins when folder, stem and suffix rule match, its suffix names a channel not yet
    // taken, and length, rate, bit depth and format are equal. The last rows repeat a path that
    // joins with one property changed, so the refusal comes from that property.
    const Case cases[] = {
        {"/x/take_R.wav", mono, true},
        {"/x/take_Ls.wav", mono, true},
        {"/x/take_L.wav", mono, false},  // already the input
        {"/x/take_r.wav", mono, false},  // suffixes are case-sensitive
        {"/x/other_R.wav", mono, false}, // another group
        {"/y/take_R.wav", mono, false},  // another folder
        {"/x/take.R.wav", mono, false},  // another rule
        {"/x/take_R.wav", withLength, false},
        {"/x/take_R.wav", withRate, false},
        {"/x/take_R.wav", withBits, false},
        {"/x/take_R.wav", withFormat, false},
    };

    const auto single = makeJob ("/x/take_L.wav", mono);
    for (const auto& c : cases)
        EXPECT_EQ (single->canJoin (juce::File (c.file), c.info), c.joins) << c.file;

    // Rate and length agree and the name would fit, so the refusal rests on the layout: a stereo
    // file cannot be one channel of a group.
    const auto stereo = makeJob ("/x/take_L.wav", makeStreamInfo (3, 48000.0, 96000));
    EXPECT_FALSE (stereo->canJoin (juce::File ("/x/take_R.wav"), makeStreamInfo (3, 48000.0, 96000)));
}

TEST (ProcessingJobJoin, GroupsTakeNewChannelsOnly)
{
    // The bits 1, 2 and 16 have to stand for the same channels as the suffixes _L, _R and _Ls
    // added below; the flag says that they come from separate files.
    auto groupInfo = makeStreamInfo (1 | 2 | 16, 48000.0, 96000, 24, "WAV", true);
    const auto job = makeJob ("/x/take_L.wav", groupInfo);
    job->withLocations ([] (AudioFileLocationSet& set)
                        {
        set.addDiscriminator ("_L");
        set.addDiscriminator ("_R");
        set.addDiscriminator ("_Ls"); });
    // The ~ takes the place of the channel suffix, so the group goes by one name instead of that
    // of its first file.
    ASSERT_EQ (job->getInputFileName (true), "/x/take~.wav");
    job->updateColumnValues();
    EXPECT_EQ (column (*job, JobColumn::inputPath).toString(), "/x/take~.wav");

    // The centre is not among the group's channels, so _C may join, while _R is refused because
    // its channel is taken.
    const auto mono = makeStreamInfo (4, 48000.0, 96000);
    EXPECT_TRUE (job->canJoin (juce::File ("/x/take_C.wav"), mono));
    EXPECT_FALSE (job->canJoin (juce::File ("/x/take_R.wav"), mono));
    EXPECT_FALSE (job->canJoin (juce::File ("/x/other_C.wav"), mono));
    // "_LB" is back left like "_Ls": a second file for one channel must not join.
    EXPECT_FALSE (job->canJoin (juce::File ("/x/take_LB.wav"), mono));
}

//==============================================================================
TEST (ProcessingJobInputCheck, ComparesInputsWithTheRecord)
{
    TemporaryFolder temp;
    const auto input = temp.folder.getChildFile ("take.wav");
    ASSERT_TRUE (input.replaceWithText ("audio"));
    const auto other = temp.folder.getChildFile ("other.wav");
    ASSERT_TRUE (other.replaceWithText ("audio"));

    // Builds a record from what is on disk now. A shift of -5000 makes the recorded time older
    // than the file's, which looks like a file changed after its scan.
    const auto recordOf = [] (std::initializer_list<juce::File> files, juce::int64 modTimeShift = 0)
    {
        AnalyzeBill bill;
        for (const auto& f : files)
        {
            auto info = FileInfo::of (f);
            info.modTime += modTimeShift;
            bill.files.add (info);
        }
        // An optional fits Case::bill, where std::nullopt means no record. That differs from a
        // record without files: with no record a present file is accepted, with an empty one it
        // counts as changed.
        return std::optional<AnalyzeBill> (bill);
    };

    struct Case
    {
        const char* name;
        juce::String inputPath;
        std::optional<AnalyzeBill> bill;
        // Set when the inputs are not the recorded files or when an input is missing.
        bool changed;
        // Set when the files are the recorded ones but a time differs; in this table it does not
        // occur together with changed.
        bool modified;
    };

    const Case cases[] = {
        {"no record, file present", input.getFullPathName(), std::nullopt, false, false},
        {"no record, file missing", temp.folder.getChildFile ("gone.wav").getFullPathName(), std::nullopt, true, false},
        {"no record, empty path", {}, std::nullopt, true, false},
        {"record matches", input.getFullPathName(), recordOf ({input}), false, false},
        {"file modified since", input.getFullPathName(), recordOf ({input}, -5000), false, true},
        {"record lists another file", input.getFullPathName(), recordOf ({other}), true, false},
        {"record counts two files", input.getFullPathName(), recordOf ({input, other}), true, false},
        {"empty record: count differs only", input.getFullPathName(), AnalyzeBill{}, true, false},
        {"recorded file now missing", temp.folder.getChildFile ("gone.wav").getFullPathName(),
         recordOf ({temp.folder.getChildFile ("gone.wav")}), true, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto job = makeJob (c.inputPath, makeStreamInfo (3));
        job->setAnalyzeBill (c.bill);

        const auto check = job->checkInputFiles();
        EXPECT_EQ (check.changed, c.changed);
        EXPECT_EQ (check.modified, c.modified);
    }

    // Paths compare case-sensitively: a record of TAKE.wav does not vouch for take.wav.
    const auto job = makeJob (input.getFullPathName(), makeStreamInfo (3));
    // juce::File compares names without regard to case on some platforms, such as Windows, so the
    // check has to hold there too and not just where TAKE.wav is a different file.
    job->setAnalyzeBill (recordOf ({temp.folder.getChildFile ("TAKE.wav")}));
    EXPECT_TRUE (job->checkInputFiles().changed);
}

//==============================================================================
TEST (ProcessingJobXml, FullJobRoundTrips)
{
    auto job = makeScannedStereoJob ("/in/take_L.wav", compliantStereo());
    job->withLocations ([] (AudioFileLocationSet& set)
                        {
        set.addDiscriminator ("_L");
        set.addDiscriminator ("_R");
        // One name for the whole group; the channel files checked below are built from it by
        // putting the suffix before .wav.
        set.setOutputFile ("/out/take_Compliant.wav"); });
    // The position 2^35 is 34359738368 and does not fit in 32 bits, so a path through int on
    // writing or reading would show.
    job->getResults (false).addOverShoot (1, {1.25f, (juce::int64)1 << 35});
    fillResults (job->getResults (true), {{0.3f, 0.4f}, -23.1f, -19.0f, -16.0f, 4.0f});
    job->setState (JobState::analyzed | JobState::normalized);
    job->setErrorsOccured();
    job->setProcessingDurationInSec (12.375f);
    // Uses the full precision of a float: text with too few digits would read back as another
    // value and fail the exact comparison below.
    job->setNormalizeGain (0.70710677f);
    job->setHasSuccessfullyBeenNormalized (true);
    job->setLimiterHasBeenUsed (true);
    AnalyzeBill bill;
    // Both times need more than 32 bits and end in non-zero digits, so cutting or rounding them
    // would show.
    bill.creationDate = 1700000000123;
    bill.files.add ({juce::File ("/in/take_L.wav"), 1600000000456});
    job->setAnalyzeBill (bill);
    // This is a copy, so the metadata set on it reaches the job through setStreamInfo.
    auto info = job->getStreamInfo();
    // The key contains a space, which XML does not allow in an attribute name, so the key cannot
    // simply be stored as one.
    info.metaData.set ("bwav description", "a take");
    job->setStreamInfo (info);

    juce::XmlElement element ("Job");
    job->toXml (element);
    const auto text = element.toString();

    // Reads from parsed text rather than from element, which brings escaping and number formatting
    // into the round trip. The suffix rules are supplied by the caller.
    const auto readBack = ProcessingJob::fromXml (*juce::parseXML (text), standardRules());
    ASSERT_NE (readBack, nullptr);

    juce::XmlElement again ("Job");
    readBack->toXml (again);
    // Equal text shows that what was written is read and written again unchanged. A field that
    // toXml leaves out would slip through, which the getters below are there to notice.
    EXPECT_EQ (again.toString(), text);

    EXPECT_EQ (readBack->getState(), JobState::analyzed | JobState::normalized);
    EXPECT_TRUE (readBack->hasErrorsOccured());
    EXPECT_EQ (readBack->getNormalizeGain(), 0.70710677f);
    EXPECT_EQ (readBack->getJobName(), "take_L.wav");
    EXPECT_EQ (readBack->getOutputFiles(), juce::StringArray ({"/out/take_Compliant_L.wav", "/out/take_Compliant_R.wav"}));
    EXPECT_EQ (readBack->getResults (false).getOverShoots (1).at (0).position, (juce::int64)1 << 35);
    ASSERT_NE (readBack->getProfile(), nullptr);
    EXPECT_TRUE (readBack->getProfile()->hasSameValues (*job->getProfile()));
    ASSERT_TRUE (readBack->getAnalyzeBill().has_value());
    EXPECT_EQ (readBack->getAnalyzeBill()->files[0].modTime, 1600000000456);
    EXPECT_EQ (readBack->getColumnValues(), job->getColumnValues());
}

TEST (ProcessingJobXml, OptionalPartsAreLeftOutAndDamageIsContained)
{
    const auto bare = makeJob ("/in/take.wav", makeStreamInfo (3));
    juce::XmlElement element ("Job");
    bare->toXml (element);
    EXPECT_EQ (element.getChildByName ("ProcessingProfile"), nullptr);
    EXPECT_EQ (element.getChildByName ("AnalyzeBill"), nullptr);
    // These parts are written even when they hold nothing, as both result sets do here.
    for (const char* tag : {"AudioFileLocationSet", "AudioStreamInfo", "InputResults", "OutputResults"})
        EXPECT_NE (element.getChildByName (tag), nullptr) << tag;

    // Damaged input results and profile: the job is kept, without them.
    element.getChildByName ("InputResults")->setAttribute ("numChannels", 1000000);
    // -1 has every bit set. Reading has to cut it down to the known ones, 127 = 1 + 2 + 4 + 8 + 16
    // + 32 + 64.
    element.setAttribute ("jobState", -1);
    const auto damaged = ProcessingJob::fromXml (element, standardRules());
    ASSERT_NE (damaged, nullptr);
    EXPECT_EQ (damaged->getResults (false).getNumChannels(), -1);
    EXPECT_EQ (damaged->getState() & ~127, 0);

    // With no location set there is no input path, so null comes back instead of a job that points
    // at nothing.
    juce::XmlElement noLocations ("Job");
    noLocations.setAttribute ("jobState", 8);
    EXPECT_EQ (ProcessingJob::fromXml (noLocations, standardRules()), nullptr);
}

// A stored text may name any code point by a character reference; a path made of one that is
// not UTF-8 (a surrogate, a code point above U+10FFFF) would be opened and written as
// another path, so that job is not restored. An accented letter is.
TEST (ProcessingJobXml, AStoredPathThatIsNotUtf8IsNotRestored)
{
    struct Case
    {
        const char* attribute;
        const char* value;
        bool restored;
    };
    // 55296 is 0xD800, the first surrogate, 0xDFFF is the last, and 0x110000 is the first value
    // past the Unicode range, so the refused rows sit on the edges. In the last row one bad suffix
    // in the list is enough to refuse the job.
    const Case cases[] = {
        {"inputFile", "/in/caf&#233;.wav", true},
        {"inputFile", "/in/take&#55296;.wav", false},
        {"outputFile", "/out/take&#x110000;.wav", false},
        {"discriminators", "_L;_&#xDFFF;", false},
    };

    for (const auto& c : cases)
    {
        const auto job = makeJob ("/in/take.wav", makeStreamInfo (3));
        juce::XmlElement element ("Job");
        job->toXml (element);
        auto text = element.toString();
        const auto* stored = element.getChildByName ("AudioFileLocationSet");
        ASSERT_NE (stored, nullptr);
        // The swap is made in the text because setAttribute would escape the ampersand and the
        // reference would come back as literal characters. The assertion below makes sure there is
        // something to replace; otherwise the row would test the unchanged job.
        const auto old = juce::String (c.attribute) + "=\"" + stored->getStringAttribute (c.attribute) + "\"";
        ASSERT_TRUE (text.contains (old)) << old;
        text = text.replace (old, juce::String (c.attribute) + "=\"" + c.value + "\"");

        const auto readBack = ProcessingJob::fromXml (*juce::parseXML (text), standardRules());
        EXPECT_EQ (readBack != nullptr, c.restored) << c.attribute << " " << c.value;
    }
}

//==============================================================================
namespace
{
/** A sink that notes, when it is destroyed, whether the job's temporary file still exists:
    the sink must close its files before the locations delete them. */
struct RecordingSink : AbstractBlockConsumer
{
    RecordingSink (juce::File fileToWatch, bool& existedAtDestruction)
        : watched (std::move (fileToWatch))
        , existed (existedAtDestruction)
    {
    }
    // Looking at the disk at this moment captures the order of the clean-up, which can no longer
    // be seen once the job is gone.
    ~RecordingSink() override { existed = watched.existsAsFile(); }

    juce::File watched;
    // Refers to a flag of the test, which has to outlive the sink because the destructor writes to
    // it.
    bool& existed;
};
} // namespace

TEST (ProcessingJobLifetime, DeletingAJobClosesTheSinkThenRemovesTemporaryFiles)
{
    // Starts false, so the test also fails if the sink is not destroyed at all.
    bool existedWhenSinkClosed = false;
    juce::File temporary;

    {
        auto job = makeJob ("/in/take.wav", makeStreamInfo (3));
        // withLocations hands back what the lambda returns, here the paths of the temporary files,
        // and the first of them is watched.
        temporary = juce::File (job->withLocations ([] (AudioFileLocationSet& set)
                                                    { return set.createTemporaryFiles(); })[0]);
        ASSERT_TRUE (temporary.replaceWithText ("half-written output"));
        // The job owns the sink from here on, so the closing brace that ends the job also ends the
        // sink.
        job->setOutputSink (std::make_unique<RecordingSink> (temporary, existedWhenSinkClosed));

        // Copies handed out for display never take the file away.
        (void)job->getLocations();
        // The copy above was destroyed at the end of its statement, so the file would already be
        // gone if copies had the duty to delete it.
        ASSERT_TRUE (temporary.existsAsFile());
    }

    EXPECT_TRUE (existedWhenSinkClosed);
    EXPECT_FALSE (temporary.existsAsFile());
}

//==============================================================================
// A worker fills the job while the message thread shows it, a report marker flips its own
// bit and the session writes it. Run under ThreadSanitizer.
TEST (ProcessingJobConcurrency, WorkerWritesWhileOthersRead)
{
    auto job = makeJob ("/in/take.wav", makeStreamInfo (3), StandardProfiles::createEbuR128v2011());
    // Ends the loops of the other two threads. The worker sets it after its last change to the
    // job, so they overlap with the work up to its end.
    std::atomic<bool> workerDone{false};
    constexpr int numBlocks = 300;

    std::thread worker ([&]
                        {
        job->setRunning (true);
        job->setState (JobState::scanning);
        job->getResults (false).setNumChannels (2);

        for (int block = 0; block < numBlocks; ++block)
        {
            // Blocks alternate between channels 0 and 1, which makes 150 overshoots on either and
            // 300 in total, the number checked at the end.
            job->getResults (false).addOverShoot (block % 2, { 1.1f, (juce::int64) block * 4096 });
            job->getResults (false).setChannelValue (block % 2, 0.5f);
            job->getResults (false).setLoudness (-23.0f, -20.0f, -17.0f, 5.0f);
            job->setScanProgress ((float) block / numBlocks);
            job->withLocations ([block] (AudioFileLocationSet& set) { set.setOutputFile ("/out/take" + juce::String (block) + ".wav"); });
        }

        // Replaces the whole state while the marker flips its bit. A writingReport bit set just
        // before is wiped here; one set just after is cleared by the marker before it looks at
        // workerDone again, so the final state holds these two bits alone.
        job->setState (JobState::analyzed | JobState::normalized);
        job->setRunning (false);
        workerDone = true; });

    std::thread reportMarker ([&]
                              {
        while (! workerDone)
        {
            // Adding and clearing each have to be one indivisible step. If the marker read
            // scanning, the worker then stored analyzed | normalized and the marker wrote its old
            // value back, the worker's state would be lost and the final check would fail.
            job->addStateBits (JobState::writingReport);
            job->clearStateBits (JobState::writingReport);
        } });

    // This thread plays the message thread and the session writer.
    while (!workerDone)
    {
        const auto values = job->getColumnValues();
        // A key not yet set reads as an empty juce::var, which converts to 0, so the bound also
        // holds before the worker's first block.
        EXPECT_LE ((double)values["1013"], 0.0);
        (void)job->isCompliant();
        juce::XmlElement element ("Job");
        // Runs while the worker changes the same job. The text is not checked, as it depends on
        // timing; what counts is that the reads do not race with the writes.
        job->toXml (element);
        (void)job->getLocations().getOutputFiles();
        job->setProfile (StandardProfiles::createEbuR128v2014()); // replaced while being read
    }

    // Both threads use locals of this test by reference, so they have to end before it does; after
    // the joins the values checked below no longer change.
    worker.join();
    reportMarker.join();

    EXPECT_EQ (job->getState(), JobState::analyzed | JobState::normalized);
    EXPECT_EQ (job->getResults (false).getNumOverShoots(), numBlocks);
    // Blocks run from 0 to 299, so the last name set is take299.wav.
    EXPECT_EQ (job->getOutputFile(), "/out/take" + juce::String (numBlocks - 1) + ".wav");
}
