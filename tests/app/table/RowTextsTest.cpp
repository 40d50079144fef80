#include "app/table/RowTexts.h"
#include "core/CommonHeaderConstants.h"
#include "core/jobs/ProcessingJob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using RowTexts::StatusColour;

namespace
{
struct StatusCase
{
    const char* description;
    RowTexts::StatusFacts facts;
    int column; // 1 scan, 2 normalise
    StatusColour colour;
    const char* left;
    const char* right;
    int pieFrame; // -1: the empty ring (neutral)
};

RowTexts::StatusFacts facts (int state, float scanProgress = 0.0f, float normalizeProgress = 0.0f)
{
    RowTexts::StatusFacts f;
    f.state = state;
    f.scanProgress = scanProgress;
    f.normalizeProgress = normalizeProgress;
    return f;
}

RowTexts::StatusFacts with (RowTexts::StatusFacts f, void (*change) (RowTexts::StatusFacts&))
{
    change (f);
    return f;
}

constexpr int analysed = JobState::analyzed;
constexpr int normalised = JobState::analyzed | JobState::normalized;

const StatusCase statusCases[] = {
    {"never processed, scan", facts (0), 1, StatusColour::neutral, "-", "", -1},
    {"never processed, normalise", facts (0), 2, StatusColour::neutral, "-", "", -1},
    {"report being written", facts (analysed | JobState::writingReport), 1, StatusColour::green, "Generating Report", "", 27},
    {"scanning at 40 %", facts (JobState::scanning, 0.4f), 1, StatusColour::green, "Scan:", "40%", 11},
    {"analysed", facts (analysed), 1, StatusColour::green, "Scan:", "Done!", 27},
    {"analysed, not compliant", with (facts (analysed), [] (RowTexts::StatusFacts& f)
                                      { f.inputCompliant = false; }),
     1,
     StatusColour::red, "Scan:", "Done!", 27},
    {"user job waiting in a user batch", with (facts (analysed), [] (RowTexts::StatusFacts& f)
                                               { f.userBatchRunning = true; }),
     2,
     StatusColour::neutral, "...waiting...", "", -1},
    {"watch-folder job during a user batch",
     with (facts (analysed), [] (RowTexts::StatusFacts& f)
           { f.userBatchRunning = true; f.watchFolderJob = true; }),
     2,
     StatusColour::neutral, "-", "", -1},
    {"watch-folder job waiting in a watch-folder run",
     with (facts (0), [] (RowTexts::StatusFacts& f)
           { f.watchFolderRunActive = true; f.watchFolderJob = true; }),
     2,
     StatusColour::neutral, "...waiting...", "", -1},
    {"user job during a watch-folder run", with (facts (0), [] (RowTexts::StatusFacts& f)
                                                 { f.watchFolderRunActive = true; }),
     2,
     StatusColour::neutral, "-", "", -1},
    {"input already compliant", with (facts (normalised), [] (RowTexts::StatusFacts& f)
                                      { f.processed = true; }),
     2,
     StatusColour::green, "Normalizing:", "Done!", 27},
    {"normalised and compliant", with (facts (normalised), [] (RowTexts::StatusFacts& f)
                                       { f.inputCompliant = false; f.processed = true; }),
     2, StatusColour::green, "Normalizing:", "Done!", 27},
    {"normalised, not compliant",
     with (facts (normalised), [] (RowTexts::StatusFacts& f)
           { f.inputCompliant = false; f.compliantAfterNormalizing = false; f.processed = true; }),
     2, StatusColour::red, "Normalizing:", "Error!", 27},
    {"normalised with the limiter engaged",
     with (facts (normalised), [] (RowTexts::StatusFacts& f)
           { f.inputCompliant = false; f.limiterEngaged = true; f.processed = true; }),
     2, StatusColour::yellow, "Normalizing:", "Done!", 27},
    {"normalising at 50 %, output not compliant",
     with (facts (analysed | JobState::normalizing, 1.0f, 0.5f),
           [] (RowTexts::StatusFacts& f)
           { f.inputCompliant = false; f.outputCompliant = false; f.userBatchRunning = true; }),
     2, StatusColour::red, "Normalizing:", "50%", 14},
    // Done only once the output is in place: a compliant input's copy is still under way.
    {"input compliant, its copy not yet in place",
     with (facts (analysed | JobState::normalizing, 1.0f, 1.0f), [] (RowTexts::StatusFacts& f)
           { f.userBatchRunning = true; }),
     2, StatusColour::green, "Normalizing:", "100%", 27},
    // A failed job shows its failure in the column of its mode, whatever else it reads.
    {"failed in normalise mode, input compliant (its copy failed)",
     with (facts (normalised), [] (RowTexts::StatusFacts& f)
           { f.failed = true; f.normalizeMode = true; f.processed = true; }),
     2, StatusColour::red, "Normalizing:", "Error!", 27},
    {"failed in normalise mode, passed over while a user batch waits",
     with (facts (analysed | JobState::inputModified), [] (RowTexts::StatusFacts& f)
           { f.failed = true; f.normalizeMode = true; f.userBatchRunning = true; }),
     2, StatusColour::red, "Normalizing:", "Error!", 27},
    {"failed in normalise mode after its scan: the scan column shows the scan",
     with (facts (normalised), [] (RowTexts::StatusFacts& f)
           { f.failed = true; f.normalizeMode = true; }),
     1, StatusColour::green, "Scan:", "Done!", 27},
    {"failed during its scan, rolled back to state 0",
     with (facts (0), [] (RowTexts::StatusFacts& f)
           { f.failed = true; f.normalizeMode = true; }),
     1, StatusColour::red, "Scan:", "Error!", 27},
    {"failed in scan mode (its copy)", with (facts (analysed), [] (RowTexts::StatusFacts& f)
                                             { f.failed = true; }),
     1, StatusColour::red, "Scan:", "Error!", 27},
    {"failed in scan mode: the normalisation column is left alone",
     with (facts (analysed), [] (RowTexts::StatusFacts& f)
           { f.failed = true; }),
     2, StatusColour::neutral, "-", "", -1},
};
} // namespace

