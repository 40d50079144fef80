// The table model's painting: cells, footer, tooltips and column titles.

#include "app/table/RowTexts.h"
#include "app/table/TableCell.h"
#include "app/table/TableModel.h"
#include "core/reports/FormatDuration.h"
#include "core/reports/JobReport.h"
#include "engine/naming/ControlCharacters.h"
#include "ui/InterfaceConstants.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace Styles = sonorell::TextStyles;

constexpr juce::uint32 compliantColour = 0xffc9ff89;
constexpr juce::uint32 notCompliantColour = 0xfffc8181;
constexpr juce::uint32 limiterColour = 0xfffff4a2;
constexpr juce::uint32 neutralColour = 0xffdddddd;

/** Value id (input, output) and compliance id (input, output) of the loudness columns 3 to 6. */
struct ValueColumn
{
    int inputValue, outputValue, inputOk, outputOk;
};

const ValueColumn* getValueColumn (int columnId)
{
    static const ValueColumn columns[] = {
        {JobColumn::inputIntegrated, JobColumn::outputIntegrated, JobColumn::inputIntegratedOk, JobColumn::outputIntegratedOk},
        {JobColumn::inputMaxMomentary, JobColumn::outputMaxMomentary, JobColumn::inputMaxMomentaryOk, JobColumn::outputMaxMomentaryOk},
        {JobColumn::inputMaxShortTerm, JobColumn::outputMaxShortTerm, JobColumn::inputMaxShortTermOk, JobColumn::outputMaxShortTermOk},
        {JobColumn::inputLoudnessRange, JobColumn::outputLoudnessRange, JobColumn::inputLoudnessRangeOk, JobColumn::outputLoudnessRangeOk}};

    return columnId >= 3 && columnId <= 6 ? &columns[columnId - 3] : nullptr;
}

bool boolColumn (const ProcessingJob& job, int id, bool fallback)
{
    const auto value = job.getColumnValue (id);
    return value.isVoid() ? fallback : static_cast<bool> (value);
}

/** A verdict the job does not have (no output, no profile) is not a compliant one. */
bool complianceColumn (const ProcessingJob& job, int id)
{
    return boolColumn (job, id, false);
}

double doubleColumn (const ProcessingJob& job, int id)
{
    const auto value = job.getColumnValue (id);
    return value.isVoid() ? 0.0 : static_cast<double> (value);
}

/** A value the job does not have (no output, not measured) is drawn as missing, never as 0. */
bool hasColumn (const ProcessingJob& job, int id)
{
    return !job.getColumnValue (id).isVoid();
}

int textWidth (const juce::Font& font, const juce::String& text)
{
    return (int)std::ceil (font.getStringWidthFloat (text));
}

/** Baseline that centres a text of the font's ascent vertically in the area. */
float centredBaseline (juce::Rectangle<int> area, float ascent)
{
    return (float)area.getY() + ((float)area.getHeight() - ascent) / 2.0f + ascent;
}

const quorix::ImageFrameSet& reportIconFor (const TableArtwork& art, RowTexts::StatusColour colour)
{
    switch (colour)
    {
        case RowTexts::StatusColour::green:
            return *art.greenReportIconImages;
        case RowTexts::StatusColour::yellow:
            return *art.yellowReportIconImages;
        case RowTexts::StatusColour::red:
            return *art.redReportIconImages;
        default:
            return *art.greyReportIconImages;
    }
}

const quorix::ImageFrameSet& pieFor (const TableArtwork& art, RowTexts::StatusColour colour)
{
    switch (colour)
    {
        case RowTexts::StatusColour::yellow:
            return *art.yellowProgressImages;
        case RowTexts::StatusColour::red:
            return *art.redProgressImages;
        default:
            return *art.greenProgressImages;
    }
}

juce::Colour textColourFor (RowTexts::StatusColour colour)
{
    switch (colour)
    {
        case RowTexts::StatusColour::green:
            return juce::Colour (compliantColour);
        case RowTexts::StatusColour::yellow:
            return juce::Colour (limiterColour);
        case RowTexts::StatusColour::red:
            return juce::Colour (notCompliantColour);
        default:
            return juce::Colour (neutralColour);
    }
}

juce::Rectangle<int> halfSize (const quorix::ImageFrameSet& images)
{
    const auto bounds = images.getHalfSizeBounds();
    return {0, 0, juce::roundToInt (bounds.getWidth()), juce::roundToInt (bounds.getHeight())};
}

