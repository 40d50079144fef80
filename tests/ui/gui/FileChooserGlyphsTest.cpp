// JUCE's own file chooser as the program opens it (not the system's dialog), on the display:
// a folder "テスト" whose file "テスト録音.wav" shows its letters in the list, in the path box
// and, once chosen, in the name box, where the same names made of a character no font has
// (its box, as Roboto draws Japanese when nothing else is asked) look otherwise.

#include "support/GlyphPixels.h"
#include "support/MessageLoopWaits.h"
#include "toolkit/look/FallbackFonts.h"
#include "ui/look/SonorellLookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
const juce::String japaneseFolder = juce::CharPointer_UTF8 ("\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88");                           // テスト
const juce::String japaneseFile = juce::CharPointer_UTF8 ("\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\xe9\x8c\xb2\xe9\x9f\xb3.wav"); // テスト録音.wav

using glyph_pixels::countChangedPixels;

template <typename T>
T* findDescendant (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<T*> (child))
            return found;
        if (auto* found = findDescendant<T> (*child))
            return found;
    }
    return nullptr;
}

class FileChooserGlyphsTest : public testing::Test
{
protected:
    FileChooserGlyphsTest()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        juce::Typeface::clearTypefaceCache();

        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sonorell-chooser-XXXXXX").getFullPathName().toStdString();
        if (mkdtemp (pattern.data()) != nullptr)
            temporary = juce::File (pattern);
    }

    ~FileChooserGlyphsTest() override
    {
        if (temporary != juce::File())
            temporary.deleteRecursively();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }

    /** The pictures of the parts of a chooser that shows a file. */
    struct Pictures
    {
        juce::Image row, pathBox, nameBox;
    };

    /** Opens the chooser on <temporary>/<folderName> holding fileName (1,000 bytes, a fixed
        date) as the program does, chooses the file in its list and takes the pictures. */
    Pictures showFile (const juce::String& folderName, const juce::String& fileName)
    {
        const auto folder = temporary.getChildFile (folderName);
        const auto file = folder.getChildFile (fileName);
        EXPECT_TRUE (folder.createDirectory());
        EXPECT_TRUE (file.replaceWithData (juce::HeapBlock<char> (1000, true), 1000));
        EXPECT_TRUE (file.setLastModificationTime (juce::Time (2024, 4, 12, 10, 30)));

        juce::FileChooser chooser ("Choose files", folder, "*.wav", false);
        chooser.launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [] (const juce::FileChooser&) {});

        juce::FileChooserDialogBox* dialog = nullptr;
        juce::ListBox* list = nullptr;
        const auto shown = test_support::pumpUntil ([&]
                                                    {
            dialog = nullptr;
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && dialog == nullptr; ++i)
                dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i));
            list = dialog != nullptr ? findDescendant<juce::ListBox> (*dialog) : nullptr;
            return dialog != nullptr && dialog->isShowing() && list != nullptr && list->getModel()->getNumRows() == 1; },
                                                    5000);
        EXPECT_TRUE (shown);
        if (!shown)
            return {};

        auto* pathBox = findDescendant<juce::ComboBox> (*dialog);
        auto* nameBox = findDescendant<juce::TextEditor> (*dialog);
        EXPECT_TRUE (pathBox != nullptr && nameBox != nullptr);
        if (pathBox == nullptr || nameBox == nullptr)
            return {};

        // Choosing the row puts the name into the name box, without a change message.
        list->updateContent();
        list->selectRow (0);
        EXPECT_EQ (nameBox->getText(), fileName);
        EXPECT_TRUE (test_support::deliverPosted (2000));

        auto* row = list->getComponentForRowNumber (0);
        EXPECT_NE (row, nullptr);
        const auto picture = [] (juce::Component* c)
        { return c != nullptr ? c->createComponentSnapshot (c->getLocalBounds(), true, 1.0f) : juce::Image(); };
        return {picture (row), picture (pathBox), picture (nameBox)};
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    sonorell::SonorellLookAndFeel look;
    juce::File temporary;
};

TEST_F (FileChooserGlyphsTest, AJapaneseFolderAndFileShowTheirLettersNotBoxes)
{
    ASSERT_NE (temporary, juce::File());
    ASSERT_TRUE (quorix::FallbackFonts::getInstance().findFamilyFor (japaneseFile[0]).isNotEmpty())
        << "no font for Japanese: install fonts-ipaexfont-gothic (scripts/packages.txt)";

    const auto drawn = showFile (japaneseFolder, japaneseFile);
    const auto boxes = showFile (glyph_pixels::withMissingGlyphs (japaneseFolder), glyph_pixels::withMissingGlyphs (japaneseFile));

    struct Part
    {
        const char* what;
        juce::Image Pictures::*picture;
        int numLetters;
    };
    const Part parts[] = {{"row", &Pictures::row, 5}, {"path box", &Pictures::pathBox, 3}, {"name box", &Pictures::nameBox, 5}};
    for (const auto& part : parts)
    {
        SCOPED_TRACE (part.what);
        const auto& a = drawn.*part.picture;
        const auto& b = boxes.*part.picture;
        ASSERT_TRUE (a.isValid() && a.getBounds() == b.getBounds());

        // Where the boxes stand, the letters show: a glyph's worth of pixels each and more.
        // (How much ink each holds is measured on the parts alone, in the headless tests.)
        EXPECT_GT (countChangedPixels (a, b), 10 * part.numLetters);
    }
}
} // namespace
