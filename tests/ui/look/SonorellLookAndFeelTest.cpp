#include "ui/look/SonorellLookAndFeel.h"

#include "ui/InterfaceConstants.h"
#include "ui/dialogs/Dialog.h"
#include "ui/support/LookFixture.h"

#include <functional>

namespace
{
using namespace ui_test;
using sonorell::SonorellLookAndFeel;

//==============================================================================
// Metrics: the sizes that the later layouts rely on, from the embedded artwork.

struct MetricCase
{
    const char* what;
    std::function<juce::String (SonorellLookAndFeel&)> measure;
    const char* expected;
};

std::ostream& operator<< (std::ostream& out, const MetricCase& c) { return out << c.what; }

class MetricTest : public LookFixture, public testing::WithParamInterface<MetricCase>
{
};

TEST_P (MetricTest, MatchesTheArtwork)
{
    EXPECT_EQ (GetParam().measure (look()), juce::String (GetParam().expected));
}

juce::String iconBoundsOfKind (SonorellLookAndFeel& look, int kind)
{
    sonorell::Dialog dialog (DialogMessage{kind, "Title", "Text"});
    return look.getDialogIconBounds (dialog).toString();
}

juce::String comboLabelBounds (SonorellLookAndFeel& look, int width, int height)
{
    juce::ComboBox box;
    box.setSize (width, height);
    juce::Label label;
    look.positionComboBoxText (box, label);
    return label.getBounds().toString();
}

juce::String popupItemSize (SonorellLookAndFeel& look, bool separator)
{
    int width = -1, height = -1;
    look.getIdealPopupMenuItemSize ("Item", separator, 40, width, height);
    return juce::String (separator ? width : -2) + " x " + juce::String (height); // a separator keeps the width
}

INSTANTIATE_TEST_SUITE_P (
    Artwork, MetricTest,
    testing::Values (
        MetricCase{"combo box bounds", [] (SonorellLookAndFeel& l)
                   { return l.getDefaultComboBoxBounds().toString(); },
                   "0 0 54 21"},
        MetricCase{"combo box bounds as floats", [] (SonorellLookAndFeel& l)
                   { return l.getCustomImageBounds().toString(); },
                   "0 0 54 21"},
        MetricCase{"button height", [] (SonorellLookAndFeel& l)
                   {
            juce::TextButton button;
            return juce::String (l.getButtonHeight (button)); },
                   "17"},
        MetricCase{"popup item", [] (SonorellLookAndFeel& l)
                   { return popupItemSize (l, false); },
                   "-2 x 22"},
        MetricCase{"popup separator", [] (SonorellLookAndFeel& l)
                   { return popupItemSize (l, true); },
                   "-1 x 12"},
        MetricCase{"combo label of 70 x 21", [] (SonorellLookAndFeel& l)
                   { return comboLabelBounds (l, 70, 21); },
                   "18 1 32 20"},
        MetricCase{"combo label of 30 x 21", [] (SonorellLookAndFeel& l)
                   { return comboLabelBounds (l, 30, 21); },
                   "10 1 0 20"},
        MetricCase{"icon of kind 0", [] (SonorellLookAndFeel& l)
                   { return iconBoundsOfKind (l, 0); },
                   "10 5 24 24"},
        MetricCase{"icon of kind 1", [] (SonorellLookAndFeel& l)
                   { return iconBoundsOfKind (l, 1); },
                   "10 5 28 24"},
        MetricCase{"icon of kind 2", [] (SonorellLookAndFeel& l)
                   { return iconBoundsOfKind (l, 2); },
                   "10 5 24 24"},
        MetricCase{"icon of kind 3", [] (SonorellLookAndFeel& l)
                   { return iconBoundsOfKind (l, 3); },
                   "10 5 0 0"},
        MetricCase{"icon of kind 4", [] (SonorellLookAndFeel& l)
                   { return iconBoundsOfKind (l, 4); },
                   "10 5 110 48"},
        MetricCase{"icon of kind 7", [] (SonorellLookAndFeel& l)
                   { return iconBoundsOfKind (l, 7); },
                   "10 5 0 0"}));

TEST_F (LookFixture, TextButtonWidthIsTheLightTextWidthPlusBothEnds)
{
    const auto font = juce::Font (look().getLightTypeface()).withHeight (14.0f);
    for (const auto* text : {"OK", "Cancel", "Open website", "Don't ask again", ""})
    {
        juce::TextButton button (text);
        const auto expected = (int)std::ceil (font.getStringWidthFloat (text)) + 16;
        // 1 pixel: the font's width is measured through JUCE's cached face in one case and
        // directly from the typeface in the other; rounding may differ by one.
        EXPECT_NEAR (look().getTextButtonWidthToFitText (button, 17), expected, 1) << text;
    }
}

TEST_F (LookFixture, DialogTextStartsRightOfTheIcon)
{
    struct Case
    {
        int kind;
        int textAreaX;
        float titleX;
    };
    for (const auto& c : {Case{0, 49, 44.0f}, Case{1, 53, 48.0f}, Case{3, 25, 20.0f}, Case{4, 135, 130.0f}})
    {
        sonorell::Dialog dialog (DialogMessage{c.kind, "Title", ""});
        dialog.setSize (450, 150);
        EXPECT_EQ (look().getDialogTextArea (dialog).getX(), c.textAreaX) << c.kind;

        juce::Rectangle<float> title;
        drawImage (450, 150, [&] (juce::Graphics& g)
                   { title = look().drawDialogTitle (g, dialog); });
        EXPECT_EQ (title.getX(), c.titleX) << c.kind;
    }
}

//==============================================================================
// Every embedded image decodes, at the pixel size the metrics derive from.

struct ImageCase
{
    const char* what;
    std::function<juce::Image (const SonorellLookAndFeel&)> image;
    int width, height;
};

std::ostream& operator<< (std::ostream& out, const ImageCase& c) { return out << c.what; }

class EmbeddedImageTest : public LookFixture, public testing::WithParamInterface<ImageCase>
{
};

TEST_P (EmbeddedImageTest, DecodesAtItsPixelSize)
{
    const auto image = GetParam().image (look());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), GetParam().width);
    EXPECT_EQ (image.getHeight(), GetParam().height);
}