void drawFrameCentred (juce::Graphics& g, const quorix::ImageFrameSet& images, int frame, juce::Rectangle<int> slice,
                       int width, int height)
{
    images.drawFrame (g, frame, slice.withSizeKeepingCentre (juce::jmax (0, width), juce::jmax (0, height)).toFloat());
}

void drawMissingValue (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto font = Styles::light18Bright.getFont();
    const auto text = sonorell::minusInfinityText();
    g.setFont (font);
    g.setColour (Styles::light18Bright.getColour());
    g.drawSingleLineText (text, area.getRight() - textWidth (font, text),
                          juce::roundToInt (centredBaseline (area, font.getAscent())));
}

/** A loudness number right-aligned in the area: large integer part, small decimals. */
void drawValue (juce::Graphics& g, juce::Rectangle<int> area, bool compliant, bool small, double value)
{
    auto text = RowTexts::formatValue (value);

    if (text.missing)
        text.integerPart = sonorell::minusInfinityText();

    const auto integerFont = small ? Styles::light13Bright.getFont() : Styles::light18Bright.getFont();
    const auto decimalFont = small ? Styles::light11Bright.getFont() : Styles::light14Bright.getFont();
    const int integerWidth = textWidth (integerFont, text.integerPart);
    const int decimalWidth = text.decimalPart.isEmpty() ? 0 : textWidth (decimalFont, text.decimalPart);
    const int baseline = juce::roundToInt (centredBaseline (area, integerFont.getAscent()));

    g.setColour (juce::Colour (compliant ? compliantColour : notCompliantColour));
    g.setFont (integerFont);
    g.drawSingleLineText (text.integerPart, area.getRight() - integerWidth - decimalWidth, baseline);

    if (decimalWidth > 0)
    {
        g.setFont (decimalFont);
        g.drawSingleLineText (text.decimalPart, area.getRight() - decimalWidth, baseline);
    }
}

void drawBadge (juce::Graphics& g, const quorix::ImageFrameSet& badges, juce::Rectangle<int> slice, const juce::String& name)
{
    const auto font = Styles::light10Black.getFont();
    const auto size = halfSize (badges);
    // A long name ("LFE", "TBC") widens the badge within its slice rather than being squeezed.
    const int width = juce::jmin (slice.getWidth(), juce::jmax (size.getWidth(), textWidth (font, name) + 2));
    const auto badge = slice.withSizeKeepingCentre (width, size.getHeight());
    badges.drawFrame (g, 0, badge.toFloat());
    g.setFont (font);
    g.setColour (Styles::light10Black.getColour());
    g.drawSingleLineText (name, badge.getCentreX(), juce::roundToInt (centredBaseline (badge, font.getAscent())),
                          juce::Justification::horizontallyCentred);
}

/** A text left- or right-aligned (or centred) and vertically centred, drawn as an
    attributed string in the font and colour. */
void drawStatusText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                     juce::Justification justification)
{
    juce::AttributedString attributed (text);
    attributed.setFont (Styles::light14Bright.getFont());
    attributed.setColour (colour);
    attributed.setJustification (justification);
    attributed.setWordWrap (juce::AttributedString::none);
    attributed.draw (g, area.toFloat());
}

RowTexts::StatusFacts readStatusFacts (const ProcessingJob& job, const Core& core)
{
    RowTexts::StatusFacts facts;
    facts.state = job.getState();
    facts.scanProgress = job.getScanProgress();
    facts.normalizeProgress = job.getNormalizeProgress();
    facts.processed = job.isProcessed();
    facts.watchFolderJob = job.isWatchFolderJob();
    facts.inputCompliant = complianceColumn (job, JobColumn::inputCompliant);
    facts.outputCompliant = complianceColumn (job, JobColumn::outputCompliant);
    facts.compliantAfterNormalizing = complianceColumn (job, JobColumn::successfullyNormalized);
    facts.limiterEngaged = boolColumn (job, JobColumn::limiterUsed, false);
    facts.userBatchRunning = core.isUserBatchRunning();
    facts.watchFolderRunActive = core.isWatchfolderRunActive();
    facts.failed = job.hasErrorsOccured();
    facts.normalizeMode = job.isNormalizeMode();
    return facts;
}

const ProcessingValue* getIntegratedLoudness (Core& core)
{
    auto* profile = core.getDSPSettings().getCurrentProfile();
    return profile != nullptr ? profile->getValue ("Integrated Loudness") : nullptr;
}

