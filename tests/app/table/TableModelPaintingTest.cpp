#include "app/table/ChangeAwareVar.h"
#include "app/table/TableCell.h"
#include "support/TableFixture.h"

using table_test::hasColour;
using table_test::TableFixture;

namespace
{
class TableModelPaintingTest : public TableFixture
{
protected:
    void SetUp() override
    {
        TableFixture::SetUp();
        model->coreChanged (Core::processingStateChanged); // units of the current profile
    }
};

const juce::Colour green (0xffc9ff89);
const juce::Colour red (0xfffc8181);
} // namespace

TEST_F (TableModelPaintingTest, TitlesCarryTheUnitsOfTheProfile)
{
    EXPECT_EQ (model->getColumnTitle (3, true), "Integrated;LUFS");
    EXPECT_EQ (model->getColumnTitle (6, true), "Loudness Range;LU");
    EXPECT_EQ (model->getColumnTitle (7, true), "Max. True Peak;dBTP");
    EXPECT_EQ (model->getColumnTitle (9, true), "Max. True Peak;");
    EXPECT_EQ (model->getColumnTitle (42, true), ";");
    EXPECT_EQ (model->getColumnTitle (4, false), "Max. Momentary");

    model->setBoolProperty (TableModel::showFullScaleValues, false, false);
    EXPECT_EQ (model->getColumnTitle (5, true), "Max. Short-Term;LU");
}

TEST_F (TableModelPaintingTest, FooterCountsJobsAndShowsNoTimeWithoutABatch)
{
    addScannedJob ("/nonexistent-sonorell/done.wav", JobFixtures::compliantStereo());
    addJob ("/nonexistent-sonorell/b.wav");
    addJob ("/nonexistent-sonorell/c.wav");
    model->coreChanged (Core::jobListChanged);

    EXPECT_TRUE (model->getFooterProfileText().startsWith ("Profile: EBU R128 (2011) [Ref: -23LUFS]"))
        << model->getFooterProfileText();

    const auto main = model->getFooterMainText();
    EXPECT_TRUE (main.startsWith ("1 of 3 Item(s) processed")) << main;

    for (auto* part : {"Total Audio Time: 00:00:30", "Elapsed Time: 00:00:00"})
        EXPECT_TRUE (main.contains (part)) << main;

    EXPECT_TRUE (main.endsWith ("Done in: "));
    EXPECT_EQ (model->getFooterTimeText(), "-");

    model->setFilterText ("wav");
    model->setRowSelected (0, true);
    model->setRowSelected (2, true);
    const auto filtered = model->getFooterMainText();
    EXPECT_TRUE (filtered.startsWith ("List is filtered with 'wav'      2 Rows(s) selected      1 of 3")) << filtered;
}

TEST_F (TableModelPaintingTest, TooltipNamesTheMissingInputAndTheStream)
{
    auto& job = addJob ("/nonexistent-sonorell/Speech.wav", 0x3f, 90.0);
    model->coreChanged (Core::jobListChanged);

    const auto present = model->getRowTooltip (0);
    EXPECT_TRUE (present.startsWith ("Speech.wav\nChannel configuration: 5.1\nSample rate [Hz]: 48000")) << present;
    EXPECT_TRUE (present.endsWith ("\nDuration: 00:01:30\nAudio format: WAV")) << present;

    job.setInputPresent (false);
    EXPECT_EQ (model->getRowTooltip (0), "!! INPUT FILE DOESN'T EXIST !!\n\n" + present);
    EXPECT_EQ (model->getRowTooltip (1), "");
}

// The tooltip names the job as the table draws it: a line end or U+202E in the name is
// escaped, so it adds no line and reads in order.
TEST_F (TableModelPaintingTest, TooltipNamesTheJobEscaped)
{
    addJob (juce::CharPointer_UTF8 ("/nonexistent-sonorell/Speech\nChannel configuration: Mono\xe2\x80\xae.wav"), 0x3f, 90.0);
    model->coreChanged (Core::jobListChanged);

    const auto tooltip = model->getRowTooltip (0);
    EXPECT_TRUE (tooltip.startsWith ("Speech\\nChannel configuration: Mono\\u202E.wav\nChannel configuration: 5.1\n")) << tooltip;
}

