#include "app/import/ImportErrorList.h"
#include "ui/support/LookFixture.h"

#include <gtest/gtest.h>

using namespace sonorell;

namespace
{
class ImportErrorList : public ui_test::LookFixture
{
protected:
    static ImportError error (int code, const juce::String& path) { return ImportError (code, juce::File (path)); }

    static juce::ListBox& listOf (Dialog& dialog)
    {
        auto* list = dynamic_cast<juce::ListBox*> (dialog.getCustomComponent());
        EXPECT_NE (list, nullptr);
        return *list;
    }

    static ErrorListBoxModel& modelOf (Dialog& dialog)
    {
        return *dynamic_cast<ErrorListBoxModel*> (listOf (dialog).getModel());
    }
};

TEST_F (ImportErrorList, HeadingsInCodeOrderEachWithItsFilesInTheOrderMet)
{
    const auto entries = makeImportErrorEntries ({error (7, "/m/gone1.wav"), error (2, "/m/x.txt"),
                                                  error (7, "/m/gone2.wav"),
                                                  ImportError::withFileText (5, "take.wav 12Bit")});

    const juce::StringArray texts{"file does not exist", "/m/gone1.wav", "/m/gone2.wav"};
    struct Expected
    {
        const char* text;
        bool heading;
    };
    const Expected expected[] = {{"unsupported file type", true}, {"/m/x.txt", false}, {"unsupported bit depth", true}, {"take.wav 12Bit", false}, {"file does not exist", true}, {"/m/gone1.wav", false}, {"/m/gone2.wav", false}};

    ASSERT_EQ (entries.size(), (int)std::size (expected));
    for (int i = 0; i < entries.size(); ++i)
    {
        EXPECT_EQ (entries[i].text, expected[i].text) << i;
        EXPECT_EQ (entries[i].isHeading, expected[i].heading) << i;
    }
}

TEST_F (ImportErrorList, ADetailTextFollowsItsFile)
{
    const auto entries = makeImportErrorEntries ({ImportError (8, juce::File ("/m/a.wav"), "reader failed")});
    ASSERT_EQ (entries.size(), 3);
    EXPECT_EQ (entries[2].text, "reader failed");
    EXPECT_FALSE (entries[2].isHeading);
}

// A name holding line feeds and terminal escapes is one row, shown escaped; a name that is
// not UTF-8, shown by its escaped bytes, keeps its escapes as they are.
TEST_F (ImportErrorList, ANamesControlCharactersAreShownEscapedInItsOneRow)
{
    const auto escape = juce::String::charToString (0x1b);
    const auto entries = makeImportErrorEntries ({error (2, "/m/evil\nx" + escape + "]0;title" + juce::String::charToString (0x07) + escape + "[2J.txt"),
                                                  ImportError::withFileText (1, "/m/caf\\xE9.wav", "the file name is not UTF-8")});

    ASSERT_EQ (entries.size(), 5);
    EXPECT_EQ (entries[1].text, "/m/caf\\xE9.wav");
    EXPECT_EQ (entries[2].text, "the file name is not UTF-8");
    EXPECT_EQ (entries[4].text, "/m/evil\\nx\\x1B]0;title\\x07\\x1B[2J.txt");
}

struct SizeCase
{
    int numErrors;
    juce::Rectangle<int> display;
    int expectedHeight;
};

class ImportErrorListHeight : public ImportErrorList, public ::testing::WithParamInterface<SizeCase>
{
};

TEST_P (ImportErrorListHeight, IsTheRowsUpToHalfTheDisplay)
{
    juce::Array<ImportError> errors;
    for (int i = 0; i < GetParam().numErrors; ++i)
        errors.add (error (7, "/m/" + juce::String (i) + ".wav"));

    auto dialog = createImportErrorDialog (errors, GetParam().display);
    EXPECT_EQ (dialog->getTitleText().getText(), "Import Error");
    EXPECT_EQ (dialog->getKind(), DialogMessage::error);
    auto& list = listOf (*dialog);
    EXPECT_EQ (list.getRowHeight(), 22);
    const auto bounds = getImportErrorListBounds (modelOf (*dialog), list.getVerticalScrollBar().getWidth(),
                                                  list.getRowHeight(), GetParam().display);
    EXPECT_EQ (bounds.getHeight(), GetParam().expectedHeight);
}

INSTANTIATE_TEST_SUITE_P (Table, ImportErrorListHeight,
                          ::testing::Values (SizeCase{1, {0, 0, 1920, 1080}, 44},      // heading and file
                                             SizeCase{3, {0, 0, 1920, 1080}, 88},      // heading and three files
                                             SizeCase{100, {0, 0, 800, 302}, 151},     // half a small display
                                             SizeCase{100, {0, 0, 1920, 1080}, 540})); // half the display

TEST_F (ImportErrorList, WidthIsTheLongestEntryInTheRegularFontPlusTheScrollBar)
{
    const juce::String longPath = "/media/some/long/folder/name/recording-take-0001.wav";
    auto dialog = createImportErrorDialog ({error (2, longPath)}, {0, 0, 1920, 1080});
    auto& list = listOf (*dialog);

    const int textWidth = (int)std::ceil (ErrorListBoxModel::getEntryFont().getStringWidthFloat (longPath));
    const int scrollBar = list.getVerticalScrollBar().getWidth();
    EXPECT_EQ (modelOf (*dialog).getMaxTextWidth(), textWidth);
    EXPECT_EQ (list.getWidth(), textWidth + scrollBar);

    // On a narrow display the width stops at 0.4 of it.
    EXPECT_EQ (getImportErrorListBounds (modelOf (*dialog), scrollBar, 22, {0, 0, 301, 600}).getWidth(), 120);
}

TEST_F (ImportErrorList, WidthIsTheWidestEntryAsDrawn)
{
    // The heading is drawn upper case in bold: wider than its stored text in the regular font.
    ErrorListBoxModel model;
    model.addEntry ({"unsupported number of channels", true});
    model.addEntry ({"/a.wav", false});
    const auto regular = ErrorListBoxModel::getEntryFont();
    const auto bold = regular.withStyle (regular.getStyleFlags() | juce::Font::bold);
    EXPECT_EQ (model.getMaxTextWidth(), (int)std::ceil (bold.getStringWidthFloat ("UNSUPPORTED NUMBER OF CHANNELS")));
    EXPECT_GT (model.getMaxTextWidth(), (int)std::ceil (regular.getStringWidthFloat ("unsupported number of channels")));

    // The widest, not the one with the most characters: "WWWW" outdraws "iiiiiiii".
    ErrorListBoxModel files;
    files.addEntry ({"iiiiiiii", false});
    files.addEntry ({"WWWW", false});
    EXPECT_EQ (files.getMaxTextWidth(), (int)std::ceil (regular.getStringWidthFloat ("WWWW")));

    ErrorListBoxModel empty;
    EXPECT_EQ (empty.getMaxTextWidth(), 0);
}

TEST_F (ImportErrorList, HeadingsAreNeverCutOnlyLongFilesAre)
{
    // The ink of a row drawn at the list's row width, against the same row drawn with room
    // to spare: a shortened text ends in an ellipsis and spans fewer columns.
    const auto inkWidth = [] (ErrorListBoxModel& model, int row, int width)
    {
        juce::Image image (juce::Image::ARGB, width, 22, true);
        {
            juce::Graphics g (image);
            model.paintListBoxItem (row, g, width, 22, false);
        }
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x)
            for (int y = 0; y < 22; ++y)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                {
                    if (first < 0)
                        first = x;
                    last = x;
                }
        return first < 0 ? 0 : last - first + 1;
    };