float getTargetLoudness (Core& core)
{
    auto* integrated = getIntegratedLoudness (core);
    return integrated != nullptr ? integrated->getValue().getValue() : 0.0f;
}
} // namespace

//==============================================================================
void TableModel::paintCell (juce::Graphics& g, int row, int columnId, int width, int height)
{
    auto* record = getRow (row);
    auto* job = record != nullptr ? core->getJobById (record->jobId) : nullptr;

    if (job == nullptr)
        return;

    const bool in = getBoolProperty (showInputValues);
    const bool absolute = getBoolProperty (showFullScaleValues);
    const juce::Rectangle<int> r (4, 4, juce::jmax (0, width - 8), juce::jmax (0, height - 8));

    auto background = TableCell::backgroundForRow (row);

    if (job->isWatchFolderJob())
    {
        // A faint yellow tint, which the format name's colour takes on as well.
        const juce::Colour tint (juce::Colour (0xffffff00).withAlpha (0.05f));
        background = background.overlaidWith (tint);
        const juce::Graphics::ScopedSaveState saved (g);
        g.setColour (tint);
        g.fillRect (0, 0, width, height);
    }

    switch (columnId)
    {
        case 0:
            paintFileCell (g, *record, *job, r, background);
            break;
        case 1:
            paintStatusCell (g, *job, r, false);
            break;
        case 2:
            paintStatusCell (g, *job, r, true);
            break;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            paintValueCell (g, *job, r, columnId, in, absolute, getTargetLoudness (*core));
            break;
        case 8:
            paintFileDetails (g, *job, r, in);
            break;
        case 9:
            paintPeakDetails (g, *job, r, in);
            break;
        case reportErrorColumn:
            paintReportError (g, *job, r);
            break;
        default:
            break;
    }
}

void TableModel::paintFileCell (juce::Graphics& g, RowInfo& row, const ProcessingJob& job, juce::Rectangle<int> r,
                                juce::Colour background)
{
    // Room for the view's details toggle.
    r.removeFromLeft (juce::jmin (16, r.getWidth()));

    if (!job.isInputPresent() || job.hasStateBit (JobState::inputModified) || !boolColumn (job, JobColumn::supportedLayout, true))
    {
        const auto size = halfSize (*artwork.warningIconImages);
        drawFrameCentred (g, *artwork.warningIconImages, 0, r.removeFromLeft (size.getWidth()), size.getWidth() - 4,
                          size.getHeight() - 4);
        r.removeFromLeft (4);
    }

    const auto badgeSize = halfSize (*artwork.formatBadgeImages);
    const auto badge = r.removeFromLeft (badgeSize.getWidth() + 4).withSizeKeepingCentre (badgeSize.getWidth(), badgeSize.getHeight());
    artwork.formatBadgeImages->drawFrame (g, 0, badge.toFloat());
    // The name in the cell's background colour looks cut out of the badge. It is set here:
    // the context's own colour is whatever was set last (black in a fresh image).
    const auto badgeFont = Styles::light13Bright.getFont();
    g.setColour (background);
    g.setFont (badgeFont);
    g.drawSingleLineText (job.getColumnValue (JobColumn::formatName).toString(), badge.getCentreX(),
                          juce::roundToInt (centredBaseline (badge, badgeFont.getAscent())),
                          juce::Justification::horizontallyCentred);

    const bool splitMono = boolColumn (job, JobColumn::multiMono, false);
    const auto iconSize = halfSize (*artwork.fileIconImages);
    const auto icon = r.removeFromLeft (iconSize.getWidth() + 4).withSizeKeepingCentre (iconSize.getWidth(), iconSize.getHeight());
    artwork.fileIconImages->drawFrame (g, splitMono ? 0 : 1, icon.toFloat());
    g.setColour (juce::Colour (splitMono ? 0xffdddddd : 0xff000000));
    const int channels = static_cast<int> (job.getColumnValue (JobColumn::numChannels));

    if (channels > 2)
    {
        g.setFont (Styles::light13Bright.getFont());
        g.drawText (job.getColumnValue (JobColumn::channelLayout).toString(), icon, juce::Justification::centred, false);
    }
    else if (channels >= 1)
    {
        const int d = juce::roundToInt ((float)icon.getHeight() / 2.0f);
        const auto circle = icon.withSizeKeepingCentre (d, d).toFloat();

        if (channels == 1)
            g.drawEllipse (circle, 1.0f);
        else
        {
            g.drawEllipse (circle.translated (-(float)d / 3.0f, 0.0f), 1.0f);
            g.drawEllipse (circle.translated ((float)d / 3.0f, 0.0f), 1.0f);
        }
    }

    const auto [name, extension] = RowTexts::nameCellParts (job.getColumnValue (JobColumn::inputPath).toString());
    const auto nameFont = Styles::light15Pale.getFont();
    const auto& nameText = nameTexts.get (name, nameFont);
    const auto& extensionText = extensionTexts.get (extension, Styles::light13Pale.getFont());

    if (row.nameWidth == 0 && row.extensionWidth == 0)
    {
        row.nameWidth = (int)std::ceil (nameText.getWidth());
        row.extensionWidth = (int)std::ceil (extensionText.getWidth());
    }

    const bool bothFit = row.nameWidth + row.extensionWidth <= r.getWidth();
    const auto slice = r.removeFromLeft (juce::jmin (r.getWidth(), row.nameWidth + row.extensionWidth));
    const float ascent = nameFont.getAscent() - 1.0f;
    const int baseline = juce::roundToInt ((float)slice.getY() + ((float)slice.getHeight() - ascent) / 2.0f + ascent);
    g.setColour (juce::Colour (neutralColour));

    if (bothFit && extension.isNotEmpty())
        extensionText.draw (g, (float)slice.getRight() - extensionText.getWidth(), (float)baseline);

    nameText.draw (g, (float)slice.getX(), (float)baseline);
}