TEST_F (TableModelPaintingTest, NumbersAreGreenWhenCompliantAndRedWhenNot)
{
    addScannedJob ("/nonexistent-sonorell/good.wav", JobFixtures::compliantStereo());
    JobFixtures::Figures loud{{0.5f, 0.5f}, -14.0f, -12.0f, -10.0f, 5.0f};
    addScannedJob ("/nonexistent-sonorell/loud.wav", loud);
    model->coreChanged (Core::jobListChanged);
    model->setBoolProperty (TableModel::showInputValues, true, false);

    const auto good = paintCell (0, 3, 120, 30);
    const auto bad = paintCell (1, 3, 120, 30);
    const juce::Rectangle<int> valueArea (0, 0, 120, 30);

    // Antialiased glyph edges blend with the background; the glyph cores hit the colour.
    EXPECT_TRUE (hasColour (good, valueArea, green, 24));
    EXPECT_FALSE (hasColour (good, valueArea, red, 24));
    EXPECT_TRUE (hasColour (bad, valueArea, red, 24));
    EXPECT_FALSE (hasColour (bad, valueArea, green, 24));
}

TEST_F (TableModelPaintingTest, NeverProcessedJobShowsGreyIconsAndWhitePlaceholders)
{
    addJob ("/nonexistent-sonorell/new.wav");
    model->coreChanged (Core::jobListChanged);

    const auto status = paintCell (0, 1, 160, 30);
    // The report icon sits in the first 12 pixels after the 4-pixel margin.
    EXPECT_TRUE (hasColour (status, {4, 4, 12, 22}, juce::Colour (0xff9c9c9c), 12));
    EXPECT_FALSE (hasColour (status, status.getBounds(), green, 24));
    EXPECT_FALSE (hasColour (status, status.getBounds(), red, 24));

    for (int column : {3, 7})
    {
        const auto value = paintCell (0, column, 120, 30);
        EXPECT_TRUE (hasColour (value, value.getBounds(), juce::Colour (0xfff1f1f1), 24)) << column;
        EXPECT_FALSE (hasColour (value, value.getBounds(), green, 24)) << column;
    }
}

TEST_F (TableModelPaintingTest, AJobWithoutAnOutputShowsItsFailureAndNoValues)
{
    // An input that complied, whose copy could not be written; and a silent input, which
    // ends "Error!" without a failure of the run. Neither has output values or verdicts.
    auto& failed = addScannedJob ("/nonexistent-sonorell/failed.wav", JobFixtures::compliantStereo());
    auto& silent = addScannedJob ("/nonexistent-sonorell/silent.wav", {{0.0f, 0.0f}, -200.0f, -200.0f, -200.0f, 0.0f});
    failed.setErrorsOccured();

    for (auto* job : {&failed, &silent})
    {
        job->setNormalizeMode (true);
        job->setState (JobState::analyzed | JobState::normalized);
    }

    failed.setMissingOutput (MissingOutput::writeFailure);
    silent.setMissingOutput (MissingOutput::silence);
    model->coreChanged (Core::jobListChanged);
    model->setBoolProperty (TableModel::showInputValues, false, false);
    const juce::Colour placeholder (0xfff1f1f1);

    for (int row = 0; row < 2; ++row)
    {
        SCOPED_TRACE (row);
        // Placeholders where 0.0 (and for the peak a coloured minus infinity) stood.
        for (int column : {3, 4, 5, 6, 7})
        {
            const auto value = paintCell (row, column, 120, 30);
            EXPECT_TRUE (hasColour (value, value.getBounds(), placeholder, 24)) << column;
            EXPECT_FALSE (hasColour (value, value.getBounds(), green, 24)) << column;
            EXPECT_FALSE (hasColour (value, value.getBounds(), red, 24)) << column;
        }

        const int detailsHeight = model->getRowDetailsHeight (row);
        const auto peaks = paintCell (row, 9, 120, detailsHeight);
        EXPECT_TRUE (hasColour (peaks, peaks.getBounds(), placeholder, 24));
        EXPECT_FALSE (hasColour (peaks, peaks.getBounds(), green, 24));
        EXPECT_FALSE (hasColour (peaks, peaks.getBounds(), red, 24));

        // Red "Error!", never a green "Done!".
        const auto status = paintCell (row, 2, 200, 30);
        EXPECT_TRUE (hasColour (status, status.getBounds(), red, 24));
        EXPECT_FALSE (hasColour (status, status.getBounds(), green, 24));
        EXPECT_EQ (model->getStatusCell (row, true).rightText, "Error!");

        // The details name no output file: they say why in red, right of the badges.
        const auto details = paintCell (row, 8, 500, detailsHeight);
        EXPECT_TRUE (hasColour (details, {60, 0, 440, detailsHeight}, red, 24));
    }
}

