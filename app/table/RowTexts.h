#pragma once

#include <juce_core/juce_core.h>

/** What the job table shows, decided without drawing: the status cells' texts, colours and
    pie frames, the number format of the loudness values, the channel badges' names and the
    file-name cuts. The table model draws what these functions decide. Thread: any. */
namespace RowTexts
{
/** The colour family of a status cell: the report icon, the pie and the texts. */
enum class StatusColour
{
    neutral, ///< grey icon, empty ring, texts in 0xffdddddd
    green,
    yellow,
    red
};

/** The facts of one job that the status cells read, copied from the job at one moment.
    The table reads a compliance the job does not have (an absent id) as not compliant. */
struct StatusFacts
{
    int state = 0;             ///< JobState bits
    float scanProgress = 0.0f; ///< 0..1
    float normalizeProgress = 0.0f;
    bool processed = false; ///< ProcessingJob::isProcessed
    bool watchFolderJob = false;
    bool inputCompliant = true;            ///< id 1012
    bool outputCompliant = true;           ///< id 1025
    bool compliantAfterNormalizing = true; ///< id 1040
    bool limiterEngaged = false;           ///< id 1039
    bool userBatchRunning = false;
    bool watchFolderRunActive = false;
    bool failed = false;        ///< ProcessingJob::hasErrorsOccured: the job failed and keeps its failure
    bool normalizeMode = false; ///< ProcessingJob::isNormalizeMode: the mode of the job's last run
};

/** One status cell. A neutral cell shows its left text centred and no right text; a cell
    with wholeArea shows its left text over the whole text area. */
struct StatusCell
{
    StatusColour colour = StatusColour::neutral;
    juce::String leftText;
    juce::String rightText;
    bool wholeArea = false;
    float progress = 0.0f;  ///< 0..1, the pie's fill (not used when neutral)
    int splitNumerator = 1; ///< the left text takes numerator / denominator of the area
    int splitDenominator = 2;

    bool operator== (const StatusCell& other) const;
};

/** The scan status (column 1). A failed job whose scan did not end, or that failed in scan
    mode, reads "Scan:" "Error!" in red, whatever its state. */
StatusCell scanStatus (const StatusFacts& facts);

/** The normalisation status (column 2). A job that failed in normalise mode reads
    "Normalizing:" "Error!" in red, whatever its state and its input's verdict: it has no
    output, and a batch passes it over until it is reset. */
StatusCell normalizeStatus (const StatusFacts& facts);

/** The frame of a 28-frame pie for progress p (0..1): round (27 * p), ties to even,
    limited to 0..27. */
int pieFrame (float progress);

/** A loudness number as the table draws it. */
struct ValueText
{
    bool missing = false;     ///< draw the minus-infinity placeholder instead
    juce::String integerPart; ///< such as "-23"
    juce::String decimalPart; ///< such as ".0" (with its point)
};

/** v rounded to a tenth (ties to even) with exactly one decimal, split at the point;
    a value that rounds to zero reads "0" ".0", without a sign; missing for v at or below
    -120 and for a value that is not a number. */
ValueText formatValue (double value);

/** The speaker name of a channel's badge in the details line: "M" for a single channel,
    else the name of the channel-th set bit of mask among bits 0 to 17 ("FL", "FR", "FC",
    "LFE", ...), or "M" when the mask has fewer set bits than channels. */
juce::String channelBadgeName (int channelMask, int numChannels, int channel);

/** A name or path as the table draws it: its control, bidirectional and invisible
    characters escaped as the reports write them (ControlCharacters::escape), so that a name
    never shows its text in another order, hides a part of itself or looks cut by a line end
    drawn as a blank. */
juce::String shownText (const juce::String& name);

/** The name cell: the input's file name as drawn (shownText), split before its last "."
    into the name and its extension (none when its only "." starts it). */
struct NameParts
{
    juce::String name;
    juce::String extension;
};

NameParts nameCellParts (const juce::String& inputPath);

/** The file shown in each channel line of the details, as drawn (shownText): a split-mono
    group's own file per channel, otherwise the only file in every line (empty where a file
    is missing). */
juce::StringArray detailsFileNames (const juce::StringArray& files, bool splitMono, int numChannels);

/** The part of a path after its last "/" (the whole path when it holds none). */
juce::String fileNameOfPath (const juce::String& path);

/** The part of a path up to and including its last "/" (empty when it holds none). */
juce::String folderPrefixOfPath (const juce::String& path);
} // namespace RowTexts