RowTexts::StatusCell TableModel::getStatusCell (int row, bool normalizeColumn) const
{
    auto* job = getJobOfRow (row);

    if (job == nullptr)
        return {};

    return getStatusCell (*job, normalizeColumn);
}

RowTexts::StatusCell TableModel::getStatusCell (const ProcessingJob& job, bool normalizeColumn) const
{
    const auto facts = readStatusFacts (job, *core);
    return normalizeColumn ? RowTexts::normalizeStatus (facts) : RowTexts::scanStatus (facts);
}

void TableModel::paintStatusCell (juce::Graphics& g, const ProcessingJob& job, juce::Rectangle<int> r,
                                  bool normalizeColumn)
{
    const auto cell = getStatusCell (job, normalizeColumn);

    const auto iconSize = halfSize (*artwork.greyReportIconImages);
    const auto ringSize = halfSize (*artwork.progressRingImage);
    const auto icon = r.removeFromLeft (iconSize.getWidth()).withSizeKeepingCentre (iconSize.getWidth(), iconSize.getHeight());
    const auto ring = r.removeFromRight (ringSize.getWidth()).withSizeKeepingCentre (ringSize.getWidth(), ringSize.getHeight());
    auto textArea = r.reduced (4, 0);

    reportIconFor (artwork, cell.colour).drawFrame (g, 0, icon.toFloat());

    if (cell.colour == RowTexts::StatusColour::neutral)
    {
        artwork.progressRingImage->drawFrame (g, 0, ring.toFloat());
        drawStatusText (g, cell.leftText, textArea, juce::Colour (neutralColour), juce::Justification::centred);
        return;
    }

    pieFor (artwork, cell.colour).drawFrame (g, RowTexts::pieFrame (cell.progress), ring.toFloat());
    const auto colour = textColourFor (cell.colour);

    if (cell.wholeArea)
    {
        drawStatusText (g, cell.leftText, textArea, colour, juce::Justification::centredLeft);
        return;
    }

    const auto left = textArea.removeFromLeft (textArea.getWidth() * cell.splitNumerator / cell.splitDenominator);
    drawStatusText (g, cell.leftText, left, colour, juce::Justification::centredLeft);
    drawStatusText (g, cell.rightText, textArea, colour, juce::Justification::centredRight);
}

juce::Rectangle<int> TableModel::getValueArea (juce::Rectangle<int> r, int columnId) const
{
    // Numbers end where the centred header title ends.
    const int titleWidth = textWidth (Styles::light16Bright.getFont(), getColumnTitle (columnId, false));
    const int width = juce::jlimit (0, r.getWidth(), r.getWidth() - (int)std::floor ((r.getWidth() - titleWidth) / 2.0));
    return r.withWidth (width);
}

