/*
 * Turns a snapshot of one job's facts, a number, a channel mask or a path into the strings,
 * colours and pie values of table cells. The functions keep no state between calls, so they may be
 * called in whatever order. Both status functions test their special cases first and return early,
 * so the order of those tests decides which text wins.
 */
#include "app/table/RowTexts.h"

#include "core/jobs/ProcessingJob.h"
#include "engine/naming/ControlCharacters.h"

#include <cmath>

namespace RowTexts
{
namespace
{
    // Means that normalising has not begun: a job that is scanning or already analysed still
    // counts.
    bool isNotStarted (int state)
    {
        return state == 0 || (state & JobState::scanning) != 0 || (state & JobState::analyzed) != 0;
    }

    bool isPending (const StatusFacts& facts)
    {
        return (facts.state & JobState::normalizing) == 0 && !facts.processed;
    }

    StatusCell neutralCell (const juce::String& text)
    {
        StatusCell cell;
        cell.leftText = text;
        return cell;
    }

    juce::String percent (float progress)
    {
        // Halves go to the even number in the default rounding mode: 0.125 gives 12.5 and reads
        // "12%".
        return juce::String ((int)std::nearbyint (100.0f * progress)) + "%";
    }
} // namespace

bool StatusCell::operator== (const StatusCell& other) const
{
    return colour == other.colour && leftText == other.leftText && rightText == other.rightText && wholeArea == other.wholeArea && progress == other.progress && splitNumerator == other.splitNumerator && splitDenominator == other.splitDenominator;
}

StatusCell scanStatus (const StatusFacts& facts)
{
    const bool analysed = (facts.state & JobState::analyzed) != 0;
    // The scan's own failure, or the copy of a scan-mode run: this column shows it.
    const bool failedHere = facts.failed && (!facts.normalizeMode || !analysed);

    // A failure at state 0 must get past this test, or its red error cell would never show.
    if (facts.state == 0 && !failedHere)
        return neutralCell ("-");

    StatusCell cell;
    cell.colour = facts.inputCompliant && !failedHere ? StatusColour::green : StatusColour::red;
    cell.progress = analysed || failedHere ? 1.0f : facts.scanProgress;

    // Tested before the scan texts, so it replaces even "Error!"; the colour and progress set
    // above stay.
    if ((facts.state & JobState::writingReport) != 0)
    {
        cell.leftText = "Generating Report";
        cell.wholeArea = true;
        return cell;
    }

    cell.leftText = "Scan:";

    if (failedHere)
        cell.rightText = "Error!";
    else
        cell.rightText = analysed ? juce::String ("Done!") : percent (cell.progress);

    return cell;
}

StatusCell normalizeStatus (const StatusFacts& facts)
{
    if (facts.failed && facts.normalizeMode)
    {
        StatusCell cell;
        cell.colour = StatusColour::red;
        cell.progress = 1.0f;
        cell.leftText = "Normalizing:";
        cell.rightText = "Error!";
        cell.splitNumerator = 2;
        cell.splitDenominator = 3;
        return cell;
    }

    // Who waits depends on whose run is active: in a user batch the watch-folder jobs show "-", in
    // a watch-folder run the other jobs do. With both flags set the user batch wins, being tested
    // first.
    const bool waiting = isPending (facts) && isNotStarted (facts.state);

    if (facts.userBatchRunning && waiting)
        return neutralCell (facts.watchFolderJob ? "-" : "...waiting...");

    if (facts.watchFolderRunActive && waiting)
        return neutralCell (facts.watchFolderJob ? "...waiting..." : "-");

    const bool normalised = (facts.state & JobState::normalized) != 0;

    // Without a run, a job that has only been scanned shows a dash rather than "0%".
    if (!facts.userBatchRunning && !normalised && isNotStarted (facts.state) && !facts.watchFolderRunActive)
        return neutralCell ("-");

    StatusCell cell;
    cell.progress = normalised ? 1.0f : facts.normalizeProgress;
    cell.splitNumerator = 2;
    cell.splitDenominator = 3;

    // A compliant input is green whatever the other flags say. Otherwise red needs just one of the
    // two output verdicts to be false, and yellow is reached only when both are true.
    if (!facts.inputCompliant && (!facts.compliantAfterNormalizing || !facts.outputCompliant))
        cell.colour = StatusColour::red;
    else if (!facts.inputCompliant && facts.limiterEngaged)
        cell.colour = StatusColour::yellow;
    else
        cell.colour = StatusColour::green;

    cell.leftText = "Normalizing:";

    // Done only once the output is in place: a copy of a compliant input takes a while too.
    if (normalised)
        cell.rightText = facts.inputCompliant || facts.compliantAfterNormalizing ? "Done!" : "Error!";
    else
        cell.rightText = percent (cell.progress);

    return cell;
}

int pieFrame (float progress)
{
    // Written as a negation so that a NaN also gives frame 0 instead of reaching the integer cast.
    if (!(progress > 0.0f))
        return 0;

    // For example 0.5 gives 13.5, which rounds to frame 14.
    return juce::jlimit (0, 27, (int)std::nearbyint (27.0f * progress));
}

ValueText formatValue (double value)
{
    ValueText text;

    if (std::isnan (value) || value <= -120.0)
    {
        text.missing = true;
        return text;
    }

    // Adding +0.0 turns a negative zero (-0.04 rounded) into 0.0: zero shows without a sign.
    const double rounded = std::nearbyint (10.0 * value) / 10.0 + 0.0;
    // For example -23.04 becomes -230 tenths, then "-23.0", and is split into "-23" and ".0".
    const auto full = juce::String (rounded, 1);
    const int point = full.indexOfChar ('.');
    text.integerPart = point < 0 ? full : full.substring (0, point);
    text.decimalPart = point < 0 ? juce::String() : full.substring (point);
    return text;
}

juce::String channelBadgeName (int channelMask, int numChannels, int channel)
{
    static const char* const speakerNames[] = {"FL", "FR", "FC", "LFE", "BL", "BR", "FLC", "FRC", "BC",
                                               "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};
    constexpr int numNames = (int)(sizeof (speakerNames) / sizeof (speakerNames[0]));

    if (numChannels <= 1)
        return "M";

    int bitsSeen = 0;
    int setBits = 0;

    for (int bit = 0; bit < numNames; ++bit)
        if ((channelMask & (1 << bit)) != 0)
            ++setBits;

    // Counting first gives every channel "M" when the mask is too small, not names for some and
    // "M" for the rest.
    if (setBits < numChannels)
        return "M";

    for (int bit = 0; bit < numNames; ++bit)
    {
        if ((channelMask & (1 << bit)) == 0)
            continue;

        // The counter holds the set bits passed before this one: mask 11 has bits 0, 1 and 3, so
        // channel 2 gets "LFE".
        if (bitsSeen++ == channel)
            return speakerNames[bit];
    }

    return "M";
}

juce::StringArray detailsFileNames (const juce::StringArray& files, bool splitMono, int numChannels)
{
    juce::StringArray names;

    for (int channel = 0; channel < numChannels; ++channel)
        names.add (shownText (fileNameOfPath (files[splitMono ? channel : 0])));

    return names;
}

juce::String shownText (const juce::String& name)
{
    return ControlCharacters::escape (name);
}

NameParts nameCellParts (const juce::String& inputPath)
{
    const auto fileName = shownText (fileNameOfPath (inputPath));
    const int point = fileName.lastIndexOfChar ('.');

    // Covers both no point (-1) and a leading one (0), so ".wav" stays whole while "a.b.wav" gives
    // "a.b" and ".wav".
    if (point <= 0)
        return {fileName, {}};

    return {fileName.substring (0, point), fileName.substring (point)};
}

juce::String fileNameOfPath (const juce::String& path)
{
    return path.fromLastOccurrenceOf (juce::String::charToString (juce::File::getSeparatorChar()), false, false);
}

juce::String folderPrefixOfPath (const juce::String& path)
{
    const int last = path.lastIndexOfChar (juce::File::getSeparatorChar());
    return last < 0 ? juce::String() : path.substring (0, last + 1);
}
} // namespace RowTexts