ImageCase piece (const char* what, const juce::Array<juce::Image>& (SonorellLookAndFeel::*images)() const,
                 int index, int width, int height)
{
    return {what, [=] (const SonorellLookAndFeel& l)
            { return (l.*images)()[index]; },
            width, height};
}

/** One frame of a frame set; the set must hold exactly three frames. */
ImageCase frame (const char* what, const juce::OwnedArray<quorix::ImageFrameSet>& (SonorellLookAndFeel::*sets)() const,
                 int set, int index, int width, int height)
{
    return {what, [=] (const SonorellLookAndFeel& l)
            {
                const auto* frames = (l.*sets)()[set];
                return frames != nullptr && frames->getNumFrames() == 3 ? frames->getFrame (index) : juce::Image();
            },
            width, height};
}

using L = SonorellLookAndFeel;

INSTANTIATE_TEST_SUITE_P (
    Artwork, EmbeddedImageTest,
    testing::Values (
        ImageCase{"information icon", [] (const L& l)
                  { return l.getInformationIcon(); },
                  48, 48},
        ImageCase{"warning icon", [] (const L& l)
                  { return l.getWarningIcon(); },
                  56, 48},
        ImageCase{"error icon", [] (const L& l)
                  { return l.getErrorIcon(); },
                  48, 48},
        ImageCase{"input icon", [] (const L& l)
                  { return l.getInputIcon(); },
                  220, 96},
        ImageCase{"check box", [] (const L& l)
                  { return l.getCheckBoxImage(); },
                  22, 44},
        piece ("combo left", &L::getComboBoxImages, 0, 36, 126),
        piece ("combo middle", &L::getComboBoxImages, 1, 36, 126),
        piece ("combo right", &L::getComboBoxImages, 2, 36, 126),
        piece ("popup bottom left", &L::getPopupBottomImages, 0, 12, 12),
        piece ("popup bottom middle", &L::getPopupBottomImages, 1, 2, 12),
        piece ("popup bottom right", &L::getPopupBottomImages, 2, 12, 12),
        piece ("popup side left", &L::getPopupSideImages, 0, 4, 4),
        piece ("popup side middle", &L::getPopupSideImages, 1, 4, 4),
        piece ("popup side right", &L::getPopupSideImages, 2, 4, 4),
        piece ("table header left", &L::getTableHeaderImages, 0, 16, 72),
        piece ("table header middle", &L::getTableHeaderImages, 1, 2, 72),
        piece ("table header right", &L::getTableHeaderImages, 2, 16, 72),
        piece ("table footer left", &L::getTableFooterImages, 0, 32, 46),
        piece ("table footer middle", &L::getTableFooterImages, 1, 32, 46),
        piece ("table footer right", &L::getTableFooterImages, 2, 32, 46),
        frame ("button left, last frame", &L::getButtonFrameSets, 0, 2, 16, 34),
        frame ("button middle, first frame", &L::getButtonFrameSets, 1, 0, 16, 34),
        frame ("button right, second frame", &L::getButtonFrameSets, 2, 1, 16, 34),
        frame ("text field left, first frame", &L::getTextFieldFrameSets, 0, 0, 16, 32),
        frame ("text field middle, last frame", &L::getTextFieldFrameSets, 1, 2, 16, 32),
        frame ("text field right, second frame", &L::getTextFieldFrameSets, 2, 1, 16, 32)));