void TableModel::paintValueCell (juce::Graphics& g, const ProcessingJob& job, juce::Rectangle<int> r, int columnId,
                                 bool in, bool absolute, float target)
{
    const auto area = getValueArea (r, columnId);

    if (job.getState() == 0)
    {
        drawMissingValue (g, area);
        return;
    }

    if (columnId == 7)
    {
        if (!hasColumn (job, in ? JobColumn::inputMaxTruePeakDb : JobColumn::outputMaxTruePeakDb))
        {
            drawMissingValue (g, area);
            return;
        }

        const auto peak = job.getResults (!in).getMaxTruePeakDb();
        drawValue (g, area, complianceColumn (job, in ? JobColumn::inputMaxTruePeakOk : JobColumn::outputMaxTruePeakOk),
                   false, peak);
        return;
    }

    const auto* column = getValueColumn (columnId);
    const int valueId = in ? column->inputValue : column->outputValue;

    if (!hasColumn (job, valueId))
    {
        drawMissingValue (g, area);
        return;
    }

    double value = doubleColumn (job, valueId);

    // The loudness range is a width, never shifted by the target.
    if (!absolute && columnId != 6)
        value -= target;

    drawValue (g, area, complianceColumn (job, in ? column->inputOk : column->outputOk), false, value);
}

void TableModel::paintFileDetails (juce::Graphics& g, const ProcessingJob& job, juce::Rectangle<int> r, bool in)
{
    const auto labelFont = Styles::light15Pale.getFont();
    const juce::String label (in ? "In" : "Out");
    g.setFont (labelFont);
    g.setColour (Styles::light15Pale.getColour());
    g.drawText (label, r.removeFromLeft (textWidth (labelFont, label) + 4), juce::Justification::centred, false);

    const auto stream = job.getStreamInfo();
    const int channels = juce::jmax (1, stream.getNumChannels());
    const int lineHeight = juce::roundToInt ((float)r.getHeight() / (float)channels);
    auto badges = r.removeFromLeft (halfSize (*artwork.channelBadgeImages).getWidth() + 4);

    for (int channel = 0; channel < channels; ++channel)
        drawBadge (g, *artwork.channelBadgeImages, badges.removeFromTop (lineHeight),
                   RowTexts::channelBadgeName (stream.wavMultiChannelMask, channels, channel));

    const auto prefixFont = Styles::light13Pale.getFont();
    const auto nameFont = Styles::medium13Pale.getFont();

    // A job without an output says why in place of the output files.
    if (const auto failure = in ? juce::String() : JobReport::failureText (job); failure.isNotEmpty())
    {
        const auto line = r.removeFromTop (juce::jmin (r.getHeight(), lineHeight));
        g.setFont (prefixFont);
        g.setColour (juce::Colour (notCompliantColour));
        g.drawSingleLineText (ControlCharacters::escapeControls (failure, false), line.getX(), juce::roundToInt (centredBaseline (line, prefixFont.getAscent())));
        return;
    }

    const auto names = RowTexts::detailsFileNames (in ? job.getInputFiles() : job.getOutputFiles(),
                                                   boolColumn (job, JobColumn::multiMono, false), channels);
    const auto path = in ? job.getInputFileName (true) : job.getLocations().getOutputFile();
    const auto prefix = RowTexts::shownText (RowTexts::folderPrefixOfPath (path));
    const auto& prefixText = folderTexts.get (prefix, prefixFont);
    const int prefixWidth = (int)std::ceil (prefixText.getWidth());
    g.setColour (juce::Colour (neutralColour));

    for (int channel = 0; channel < channels; ++channel)
    {
        const auto line = r.removeFromTop (lineHeight);
        const int baseline = juce::roundToInt (centredBaseline (line, prefixFont.getAscent()));
        prefixText.draw (g, (float)line.getX(), (float)baseline);
        detailNameTexts.get (names[channel], nameFont).draw (g, (float)(line.getX() + prefixWidth), (float)baseline);
    }
}

void TableModel::paintReportError (juce::Graphics& g, const ProcessingJob& job, juce::Rectangle<int> r)
{
    const auto reportError = job.getReportError();

    if (reportError.isEmpty())
        return;

    // On the first of the details' lines, cut to the cell; the row's tooltip has it whole.
    const auto font = Styles::light13Pale.getFont();
    const int channels = juce::jmax (1, job.getStreamInfo().getNumChannels());
    const auto line = r.removeFromTop (juce::roundToInt ((float)r.getHeight() / (float)channels));
    g.setColour (juce::Colour (notCompliantColour));
    folderTexts.get (ControlCharacters::escapeControls (reportError, false), font, (float)line.getWidth()).draw (g, (float)line.getX(), (float)juce::roundToInt (centredBaseline (line, font.getAscent())));
}