// A job whose per-file reports could not be written keeps its files named in the details;
// the details' cell below the loudness columns names the reports in red, in the view of
// either side, and the row's tooltip gives the whole text.
TEST_F (TableModelPaintingTest, AReportThatCouldNotBeWrittenIsNamedInRedBesideTheDetailsFiles)
{
    auto& job = addScannedJob ("/nonexistent-sonorell/song.wav", JobFixtures::compliantStereo());
    job.setNormalizeMode (true);
    job.setState (JobState::analyzed | JobState::normalized);
    job.withLocations ([] (AudioFileLocationSet& set)
                       { set.setOutputFile ("/nonexistent-sonorell/out/song_Compliant.wav"); });
    model->coreChanged (Core::jobListChanged);
    const int height = model->getRowDetailsHeight (0);
    const juce::String reportError ("Input report not written: Not a directory (/nonexistent-sonorell/blocker/song.txt)");

    for (const bool in : {true, false})
    {
        SCOPED_TRACE (in ? "input side" : "output side");
        model->setBoolProperty (TableModel::showInputValues, in, false);

        job.setReportError ({});
        const auto files = paintCell (0, 8, 500, height);
        EXPECT_TRUE (ui_test::isBlank (paintCell (0, TableModel::reportErrorColumn, 500, height, juce::Colours::transparentBlack),
                                       {0, 0, 500, height}));

        job.setReportError (reportError);
        const auto told = paintCell (0, TableModel::reportErrorColumn, 500, height);
        EXPECT_TRUE (hasColour (told, {0, 0, 500, height / 2}, red, 24)); // on the first line
        EXPECT_FALSE (hasColour (told, {0, height / 2, 500, height - height / 2}, red, 24));

        // The files are named as they were, in the same pixels.
        const auto filesNow = paintCell (0, 8, 500, height);
        int changed = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 500; ++x)
                changed += filesNow.getPixelAt (x, y) != files.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (changed, 0);
        EXPECT_FALSE (hasColour (filesNow, filesNow.getBounds(), red, 24));
    }

    EXPECT_TRUE (model->getRowTooltip (0).endsWith ("\n\n" + reportError)) << model->getRowTooltip (0);
}

TEST_F (TableModelPaintingTest, WatchFolderRowsAreTinted)
{
    addJob ("/nonexistent-sonorell/user.wav");
    addJob ("/nonexistent-sonorell/watch.wav").setWatchFolderJob (true);
    model->coreChanged (Core::jobListChanged);

    const auto user = paintCell (0, 6, 80, 30, juce::Colours::black);
    const auto watch = paintCell (1, 6, 80, 30, juce::Colours::black);

    // 5 % yellow over black: about 13 in red and green, nothing in blue.
    EXPECT_EQ (user.getPixelAt (1, 1), juce::Colours::black);
    const auto tint = watch.getPixelAt (1, 1);
    EXPECT_NEAR (tint.getRed(), 13, 2);
    EXPECT_NEAR (tint.getGreen(), 13, 2);
    EXPECT_EQ (tint.getBlue(), 0);
}