TEST (LoadScaledPngImage, BadDataGivesANullImageAndAScaleRescales)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    const char garbage[] = "\x89PNG\r\n\x1a\n this is not a picture";
    EXPECT_FALSE (SonorellLookAndFeel::loadScaledPngImage ((int)sizeof (garbage), garbage, 1.0f).isValid());
    EXPECT_FALSE (SonorellLookAndFeel::loadScaledPngImage (0, garbage, 1.0f).isValid());
    EXPECT_FALSE (SonorellLookAndFeel::loadScaledPngImage (100, nullptr, 1.0f).isValid());

    juce::Image source (juce::Image::ARGB, 40, 20, true);
    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (source, png));
    const auto half = SonorellLookAndFeel::loadScaledPngImage ((int)png.getDataSize(), png.getData(), 0.5f);
    EXPECT_EQ (half.getBounds(), juce::Rectangle<int> (20, 10));
    // A truncated block is refused rather than read past its end.
    EXPECT_FALSE (SonorellLookAndFeel::loadScaledPngImage ((int)png.getDataSize() / 2, png.getData(), 1.0f).isValid());
}

//==============================================================================
// The palette, read back as JUCE's widgets read it.

struct ColourCase
{
    const char* what;
    int colourId;
    juce::uint32 expected;
};

std::ostream& operator<< (std::ostream& out, const ColourCase& c) { return out << c.what; }

class PaletteTest : public LookFixture, public testing::WithParamInterface<ColourCase>
{
};

