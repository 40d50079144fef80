#include "ui/look/FileBrowserLook.h"
#include "ui/InterfaceConstants.h"
#include "ui/look/HackyFeel.h"

#include "ui/support/LookFixture.h"

#include <cstdlib>
#include <unistd.h>

namespace
{
using namespace ui_test;

/** A temporary folder claimed atomically, removed with its contents at the end. */
class TemporaryFolder
{
public:
    TemporaryFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sonorell-ui-XXXXXX").getFullPathName().toStdString();
        if (mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (pattern);
    }

    ~TemporaryFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    juce::File folder;
};

template <typename T>
T* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<T*> (child))
            return found;
    return nullptr;
}

/** A preview that shows nothing. */
class EmptyPreview : public juce::FilePreviewComponent
{
public:
    void selectedFileChanged (const juce::File&) override {}
};

class FileBrowserLookTest : public LookFixture
{
protected:
    std::unique_ptr<juce::FileBrowserComponent> makeBrowser (juce::FilePreviewComponent* preview = nullptr)
    {
        return std::make_unique<juce::FileBrowserComponent> (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                                             temporary.folder, nullptr, preview);
    }

    /** Runs the message loop until done says so, for at most a second. */
    static bool waitUntil (const std::function<bool()>& done)
    {
        for (int i = 0; i < 200 && !done(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return done();
    }

    TemporaryFolder temporary;
};

TEST_F (FileBrowserLookTest, OnePathBoxLookPerBrowserGoneAfterTheBrowser)
{
    ASSERT_NE (temporary.folder, juce::File());
    const auto before = sonorell::HackyFeel::getNumLiveInstances();

    auto browser = makeBrowser();
    for (int i = 0; i < 10; ++i)
    {
        browser->setSize (600 + i, 400);
        browser->resized();
    }

    auto* pathBox = findChild<juce::ComboBox> (*browser);
    ASSERT_NE (pathBox, nullptr);
    EXPECT_NE (dynamic_cast<sonorell::HackyFeel*> (&pathBox->getLookAndFeel()), nullptr);
    EXPECT_EQ (sonorell::HackyFeel::getNumLiveInstances(), before + 1);

    // The browser's other parts keep the default look.
    EXPECT_EQ (&browser->getLookAndFeel(), &look());

    browser.reset();
    EXPECT_TRUE (waitUntil ([&]
                            { return sonorell::HackyFeel::getNumLiveInstances() == before; }));
}

TEST_F (FileBrowserLookTest, TwoBrowsersGetOneEach)
{
    const auto before = sonorell::HackyFeel::getNumLiveInstances();
    auto first = makeBrowser();
    auto second = makeBrowser();
    first->setSize (500, 300);
    second->setSize (500, 300);
    EXPECT_EQ (sonorell::HackyFeel::getNumLiveInstances(), before + 2);

    first.reset();
    EXPECT_TRUE (waitUntil ([&]
                            { return sonorell::HackyFeel::getNumLiveInstances() == before + 1; }));
    second.reset();
    EXPECT_TRUE (waitUntil ([&]
                            { return sonorell::HackyFeel::getNumLiveInstances() == before; }));
}

struct LayoutCase
{
    bool withPreview;
    juce::Rectangle<int> preview, pathBox, upButton, list, filenameBox;
};

class FileBrowserLayoutTest : public FileBrowserLookTest, public testing::WithParamInterface<LayoutCase>
{
};

TEST_P (FileBrowserLayoutTest, PartsOfA600By400Browser)
{
    const auto c = GetParam();
    EmptyPreview preview;
    auto browser = makeBrowser (c.withPreview ? &preview : nullptr);
    browser->setSize (600, 400);

    auto* pathBox = findChild<juce::ComboBox> (*browser);
    auto* filenameBox = findChild<juce::TextEditor> (*browser);
    auto* list = findChild<juce::ListBox> (*browser);
    juce::Button* upButton = nullptr;
    for (auto* child : browser->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getName() == "up")
            upButton = button;
    ASSERT_TRUE (pathBox != nullptr && filenameBox != nullptr && list != nullptr && upButton != nullptr);

    EXPECT_EQ (pathBox->getBounds(), c.pathBox);
    EXPECT_EQ (upButton->getBounds(), c.upButton);
    EXPECT_EQ (list->getBounds(), c.list);
    EXPECT_EQ (filenameBox->getBounds(), c.filenameBox);
    if (c.withPreview)
    {
        EXPECT_EQ (preview.getBounds(), c.preview);
    }

    // The pure layout agrees, and without a list the name box moves up under the top row.
    const auto layout = sonorell::computeFileBrowserLayout (600, 400, c.withPreview, false);
    EXPECT_EQ (layout.filenameBox, c.filenameBox.withY (30));
    EXPECT_TRUE (layout.fileList.isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Browsers, FileBrowserLayoutTest,
                          testing::Values (LayoutCase{false, {}, {8, 4, 528, 22}, {542, 4, 50, 22}, {8, 30, 584, 340}, {58, 374, 534, 22}},
                                           LayoutCase{true, {398, 0, 194, 400}, {8, 4, 330, 22}, {344, 4, 50, 22}, {8, 30, 386, 340}, {58, 374, 336, 22}}));

TEST (FileBrowserLayout, ATinyBrowserGivesNoNegativeSizes)
{
    const auto layout = sonorell::computeFileBrowserLayout (20, 20, true, true);
    for (const auto& r : {layout.preview, layout.currentPathBox, layout.goUpButton, layout.fileList, layout.filenameBox})
        EXPECT_TRUE (r.getWidth() >= 0 && r.getHeight() >= 0) << r.toString();
}

//==============================================================================
// Name shortening.

struct NameCase
{
    const char* what;
    const char* name;
    bool isDirectory;
    float widthFraction; // the row's width as a fraction of the name's measured width
    const char* expectedEnd;
    bool expectShortened;
};

std::ostream& operator<< (std::ostream& out, const NameCase& c) { return out << c.what; }

class NameShorteningTest : public LookFixture, public testing::WithParamInterface<NameCase>
{
};

TEST_P (NameShorteningTest, KeepsTheExtensionOrCutsTheEnd)
{
    const auto c = GetParam();
    const juce::String name (juce::CharPointer_UTF8 (c.name));
    const auto font = juce::Font (look().getLightTypeface()).withHeight (13.0f);
    const auto measured = std::ceil (font.getStringWidthFloat (name.replaceCharacter (' ', '_')));

    const auto shown = sonorell::shortenFileNameForRow (name, c.isDirectory, measured * c.widthFraction, font);

    if (!c.expectShortened)
    {
        EXPECT_EQ (shown, name);
        return;
    }

    // excess characters are dropped in all (three of them make room for "...").
    const auto excess = name.length() - (int)((float)name.length() * c.widthFraction);
    EXPECT_EQ (shown.length(), name.length() - excess) << shown;
    EXPECT_TRUE (shown.endsWith (juce::CharPointer_UTF8 (c.expectedEnd))) << shown;
    const auto cut = shown.indexOf ("...");
    ASSERT_GE (cut, 0) << shown;
    EXPECT_TRUE (name.startsWith (shown.substring (0, cut))) << shown;
    EXPECT_LT (font.getStringWidthFloat (shown), font.getStringWidthFloat (name)) << shown;
}

INSTANTIATE_TEST_SUITE_P (
    Names, NameShorteningTest,
    testing::Values (NameCase{"long file keeps its extension", "Interview_Take_Seventeen_Final_Mix.wav", false, 0.5f, ".wav", true},
                     NameCase{"several dots: split at the last", "show.2024.episode.twelve.master.c", false, 0.6f, ".c", true},
                     NameCase{"long directory cut at its end", "Interview_Takes_of_the_Spring_Season.wav", true, 0.5f, "...", true},
                     NameCase{"no dot: cut at its end", "Interview_Take_Seventeen_Final_Mix", false, 0.5f, "...", true},
                     NameCase{"only dot second: cut at its end", "x.some_very_long_take_name", false, 0.5f, "...", true},
                     NameCase{"base too short for the cut", "ab.some_very_long_extension", false, 0.7f, "...", true},
                     NameCase{"short name stays whole", "a.wav", false, 1.0f, "", false},
                     NameCase{"wider row than needed", "Interview.wav", false, 1.5f, "", false},
                     NameCase{"non-ASCII name keeps its extension", u8"Sprecher_Grüße_aus_Köln_Studio_Zwei.flac", false, 0.5f, ".flac", true}));

TEST_F (LookFixture, BlanksAreMeasuredAsUnderscores)
{
    const auto font = juce::Font (look().getLightTypeface()).withHeight (13.0f);
    const juce::String name ("a b c d e f g h i j k l m n o p.wav");
    const auto withBlanks = std::ceil (font.getStringWidthFloat (name));
    ASSERT_LT (withBlanks, font.getStringWidthFloat (name.replaceCharacter (' ', '_')) - 4.0f);

    // Wide enough for the name as drawn, not for the name measured with "_": shortened.
    const auto shown = sonorell::shortenFileNameForRow (name, false, withBlanks + 1.0f, font);
    EXPECT_NE (shown, name);
    EXPECT_TRUE (shown.endsWith ("....wav")) << shown;
}

TEST_F (LookFixture, AnEmptyNameStaysEmpty)
{
    EXPECT_EQ (sonorell::shortenFileNameForRow ({}, false, 0.0f, juce::Font (look().getLightTypeface())), juce::String());
}

//==============================================================================
// Rows and header.

class FileRowTest : public FileBrowserLookTest
{
protected:
    juce::Image drawRow (bool isDirectory, const juce::String& size, bool selected = false,
                         const juce::String& name = "Session")
    {
        auto browser = makeBrowser();
        auto* list = dynamic_cast<juce::DirectoryContentsDisplayComponent*> (findChild<juce::ListBox> (*browser));
        juce::FileBrowserComponent::LookAndFeelMethods& methods = look();
        return drawImage (400, 24, [&] (juce::Graphics& g)
                          { methods.drawFileBrowserRow (g, 400, 24, temporary.folder, name, nullptr, size,
                                                        "12/05/2024 10:30", isDirectory, selected, 0, *list); });
    }
};

TEST_F (FileRowTest, ADirectoryShowsNoSizeAFileDoes)
{
    EXPECT_TRUE (sameRegion (drawRow (true, "1.2 MB"), drawRow (true, {}), {0, 0, 400, 24}));
    EXPECT_FALSE (sameRegion (drawRow (false, "1.2 MB"), drawRow (false, {}), {0, 0, 400, 24}));
}

TEST_F (FileRowTest, SelectedRowsAreFilled)
{
    const auto selected = drawRow (false, "1.2 MB", true);
    EXPECT_EQ (selected.getPixelAt (200, 1), juce::Colour (0xff454445));
    EXPECT_TRUE (isBlank (drawRow (false, "1.2 MB"), {150, 0, 50, 3}));
}

//==============================================================================
// Names Roboto has no letters for.

const juce::String japaneseFile = juce::CharPointer_UTF8 ("\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\xe9\x8c\xb2\xe9\x9f\xb3.wav"); // テスト録音.wav
const juce::String japaneseFolder = juce::CharPointer_UTF8 ("\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88");                           // テスト

struct JapaneseRowCase
{
    const char* what;
    juce::String name;
    bool isDirectory;
};

std::ostream& operator<< (std::ostream& out, const JapaneseRowCase& c) { return out << c.what; }

class JapaneseRowTest : public FileRowTest, public testing::WithParamInterface<JapaneseRowCase>
{
};

TEST_P (JapaneseRowTest, ShowsTheLettersNotBoxesAndKeepsClearOfTheColumns)
{
    const auto c = GetParam();
    const auto drawn = drawRow (c.isDirectory, "1.2 MB", false, c.name);
    const auto boxes = drawRow (c.isDirectory, "1.2 MB", false, withMissingGlyphs (c.name));
    const auto noName = drawRow (c.isDirectory, "1.2 MB", false, {});

    // Where the boxes stand, the letters show: a glyph's worth of pixels each and more.
    EXPECT_GT (countDifferentPixels (drawn, boxes), 10 * countNonAscii (c.name));

    // About as much is drawn as with the boxes: no less than half, no more than three times
    // (Japanese letters have more strokes than the boxes' outlines).
    const auto drawnInk = countDifferentPixels (drawn, noName), boxInk = countDifferentPixels (boxes, noName);
    EXPECT_GT (drawnInk, boxInk / 2);
    EXPECT_LT (drawnInk, boxInk * 3);

    // The name is shortened for its room as it is drawn: the date and size columns (and the
    // 15-pixel gap before them) look as they do without a name.
    const auto columns = inkBounds (noName, {40, 0, 360, 24});
    ASSERT_FALSE (columns.isEmpty());
    EXPECT_TRUE (sameRegion (drawn, noName, {columns.getX() - 14, 0, 400 - columns.getX() + 14, 24}));
}

INSTANTIATE_TEST_SUITE_P (
    Names, JapaneseRowTest,
    testing::Values (JapaneseRowCase{"file", japaneseFile, false},
                     JapaneseRowCase{"folder", japaneseFolder, true},
                     JapaneseRowCase{"long file name", japaneseFolder + japaneseFolder + japaneseFolder + "_" + japaneseFile + japaneseFile + japaneseFile, false}));

TEST_F (FileRowTest, AnAccentedNameKeepsRoboto)
{
    const juce::String name = juce::CharPointer_UTF8 ("Caf\xc3\xa9 M\xc3\xbcller \xc3\x85se.wav"); // Café Müller Åse.wav
    const auto drawn = drawRow (false, "1.2 MB", false, name);

    // The row without a name and the name in Roboto Light 13 where the row puts it: right of
    // the inset (4), the icon's square (16) and a gap (4), its top at the inset.
    auto expected = drawRow (false, "1.2 MB", false, {});
    {
        juce::Graphics g (expected);
        const auto font = sonorell::TextStyles::light13Bright.getFont();
        g.setColour (sonorell::TextStyles::light13Bright.getColour());
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, name, 24.0f, 4.0f + font.getAscent());
        glyphs.draw (g);
    }

    EXPECT_EQ (countDifferentPixels (drawn, expected, 2), 0);
}

TEST_F (LookFixture, PathBoxAndItsListShowJapaneseFolders)
{
    const auto path = "/home/someone/" + japaneseFolder + "/" + japaneseFolder;
    const auto accented = juce::String (juce::CharPointer_UTF8 ("/home/Jos\xc3\xa9/Gr\xc3\xbc\xc3\x9f"
                                                                "e"));
    sonorell::HackyFeel hacky;

    // The path box's label (a path that fits), as the browser's path box draws it.
    const auto drawLabel = [&] (const juce::String& text)
    {
        juce::Label label ({}, text);
        label.setSize (300, 20);
        label.setFont (sonorell::TextStyles::light14Light.getFont());
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        return drawImage (300, 20, [&] (juce::Graphics& g)
                          { hacky.drawLabel (g, label); });
    };
    // An item of its list of folders.
    const auto drawItem = [&] (const juce::String& text)
    {
        return drawImage (300, 22, [&] (juce::Graphics& g)
                          { look().drawPopupMenuItem (g, {0, 0, 300, 22}, false, true, false, false, false, text, {},
                                                      nullptr, nullptr); });
    };

    for (const auto& draw : {std::function<juce::Image (const juce::String&)> (drawLabel), std::function<juce::Image (const juce::String&)> (drawItem)})
    {
        const auto drawn = draw (path), boxes = draw (withMissingGlyphs (path)), bare = draw ({});
        EXPECT_GT (countDifferentPixels (drawn, boxes), 10 * countNonAscii (path));
        const auto drawnInk = countDifferentPixels (drawn, bare), boxInk = countDifferentPixels (boxes, bare);
        EXPECT_GT (drawnInk, boxInk / 2);
        EXPECT_LT (drawnInk, boxInk * 3);
    }

    // A path Roboto draws whole keeps the label's font.
    juce::Label label ({}, accented);
    label.setFont (sonorell::TextStyles::light14Light.getFont());
    EXPECT_EQ (hacky.getLabelFont (label), label.getFont());
    label.setText (path, juce::dontSendNotification);
    EXPECT_NE (hacky.getLabelFont (label).getTypefaceName(), label.getFont().getTypefaceName());
}

/** A browser, 600 x 400, on a folder that holds one file. */
class JapaneseBrowserTest : public FileBrowserLookTest
{
protected:
    struct Parts
    {
        std::unique_ptr<juce::FileBrowserComponent> browser;
        juce::ListBox* list = nullptr;
        juce::ComboBox* pathBox = nullptr;
        juce::TextEditor* nameBox = nullptr;
    };

    /** The browser on <temporary>/<folderName> holding fileName (1,000 bytes, a fixed date),
        once its list shows the file; with no list when it never does. */
    Parts browse (const juce::String& folderName, const juce::String& fileName)
    {
        const auto folder = temporary.folder.getChildFile (folderName);
        const auto file = folder.getChildFile (fileName);
        EXPECT_TRUE (folder.createDirectory());
        EXPECT_TRUE (file.replaceWithData (juce::HeapBlock<char> (1000, true), 1000));
        EXPECT_TRUE (file.setLastModificationTime (juce::Time (2024, 4, 12, 10, 30)));

        Parts parts;
        parts.browser = std::make_unique<juce::FileBrowserComponent> (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                                                      folder, nullptr, nullptr);
        parts.browser->setSize (600, 400);
        parts.pathBox = findChild<juce::ComboBox> (*parts.browser);
        parts.nameBox = findChild<juce::TextEditor> (*parts.browser);
        auto* list = findChild<juce::ListBox> (*parts.browser);
        if (list != nullptr && waitUntil ([list]
                                          { return list->getModel()->getNumRows() == 1; }))
        {
            // The list learns of its rows on a later message; this makes them rows now.
            list->updateContent();
            parts.list = list;
        }
        return parts;
    }

    static juce::Image snapshot (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }
};

TEST_F (JapaneseBrowserTest, RowPathBoxAndNameBoxShowTheLettersNotBoxes)
{
    auto japanese = browse (japaneseFolder, japaneseFile);
    auto boxed = browse (withMissingGlyphs (japaneseFolder), withMissingGlyphs (japaneseFile));
    for (auto* parts : {&japanese, &boxed})
        ASSERT_TRUE (parts->list != nullptr && parts->pathBox != nullptr && parts->nameBox != nullptr);

    // Choosing the file puts its name into the name box (without a change message).
    for (auto* parts : {&japanese, &boxed})
        parts->list->selectRow (0);
    for (auto* parts : {&japanese, &boxed})
        ASSERT_EQ (parts->nameBox->getText().length(), japaneseFile.length());
    waitUntil ([&]
               { return japanese.nameBox->getFont() != boxed.nameBox->getFont(); });

    struct Part
    {
        const char* what;
        juce::Component* drawn;
        juce::Component* boxes;
        int numLetters;
    };
    const Part parts[] = {
        {"row", japanese.list->getComponentForRowNumber (0), boxed.list->getComponentForRowNumber (0), countNonAscii (japaneseFile)},
        {"path box", japanese.pathBox, boxed.pathBox, countNonAscii (japaneseFolder)},
        {"name box", japanese.nameBox, boxed.nameBox, countNonAscii (japaneseFile)},
    };
    for (const auto& part : parts)
    {
        SCOPED_TRACE (part.what);
        ASSERT_TRUE (part.drawn != nullptr && part.boxes != nullptr);
        const auto drawn = snapshot (*part.drawn), boxes = snapshot (*part.boxes);
        ASSERT_EQ (drawn.getBounds(), boxes.getBounds());
        EXPECT_GT (countDifferentPixels (drawn, boxes), 10 * part.numLetters);
    }
}

TEST_F (LookFixture, ChooserHeaderShowsTheTitleOnly)
{
    const auto header = look().createFileChooserHeaderText ("Import files", "Choose the files to check");
    EXPECT_EQ (header.getText(), "Import files");
    ASSERT_EQ (header.getNumAttributes(), 1);
    EXPECT_EQ (header.getAttribute (0).colour, juce::Colour (0xfff1f1f1));
    EXPECT_EQ (header.getAttribute (0).font.getTypefacePtr(), look().getMediumTypeface());
    EXPECT_EQ (header.getJustification(), juce::Justification (juce::Justification::centred));
}

TEST_F (LookFixture, UpButtonIsAnArrowOnTheButtonArtwork)
{
    std::unique_ptr<juce::Button> button (look().createFileBrowserGoUpButton());
    ASSERT_NE (dynamic_cast<juce::DrawableButton*> (button.get()), nullptr);
    EXPECT_EQ (button->getName(), "up");

    button->setSize (50, 22);
    const auto image = button->createComponentSnapshot (button->getLocalBounds(), true, 1.0f);
    // Some pixel of the arrow is (nearly) the bright text colour.
    bool arrow = false;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 50; ++x)
            arrow = arrow || near (image.getPixelAt (x, y), juce::Colour (0xfff1f1f1), 8);
    EXPECT_TRUE (arrow);
}
} // namespace