TEST_F (TableModelPaintingTest, FormatNameIsCutOutOfItsBadgeInTheCellsBackground)
{
    // Rows 0 and 2 share one background, rows 1 and 3 the other; rows 2 and 3 have no name,
    // so the pixels that differ from them are the name's glyphs.
    for (const char* format : {"WAV", "FLAC", "", ""})
    {
        auto job = JobFixtures::makeJob ("/nonexistent-sonorell/" + juce::String (format) + ".x",
                                         JobFixtures::makeStreamInfo (3, 48000.0, 480000, 24, format));
        core->addJob (std::move (job), false);
    }
    model->coreChanged (Core::jobListChanged);
    ASSERT_EQ (model->getNumRows(), 4);

    for (int row : {0, 1})
    {
        const auto background = TableCell::backgroundForRow (row);
        // The fixture's context is left black by its background fill, as a row's image is.
        const auto named = paintCell (row, 0, 200, 30, background);
        const auto bare = paintCell (row + 2, 0, 200, 30, background);

        int glyphPixels = 0, inBackground = 0;
        int darkest = 255;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x)
                if (named.getPixelAt (x, y) != bare.getPixelAt (x, y))
                {
                    const auto pixel = named.getPixelAt (x, y);
                    ++glyphPixels;
                    darkest = juce::jmin (darkest, (int)pixel.getRed(), (int)pixel.getGreen(), (int)pixel.getBlue());
                    inBackground += ui_test::near (pixel, background, 4) ? 1 : 0;
                }

        ASSERT_GT (glyphPixels, 10) << row;
        EXPECT_GT (inBackground, 0) << row; // the glyph cores are the background itself
        // Glyph edges blend the name into the brighter badge: nothing darker than the
        // background (a black name reaches 0x0b to 0x20 on 0x36).
        EXPECT_GE (darkest, (int)background.getRed() - 2) << row; // 2: rounding of the blend
    }
}

TEST_F (TableModelPaintingTest, TruePeakDetailsShowOneValuePerChannelLastAtTheBottom)
{
    // Channel 0 complies, channel 1 (at 0 dBTP) does not.
    auto& job = addScannedJob ("/nonexistent-sonorell/peaks.wav", {{0.5f, 1.0f}});
    ASSERT_EQ (static_cast<juce::int64> (job.getColumnValue (JobColumn::inputChannelTruePeakOk)), 1);
    model->coreChanged (Core::jobListChanged);
    model->setBoolProperty (TableModel::showInputValues, true, false);

    const int height = model->getRowDetailsHeight (0);
    const auto image = paintCell (0, 9, 120, height);
    const int middle = height / 2;

    EXPECT_TRUE (hasColour (image, {0, 0, 120, middle}, green, 24));
    EXPECT_FALSE (hasColour (image, {0, 0, 120, middle}, red, 24));
    EXPECT_TRUE (hasColour (image, {0, middle, 120, height - middle}, red, 24));
    EXPECT_FALSE (hasColour (image, {0, middle, 120, height - middle}, green, 24));
}

TEST_F (TableModelPaintingTest, CellsOfRowsWithoutAJobStayEmpty)
{
    addJob ("/nonexistent-sonorell/gone.wav");
    model->coreChanged (Core::jobListChanged);
    core->removeJob (model->getJobIdOfRow (0));

    for (int column = 0; column <= 9; ++column)
    {
        const auto image = ui_test::drawImage (100, 30, [&] (juce::Graphics& g)
                                               { model->paintCell (g, 0, column, 100, 30); });
        EXPECT_TRUE (ui_test::isBlank (image, image.getBounds())) << column;
    }
}

//==============================================================================
TEST (ChangeAwareVarTest, ReReadsTheSourceOnlyWhenTheRoundedTriggerMovedByTheThreshold)
{
    auto source = std::make_unique<quorix::SimpleValue<float>> (100.0f);
    auto trigger = std::make_unique<quorix::SimpleValue<float>> (0.0f);
    auto* sourceValue = source.get();
    auto* triggerValue = trigger.get();
    ChangeAwareVar<float, float> estimate (std::move (source), std::move (trigger));

    EXPECT_EQ (estimate.get(), 100.0f) << "the first read takes the source";

    struct Step
    {
        float trigger;
        float source;
        float expected;
    };

    const Step steps[] = {
        {0.4f, 90.0f, 100.0f}, // rounds to 0: no move
        {0.6f, 80.0f, 80.0f},  // rounds to 1: moved by 1
        {1.4f, 70.0f, 80.0f},  // still 1
        {2.5f, 60.0f, 60.0f},  // ties to even: 2, one more than 1
        {1.6f, 50.0f, 60.0f},  // 2 again: had 2.5 rounded up to 3, this would re-read
        {-0.6f, 40.0f, 40.0f}, // moving back counts too
    };

    for (const auto& step : steps)
    {
        triggerValue->set (step.trigger);
        sourceValue->set (step.source);
        EXPECT_EQ (estimate.get(), step.expected) << step.trigger;
    }
}