TEST_P (PaletteTest, ConstructorSetsTheColour)
{
    EXPECT_EQ (look().findColour (GetParam().colourId), juce::Colour (GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P (
    Colours, PaletteTest,
    testing::Values (ColourCase{"window background", juce::ResizableWindow::backgroundColourId, 0xff454445},
                     ColourCase{"label text (not the toolkit's blue)", juce::Label::textColourId, 0xffcdcdcd},
                     ColourCase{"label text when editing", juce::Label::textWhenEditingColourId, 0xffcdcdcd},
                     ColourCase{"popup background", juce::PopupMenu::backgroundColourId, 0x00000000},
                     ColourCase{"list background", juce::ListBox::backgroundColourId, 0x00000000},
                     ColourCase{"list text", juce::ListBox::textColourId, 0xfff1f1f1},
                     ColourCase{"alert text", juce::AlertWindow::textColourId, 0xffcdcdcd},
                     ColourCase{"alert background", juce::AlertWindow::backgroundColourId, 0xff2d2d2d},
                     ColourCase{"editor text", juce::TextEditor::textColourId, 0xffcdcdcd},
                     ColourCase{"editor highlighted text", juce::TextEditor::highlightedTextColourId, 0xffcdcdcd},
                     ColourCase{"editor background", juce::TextEditor::backgroundColourId, 0xff454445},
                     ColourCase{"editor outline", juce::TextEditor::outlineColourId, 0xff9c9c9c},
                     ColourCase{"editor highlight", juce::TextEditor::highlightColourId, 0xff929292},
                     ColourCase{"caret", juce::CaretComponent::caretColourId, 0xff9c9c9c},
                     ColourCase{"scroll bar thumb", juce::ScrollBar::thumbColourId, 0xff454445},
                     ColourCase{"file name text", juce::FileBrowserComponent::filenameBoxTextColourId, 0xffffffff},
                     ColourCase{"combo background (the toolkit's)", juce::ComboBox::backgroundColourId, 0xff363636}));

//==============================================================================
// Typeface choice: the embedded faces, compared by identity (Roboto is also installed on
// the build machines, so a matching name alone would not show which face is used).

enum class Face
{
    thin,
    light,
    medium,
    bold,
    system
};

struct TypefaceCase
{
    const char* what;
    std::function<juce::Font()> font; // made when the test runs, after JUCE is initialised
    Face expected;
};

std::ostream& operator<< (std::ostream& out, const TypefaceCase& c) { return out << c.what; }

class TypefaceChoiceTest : public LookFixture, public testing::WithParamInterface<TypefaceCase>
{
};

TEST_P (TypefaceChoiceTest, PicksTheEmbeddedFaceByStyle)
{
    const auto font = GetParam().font();
    const auto face = look().getTypefaceForFont (font);
    ASSERT_NE (face, nullptr);

    const std::map<Face, juce::Typeface::Ptr> embedded{{Face::thin, look().getThinTypeface()},
                                                       {Face::light, look().getLightTypeface()},
                                                       {Face::medium, look().getMediumTypeface()},
                                                       {Face::bold, look().getBoldTypeface()}};
    for (const auto& [kind, typeface] : embedded)
    {
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (face == typeface, kind == GetParam().expected);
    }

    if (GetParam().expected == Face::system)
    {
        EXPECT_EQ (face->getName(), font.getTypefaceName());
    }
}

INSTANTIATE_TEST_SUITE_P (
    Fonts, TypefaceChoiceTest,
    testing::Values (TypefaceCase{"Thin", []
                                  { return juce::Font ("Roboto", "Thin", 12.0f); },
                                  Face::thin},
                     TypefaceCase{"light", []
                                  { return juce::Font ("Roboto", "light", 12.0f); },
                                  Face::light},
                     TypefaceCase{"LIGHT", []
                                  { return juce::Font ("Roboto", "LIGHT", 12.0f); },
                                  Face::light},
                     TypefaceCase{"Bold", []
                                  { return juce::Font ("Roboto", "Bold", 12.0f); },
                                  Face::bold},
                     TypefaceCase{"Medium", []
                                  { return juce::Font ("Roboto", "Medium", 12.0f); },
                                  Face::medium},
                     TypefaceCase{"Regular", []
                                  { return juce::Font ("Roboto", "Regular", 12.0f); },
                                  Face::medium},
                     TypefaceCase{"Italic", []
                                  { return juce::Font ("Roboto", "Italic", 12.0f); },
                                  Face::medium},
                     TypefaceCase{"bold through its flags", []
                                  { return juce::Font ("Roboto", 12.0f, juce::Font::bold); },
                                  Face::bold},
                     TypefaceCase{"light made bold", []
                                  { return juce::Font ("Roboto", "Light", 12.0f).boldened(); },
                                  Face::bold},
                     TypefaceCase{"default sans-serif, Light", []
                                  { return juce::Font (juce::Font::getDefaultSansSerifFontName(), "Light", 12.0f); },
                                  Face::light},
                     TypefaceCase{"default font", []
                                  { return juce::Font (12.0f); },
                                  Face::medium},
                     TypefaceCase{"another family", []
                                  { return juce::Font ("DejaVu Serif", "Book", 12.0f); },
                                  Face::system}));

TEST_F (LookFixture, SharedStylesDrawInTheEmbeddedFaces)
{
    // What a component gets when it draws a shared style through JUCE's font lookup.
    EXPECT_EQ (sonorell::TextStyles::light14Light.getFont().getTypefacePtr(), look().getLightTypeface());
    EXPECT_EQ (sonorell::TextStyles::medium14Bright.getFont().getTypefacePtr(), look().getMediumTypeface());
    EXPECT_EQ (sonorell::TextStyles::thin19Dimmed.getFont().getTypefacePtr(), look().getThinTypeface());
}

TEST (InterfaceConstants, MinusInfinityIsAHyphenAndTheInfinitySign)
{
    const auto text = sonorell::minusInfinityText();
    ASSERT_EQ (text.length(), 2);
    EXPECT_EQ (text[0], (juce::juce_wchar)'-'); // U+002D, not the minus sign U+2212
    EXPECT_EQ (text[1], (juce::juce_wchar)0x221e);
}

TEST (InterfaceConstants, StylesDifferingInColourOnlyGiveEqualFonts)
{
    using namespace sonorell::TextStyles;
    EXPECT_EQ (light14Light.getFont(), light14Bright.getFont());
    EXPECT_EQ (light13Dimmed.getFont(), light13Bright.getFont());
    EXPECT_NE (light14Light.getFont(), medium14Bright.getFont());
    EXPECT_NE (light14Light.getFont(), light13Bright.getFont());
}
} // namespace