namespace
{
using namespace ui_test;

TEST_F (FileBrowserLookTest, NameBoxOfABrowserSitsOnTheDialogColour)
{
    auto browser = makeBrowser();
    browser->setSize (600, 400);
    auto* nameBox = findChild<juce::TextEditor> (*browser);
    ASSERT_NE (nameBox, nullptr);

    juce::TextEditor standalone;
    standalone.setSize (nameBox->getWidth(), nameBox->getHeight());
    const auto draw = [&] (juce::TextEditor& editor)
    {
        return drawImage (editor.getWidth(), editor.getHeight(), [&] (juce::Graphics& g)
                          { look().fillTextEditorBackground (g, editor.getWidth(), editor.getHeight(), editor); });
    };

    // The field artwork's rounded corner leaves (0, 0) clear; inside a browser the dialog colour fills it.
    // (4 levels: the artwork's smoothed corner still touches the pixel.)
    EXPECT_TRUE (near (draw (*nameBox).getPixelAt (0, 0), juce::Colour (0xff2d2d2d), 4));
    EXPECT_LT (draw (standalone).getPixelAt (0, 0).getAlpha(), 0x80);
    // The field itself is drawn in both.
    EXPECT_EQ (draw (*nameBox).getPixelAt (100, 11), draw (standalone).getPixelAt (100, 11));
}

TEST_F (LookFixture, PathBoxEditorIsADarkStripAndItsLabelShortens)
{
    sonorell::HackyFeel hacky;
    juce::TextEditor editor;
    editor.setSize (100, 30);
    // The editor's own size counts, not the arguments.
    const auto strip = drawImage (100, 30, [&] (juce::Graphics& g)
                                  { hacky.fillTextEditorBackground (g, 10, 10, editor); });
    EXPECT_EQ (inkBounds (strip, strip.getBounds()), juce::Rectangle<int> (1, 5, 98, 24));
    EXPECT_EQ (strip.getPixelAt (50, 15), juce::Colour (0xff2d2d2d));

    const auto outline = drawImage (100, 30, [&] (juce::Graphics& g)
                                    { hacky.drawTextEditorOutline (g, 100, 30, editor); });
    EXPECT_TRUE (isBlank (outline, outline.getBounds()));

    juce::Label label ({}, "/home/someone/Music/Recordings/Interviews/2024/Spring");
    label.setSize (120, 20);
    label.setBorderSize (juce::BorderSize<int> (2, 5, 2, 5));
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    const auto text = drawImage (160, 20, [&] (juce::Graphics& g)
                                 { hacky.drawLabel (g, label); });
    const auto ink = inkBounds (text, text.getBounds());
    EXPECT_GE (ink.getX(), 5);
    EXPECT_LE (ink.getRight(), 115); // cut with an ellipsis inside the border, on one line
    EXPECT_LT (ink.getHeight(), 15);
}
} // namespace