class RowTextsStatusTest : public testing::TestWithParam<StatusCase>
{
};

TEST_P (RowTextsStatusTest, TextsColourAndPieFrame)
{
    const auto& c = GetParam();
    const auto cell = c.column == 1 ? RowTexts::scanStatus (c.facts) : RowTexts::normalizeStatus (c.facts);

    EXPECT_EQ (cell.colour, c.colour);
    EXPECT_EQ (cell.leftText, c.left);
    EXPECT_EQ (cell.rightText, c.right);

    if (c.pieFrame >= 0)
    {
        EXPECT_EQ (RowTexts::pieFrame (cell.progress), c.pieFrame);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, RowTextsStatusTest, testing::ValuesIn (statusCases),
                          [] (const testing::TestParamInfo<StatusCase>& param)
                          { return "case" + std::to_string (param.index); });

TEST (RowTextsTest, PieFrameRoundsTiesToEvenAndStaysInTheStrip)
{
    EXPECT_EQ (RowTexts::pieFrame (0.0f), 0);
    EXPECT_EQ (RowTexts::pieFrame (1.0f), 27);
    EXPECT_EQ (RowTexts::pieFrame (13.5f / 27.0f), 14) << "13.5 to even";
    EXPECT_EQ (RowTexts::pieFrame (2.0f), 27);
    EXPECT_EQ (RowTexts::pieFrame (-1.0f), 0);
    EXPECT_EQ (RowTexts::pieFrame (std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST (RowTextsTest, ValuesHaveOneDecimalAndLowOrMissingLevelsAreMissing)
{
    struct Case
    {
        double value;
        const char* integerPart;
        const char* decimalPart;
    };

    const Case cases[] = {{-23.04, "-23", ".0"}, {-22.96, "-23", ".0"}, {-1.0, "-1", ".0"}, {5.25, "5", ".2"}, {-119.9, "-119", ".9"}, {0.0, "0", ".0"}, {12.0, "12", ".0"}};

    for (const auto& c : cases)
    {
        const auto text = RowTexts::formatValue (c.value);
        EXPECT_FALSE (text.missing) << c.value;
        EXPECT_EQ (text.integerPart, c.integerPart) << c.value;
        EXPECT_EQ (text.decimalPart, c.decimalPart) << c.value;
    }

    for (double missing : {-120.0, -300.0, -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
        EXPECT_TRUE (RowTexts::formatValue (missing).missing) << missing;

    EXPECT_EQ (CommonHeaderConstants::getMinusInfinityText().length(), 2);
    EXPECT_EQ (CommonHeaderConstants::getMinusInfinityText()[1], (juce::juce_wchar)0x221e);

    // Relative to a target of -23, an integrated loudness of -24 reads -1.0.
    EXPECT_EQ (RowTexts::formatValue (-24.0 - (-23.0f)).integerPart, "-1");
}

TEST (RowTextsTest, ValuesThatRoundToZeroShowNoSign)
{
    struct Case
    {
        double value;
        const char* integerPart;
        const char* decimalPart;
    };

    const Case cases[] = {
        {-0.04, "0", ".0"},             // a true peak just below 0 dBTP
        {-0.05, "0", ".0"},             // -0.5 tenths: the tie goes to the even 0
        {-0.0, "0", ".0"},              // a negative zero itself
        {-1.0e-9, "0", ".0"},           // the smallest shortfall
        {-23.04 - (-23.0f), "0", ".0"}, // a relative loudness just below its target
        {-0.06, "-0", ".1"},            // rounds away from zero: keeps its minus
        {-0.0500001, "-0", ".1"},       // just past the tie
        {0.04, "0", ".0"},
    };

    for (const auto& c : cases)
    {
        const auto text = RowTexts::formatValue (c.value);
        EXPECT_FALSE (text.missing) << c.value;
        EXPECT_EQ (text.integerPart, c.integerPart) << c.value;
        EXPECT_EQ (text.decimalPart, c.decimalPart) << c.value;
    }
}

TEST (RowTextsTest, ChannelBadgesNameTheSpeakersOfTheMask)
{
    struct Case
    {
        int mask;
        int channels;
        const char* names;
    };

    const Case cases[] = {
        {0x3f, 6, "FL,FR,FC,LFE,BL,BR"},
        {0x60f, 6, "FL,FR,FC,LFE,SL,SR"},
        {0x3, 2, "FL,FR"},
        {0x3, 6, "M,M,M,M,M,M"}, // fewer set bits than channels
        {0x4, 1, "M"},
        {0x30000 | 0x3, 4, "FL,FR,TBC,TBR"},
    };

    for (const auto& c : cases)
    {
        juce::StringArray names;

        for (int channel = 0; channel < c.channels; ++channel)
            names.add (RowTexts::channelBadgeName (c.mask, c.channels, channel));

        EXPECT_EQ (names.joinIntoString (","), c.names) << c.mask;
    }
}

TEST (RowTextsTest, PathsAreCutAtTheLastSlash)
{
    EXPECT_EQ (RowTexts::fileNameOfPath ("/media/takes/Mix_L.wav"), "Mix_L.wav");
    EXPECT_EQ (RowTexts::folderPrefixOfPath ("/media/takes/Mix_L.wav"), "/media/takes/");
    EXPECT_EQ (RowTexts::fileNameOfPath ("Mix.wav"), "Mix.wav") << "no separator: the whole path";
    EXPECT_EQ (RowTexts::folderPrefixOfPath ("Mix.wav"), "");
    EXPECT_EQ (RowTexts::fileNameOfPath ("C:\\takes\\a.wav"), "C:\\takes\\a.wav") << "a backslash is part of a Linux name";

    const juce::StringArray group{"/takes/Mix.L.wav", "/takes/Mix.R.wav"};
    EXPECT_EQ (RowTexts::detailsFileNames (group, true, 2).joinIntoString (","), "Mix.L.wav,Mix.R.wav");
    EXPECT_EQ (RowTexts::detailsFileNames ({"/takes/Mix.wav"}, false, 2).joinIntoString (","), "Mix.wav,Mix.wav");
}

// A name holding line ends, U+202E or invisible characters draws as the reports write it:
// escaped, so that it never reads backwards, hides a part or shows a line end as a blank.
// The extension is found after escaping, so an escape never moves the cut.
TEST (RowTextsTest, NamesAreDrawnWithTheirControlsEscaped)
{
    struct Case
    {
        const char* path;
        const char* name;
        const char* extension;
    };

    const Case cases[] = {
        {"/takes/Mix\xe2\x80\xae"
         "vaw.exe",
         "Mix\\u202Evaw", ".exe"},
        {"/takes/Mix\nFinal.wav", "Mix\\nFinal", ".wav"},
        {"/takes/a\xe2\x80\x8b"
         "b\\n.flac",
         "a\\u200Bb\\\\n", ".flac"},
        {"/takes/.hidden\r", ".hidden\\r", ""},
        {"/takes/Mix.wav", "Mix", ".wav"},
        {"/takes/t\xc3\xa5ke \xe2\x80\x94 \xe6\x97\xa5.wav", "t\xc3\xa5ke \xe2\x80\x94 \xe6\x97\xa5", ".wav"},
    };

    for (const auto& c : cases)
    {
        const auto parts = RowTexts::nameCellParts (juce::CharPointer_UTF8 (c.path));
        EXPECT_EQ (parts.name, juce::String (juce::CharPointer_UTF8 (c.name))) << c.path;
        EXPECT_EQ (parts.extension, juce::String (c.extension)) << c.path;
    }

    juce::StringArray group;
    group.add ("/takes/L\n.wav");
    group.add (juce::CharPointer_UTF8 ("/takes/R\xe2\x80\xae.wav"));
    EXPECT_EQ (RowTexts::detailsFileNames (group, true, 2).joinIntoString (","), "L\\n.wav,R\\u202E.wav");
    EXPECT_EQ (RowTexts::shownText (juce::CharPointer_UTF8 ("/in\xe2\x80\xae/")), "/in\\u202E/");
}