void TableModel::paintPeakDetails (juce::Graphics& g, ProcessingJob& job, juce::Rectangle<int> r, bool in)
{
    auto area = getValueArea (r, 9);
    const int channels = juce::jmax (1, job.getStreamInfo().getNumChannels());
    const int lineHeight = juce::roundToInt ((float)area.getHeight() / (float)channels);
    // Nothing measured yet, or no output to have measured.
    const bool unprocessed = job.getState() == 0 || !hasColumn (job, in ? JobColumn::inputMaxTruePeakDb : JobColumn::outputMaxTruePeakDb);
    const auto okBits = static_cast<juce::int64> (
        job.getColumnValue (in ? JobColumn::inputChannelTruePeakOk : JobColumn::outputChannelTruePeakOk));
    const auto& results = job.getResults (!in);

    // The last channel at the bottom.
    for (int channel = channels - 1; channel >= 0; --channel)
    {
        const auto line = area.removeFromBottom (lineHeight);

        if (unprocessed)
            drawMissingValue (g, line);
        else
            drawValue (g, line, channel < 64 && (okBits & ((juce::int64)1 << channel)) != 0, true,
                       results.getChannelValue (channel, true));
    }
}

//==============================================================================
juce::String TableModel::getColumnTitle (int columnId, bool withUnit) const
{
    juce::String title;
    juce::String unit;

    switch (columnId)
    {
        case 0:
            title = "Files to Process";
            break;
        case 1:
            title = "\b     Scan Status     \b";
            break;
        case 2:
            title = "\b   Normalisation Status  \b";
            break;
        case 3:
            title = "Integrated";
            break;
        case 4:
            title = "Max. Momentary";
            break;
        case 5:
            title = "Max. Short-Term";
            break;
        case 6:
            title = "Loudness Range";
            break;
        case 7:
        case 9:
            title = "Max. True Peak";
            break;
        default:
            break;
    }

    if (columnId >= 3 && columnId <= 5)
        unit = getStringProperty (getBoolProperty (showFullScaleValues) ? absoluteScaleUnit : relativeScaleUnit);
    else if (columnId == 6)
        unit = getStringProperty (relativeScaleUnit);
    else if (columnId == 7)
        unit = "dBTP";

    return withUnit ? title + ";" + unit : title;
}

juce::String TableModel::getRowTooltip (int row) const
{
    auto* job = getJobOfRow (row);

    if (job == nullptr)
        return {};

    const juce::String prefix (job->isInputPresent() ? "" : "!! INPUT FILE DOESN'T EXIST !!\n\n");
    // In full: the details line may have room for its beginning only.
    const auto reportError = job->getReportError();
    const auto suffix = reportError.isNotEmpty() ? "\n\n" + ControlCharacters::escapeControls (reportError, false) : juce::String();
    return prefix + RowTexts::shownText (job->getJobName()) + "\n" + "Channel configuration: " + job->getColumnValue (JobColumn::channelLayout).toString() + "\nSample rate [Hz]: " + job->getColumnValue (JobColumn::sampleRate).toString() + "\nDuration: " + formatDuration ((float)doubleColumn (*job, JobColumn::durationSec)) + "\nAudio format: " + job->getColumnValue (JobColumn::formatName).toString() + suffix;
}

//==============================================================================
juce::String TableModel::getFooterProfileText() const
{
    auto* profile = core->getDSPSettings().getCurrentProfile();
    auto* integrated = getIntegratedLoudness (*core);
    const auto name = profile != nullptr ? profile->getName() : juce::String();
    const auto target = integrated != nullptr ? juce::String (integrated->getValue().getValue()) : juce::String();
    const auto unit = integrated != nullptr ? integrated->getValue().unit : juce::String();
    return "Profile: " + name + " [Ref: " + target + unit + "]";
}