    const juce::String longPath = "/media/some/very/long/folder/name/with/many/levels/recording-take-0001-final.wav";
    struct Case
    {
        const char* name;
        juce::Array<ImportError> errors;
        juce::Rectangle<int> display;
        bool lastEntryCut;
    };
    const Case cases[] = {
        {"short file", {ImportError::withFileText (3, "broken.wav")}, {0, 0, 1920, 1080}, false},
        {"two kinds", {ImportError::withFileText (6, "a.wav"), ImportError::withFileText (3, "b.wav")}, {0, 0, 1920, 1080}, false},
        {"long file on a small display", {error (3, longPath)}, {0, 0, 1024, 768}, true},
    };

    for (const auto& c : cases)
    {
        auto dialog = createImportErrorDialog (c.errors, c.display);
        auto& list = listOf (*dialog);
        auto& model = modelOf (*dialog);
        const int rowWidth = list.getVisibleRowWidth();
        EXPECT_LE (list.getWidth(), juce::roundToInt (0.4 * c.display.getWidth())) << c.name;

        for (int row = 0; row < model.getNumRows(); ++row)
        {
            const auto& entry = model.getEntries().getReference (row);
            const bool cut = inkWidth (model, row, rowWidth) < inkWidth (model, row, 4 * rowWidth);
            EXPECT_EQ (cut, c.lastEntryCut && row == model.getNumRows() - 1) << c.name << ": " << entry.text;
            if (entry.isHeading)
            {
                EXPECT_FALSE (cut) << c.name << ": " << entry.text;
            }
        }
    }
}

TEST_F (ImportErrorList, HeadingsAreDrawnCentredAndFilesLeftAligned)
{
    ErrorListBoxModel model;
    model.addEntry ({"file does not exist", true});
    model.addEntry ({"/a.wav", false});

    auto whiteColumns = [&] (int row)
    {
        juce::Image image (juce::Image::ARGB, 400, 22, true);
        juce::Graphics g (image);
        model.paintListBoxItem (row, g, 400, 22, false);
        int first = -1, last = -1;
        for (int x = 0; x < 400; ++x)
            for (int y = 0; y < 22; ++y)
                if (image.getPixelAt (x, y).getAlpha() > 128)
                {
                    if (first < 0)
                        first = x;
                    last = x;
                }
        return std::make_pair (first, last);
    };

    const auto heading = whiteColumns (0);
    const auto file = whiteColumns (1);
    ASSERT_GE (heading.first, 0);
    ASSERT_GE (file.first, 0);
    EXPECT_NEAR ((heading.first + heading.second) / 2, 200, 3); // centred; glyph edges differ by a pixel or two
    EXPECT_LT (file.first, 3);
}

TEST_F (ImportErrorList, TheModelGoesWithItsListBox)
{
    // Under the address sanitizer a model left behind is reported as a leak.
    auto dialog = createImportErrorDialog ({error (2, "/a.txt")}, {0, 0, 1920, 1080});
    EXPECT_EQ (modelOf (*dialog).getNumRows(), 2);
    dialog.reset();
}
} // namespace