const JobListSummary& TableModel::getFooterSummary() const
{
    const double now = clock();
    const bool due = !core->isProcessingActive() || now - footerSummaryMs >= batchSummaryIntervalMs;

    if (footerSummaryStale && due)
    {
        std::vector<int> changedIds;

        if (footerCountsValid && core->getStateChangeJournal().collectSince (footerJournalCursor, changedIds))
            refreshFooterCounts (std::move (changedIds));
        else
            takeEveryFooterCount();

        footerSummaryMs = now;
        footerSummaryStale = false;
    }

    return footerSummary;
}

void TableModel::takeEveryFooterCount() const
{
    // Taken first: a change while the jobs are read is read again next time.
    footerJournalCursor = core->getStateChangeJournal().getPosition();
    std::fill (footerCountsById.begin(), footerCountsById.end(), JobListSummary{});
    footerSummary = {};
    footerSecondsSum = 0.0;
    core->getJobList().forEachJob ([this] (const ProcessingJob& job)
                                   { setFooterCount (job.getJobId(), Core::summaryOf (job)); });
    footerCountsValid = true;
}

void TableModel::refreshFooterCounts (std::vector<int> changedIds) const
{
    std::sort (changedIds.begin(), changedIds.end());
    changedIds.erase (std::unique (changedIds.begin(), changedIds.end()), changedIds.end());

    for (int id : changedIds)
    {
        const auto* job = core->getJobById (id);
        setFooterCount (id, job != nullptr ? Core::summaryOf (*job) : JobListSummary{});
    }
}

void TableModel::setFooterCount (int jobId, const JobListSummary& counts) const
{
    if (jobId < 0)
        return;

    if ((size_t)jobId >= footerCountsById.size())
        footerCountsById.resize ((size_t)jobId + 1);

    auto& stored = footerCountsById[(size_t)jobId];
    footerSummary.numProcessed += counts.numProcessed - stored.numProcessed;
    footerSummary.numJobs += counts.numJobs - stored.numJobs;
    footerSummary.numAnalysed += counts.numAnalysed - stored.numAnalysed;
    footerSummary.numNormalised += counts.numNormalised - stored.numNormalised;

    // Summed in double, so that thousands of changes leave no rounding behind.
    footerSecondsSum += (double)counts.totalAudioSeconds - (double)stored.totalAudioSeconds;
    footerSummary.totalAudioSeconds = (float)footerSecondsSum;
    stored = counts;
}

juce::String TableModel::getFooterMainText() const
{
    const juce::String spacing ("      ");
    const auto& summary = getFooterSummary();
    const auto elapsed = std::nearbyint (core->getElapsedProcessingSeconds());
    const auto filter = getFilterText();
    const int selected = getNumSelectedRows();
    juce::String text;

    if (filter.isNotEmpty())
        text << "List is filtered with '" << filter << "'" << spacing;

    if (selected > 0)
        text << selected << " Rows(s) selected" << spacing;

    text << summary.numProcessed << " of " << summary.numJobs << " Item(s) processed";
    text << spacing << "Total Audio Time: " << formatDuration (summary.totalAudioSeconds);
    text << spacing << "Elapsed Time: " << formatDuration (elapsed);
    text << spacing << "Done in: ";
    return text;
}

juce::String TableModel::getFooterTimeText()
{
    if (!core->isUserBatchRunning())
        return "-";

    const float estimate = timeEstimate.get();

    if (estimate < 0.0f)
        return "-";

    return formatDuration (estimate - std::nearbyint (core->getElapsedProcessingSeconds()));
}

void TableModel::paintFooter (juce::Graphics& g, int x, int y, int width, int height)
{
    const auto font = Styles::light14Bright.getFont();
    const int baseline = juce::roundToInt ((float)y + ((float)height - font.getAscent()) / 2.0f + font.getAscent());
    g.setFont (font);
    g.setColour (Styles::light14Bright.getColour());

    const int third = width / 3;
    g.drawSingleLineText (getFooterProfileText(), x + 4, baseline);

    const int restX = x + third;
    const int restWidth = width - third;
    const int usable = restWidth - juce::jmin (restWidth, 17);
    const int slotWidth = juce::jmin (usable, textWidth (font, formatDuration (0.0f)));
    const int slotX = restX + usable - slotWidth;

    const auto timeText = getFooterTimeText();
    g.drawSingleLineText (timeText, slotX + slotWidth / 2 - textWidth (font, timeText) / 2, baseline);

    // The main text ends where the slot begins and is cut at the left when too long.
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (restX, y, juce::jmax (0, slotX - restX), height);
    g.drawSingleLineText (getFooterMainText(), slotX, baseline, juce::Justification::right);
}
