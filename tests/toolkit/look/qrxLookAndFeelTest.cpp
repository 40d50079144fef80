#include "toolkit/look/qrxLookAndFeel.h"

#include "toolkit/support/Drawing.h"

#include <gtest/gtest.h>

namespace
{
using namespace toolkit_test;

/** One look-and-feel for the whole program: building it costs the font and image decoding. */
class QrxLookAndFeelTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        lookAndFeel = std::make_unique<quorix::qrxLookAndFeel>();
    }

    static void TearDownTestSuite()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeel.reset();
        juce.reset();
    }

    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    /** The embedded face of a style, as the look-and-feel answers for "Roboto". */
    static juce::Typeface::Ptr embedded (const char* style)
    {
        return lookAndFeel->getTypefaceForFont (juce::Font ("Roboto", style, 12.0f));
    }

    static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
    static inline std::unique_ptr<quorix::qrxLookAndFeel> lookAndFeel;
};

TEST_F (QrxLookAndFeelTest, FiveDistinctEmbeddedRobotoFaces)
{
    std::set<juce::Typeface*> faces;
    for (const auto* style : {"Thin", "Light", "Regular", "Medium", "Bold"})
    {
        const auto face = embedded (style);
        ASSERT_NE (face, nullptr) << style;
        EXPECT_EQ (face->getName(), "Roboto") << style;
        EXPECT_EQ (face, embedded (style)) << style; // the same face every time
        faces.insert (face.get());
    }
    EXPECT_EQ (faces.size(), 5u);

    // Drawn from memory, the faces differ in weight: a bold "W" covers more pixels than a thin one.
    const auto inkOf = [] (const char* style)
    {
        const auto image = drawImage (60, 60, [&] (juce::Graphics& g)
                                      {
            g.setColour (juce::Colours::black);
            g.setFont (juce::Font (embedded (style)).withHeight (48.0f));
            g.drawText ("W", 0, 0, 60, 60, juce::Justification::centred, false); });
        int ink = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 60; ++x)
                ink += image.getPixelAt (x, y).getAlpha();
        return ink;
    };
    EXPECT_LT (inkOf ("Thin"), inkOf ("Regular"));
    EXPECT_LT (inkOf ("Regular"), inkOf ("Bold"));
}

struct TypefaceCase
{
    const char* family;
    const char* style;
    const char* expectedEmbeddedStyle; // null: not one of the embedded faces
};

class TypefaceForFontTest : public QrxLookAndFeelTest, public testing::WithParamInterface<TypefaceCase>
{
};

TEST_P (TypefaceForFontTest, ChoosesTheEmbeddedFaceByStyle)
{
    const auto c = GetParam();
    const auto face = lookAndFeel->getTypefaceForFont (juce::Font (c.family, c.style, 14.0f));
    ASSERT_NE (face, nullptr);

    if (c.expectedEmbeddedStyle != nullptr)
    {
        EXPECT_EQ (face, embedded (c.expectedEmbeddedStyle));
        return;
    }
    for (const auto* style : {"Thin", "Light", "Regular", "Medium", "Bold"})
        EXPECT_NE (face, embedded (style)) << style;
}

INSTANTIATE_TEST_SUITE_P (
    Fonts, TypefaceForFontTest,
    testing::Values (TypefaceCase{"Roboto", "Thin", "Thin"}, TypefaceCase{"Roboto", "light", "Light"},
                     TypefaceCase{"Roboto", "BOLD", "Bold"}, TypefaceCase{"Roboto", "Medium", "Medium"},
                     TypefaceCase{"Roboto", "Regular", "Regular"}, TypefaceCase{"Roboto", "Italic", "Regular"},
                     TypefaceCase{"<Sans-Serif>", "Light", "Light"},
                     TypefaceCase{"roboto", "Light", nullptr}, // the family name is compared exactly
                     TypefaceCase{"DejaVu Serif", "Bold", nullptr}));

TEST_F (QrxLookAndFeelTest, ConstructorColours)
{
    struct ColourCase
    {
        int id;
        juce::uint32 argb;
    };
    const ColourCase cases[] = {
        {quorix::qrxLookAndFeel::pageBackgroundColourId, 0xff363636},
        {juce::ComboBox::backgroundColourId, 0xff363636},
        {juce::Label::backgroundColourId, 0x00000000},
        {juce::Label::backgroundWhenEditingColourId, 0x00000000},
        {juce::Label::textColourId, 0xffa5d2ff},
        {juce::Label::outlineColourId, 0x00ffffff},
        {juce::Label::outlineWhenEditingColourId, 0x00ffffff},
        {juce::Label::textWhenEditingColourId, 0xffa5d2ff},
        {juce::PopupMenu::backgroundColourId, 0x00000000},
        {juce::TextEditor::backgroundColourId, 0x00000000},
        {juce::TextEditor::outlineColourId, 0x00ffffff},
        {juce::TextEditor::focusedOutlineColourId, 0x00ffffff},
    };
    for (const auto& c : cases)
        EXPECT_EQ (lookAndFeel->findColour (c.id).getARGB(), c.argb) << std::hex << c.id;
}

TEST_F (QrxLookAndFeelTest, ComboBoxLabelSitsLeftOfTheArrowAndLetsClicksThrough)
{
    juce::ComboBox box;
    box.setLookAndFeel (lookAndFeel.get());
    box.setBounds (0, 0, 100, 20);

    juce::Label* label = nullptr;
    for (auto* child : box.getChildren())
        if (auto* asLabel = dynamic_cast<juce::Label*> (child))
            label = asLabel;
    ASSERT_NE (label, nullptr);

    // Arrow width: (20 - 1) * 0.8 truncated = 15.
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 1, 85, 19));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 16.0f);
    EXPECT_EQ (label->getBorderSize(), juce::BorderSize<int> (0));
    EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xffa5d2ff));
    EXPECT_TRUE (label->getText().isEmpty());

    // A click anywhere on the label reaches the box.
    box.setVisible (true);
    for (const auto& point : {juce::Point<int> (5, 10), juce::Point<int> (80, 18), juce::Point<int> (95, 10)})
        EXPECT_EQ (box.getComponentAt (point), &box) << point.toString();

    box.setLookAndFeel (nullptr);
}

TEST_F (QrxLookAndFeelTest, DialogIconsDecodeAtDoubleResolution)
{
    struct IconCase
    {
        int kind, width, height;
    };
    for (const auto& c : {IconCase{0, 48, 48}, IconCase{1, 56, 48}, IconCase{2, 48, 48},
                          IconCase{4, 220, 96}})
    {
        const auto icon = lookAndFeel->getDialogIconForKind (c.kind);
        ASSERT_TRUE (icon.isValid()) << c.kind;
        EXPECT_EQ (icon.getWidth(), c.width) << c.kind;
        EXPECT_EQ (icon.getHeight(), c.height) << c.kind;
        EXPECT_TRUE (icon.hasAlphaChannel()) << c.kind;
        EXPECT_EQ (icon.getPixelAt (0, 0).getAlpha(), 0) << c.kind; // transparent corners
    }
    for (const auto kind : {3, 5, -1})
        EXPECT_FALSE (lookAndFeel->getDialogIconForKind (kind).isValid()) << kind;
}

TEST_F (QrxLookAndFeelTest, VersionLineNamesVersionCommitArchitectureAndDate)
{
    const auto text = quorix::qrxLookAndFeel::createVersionText (lookAndFeel->getMediumFont()).getText();
    const auto expectedFirstLine = juce::String ("Version: ") + SONORELL_EXPECTED_VERSION + " (" + SONORELL_EXPECTED_COMMIT + ") - x64";

    const auto lines = juce::StringArray::fromLines (text);
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], expectedFirstLine);

    const auto date = lines[1].fromFirstOccurrenceOf ("Date: ", false, false);
    EXPECT_TRUE (lines[1].startsWith ("Date: "));
    EXPECT_EQ (date, juce::Time::getCompilationDate().formatted ("%d-%m-%Y"));
    ASSERT_EQ (date.length(), 10); // dd-mm-yyyy
    EXPECT_EQ (date.substring (2, 3), "-");
    EXPECT_EQ (date.substring (5, 6), "-");
    EXPECT_TRUE (date.removeCharacters ("-").containsOnly ("0123456789"));
}

TEST_F (QrxLookAndFeelTest, VersionLayoutUsesTheEmbeddedMediumFaceUnderJucesOwnDefault)
{
    // Built while JUCE's own look-and-feel is the default, so name lookups would not find Roboto.
    ASSERT_EQ (dynamic_cast<quorix::qrxLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
    quorix::qrxLookAndFeel fresh;

    const auto medium = fresh.getTypefaceForFont (juce::Font ("Roboto", "Medium", 11.0f));
    const auto& layout = fresh.getVersionLayout();
    ASSERT_EQ (layout.getNumLines(), 2);

    int numRuns = 0;
    for (const auto& line : layout)
        for (const auto* run : line.runs)
        {
            EXPECT_EQ (run->font.getTypefacePtr(), medium);
            EXPECT_FLOAT_EQ (run->font.getHeight(), 11.0f);
            EXPECT_EQ (run->colour, juce::Colour (0xff9c9c9c));
            ++numRuns;
        }
    EXPECT_GE (numRuns, 2);
}

TEST_F (QrxLookAndFeelTest, ButtonBackgroundIgnoresTheButtonColour)
{
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    const auto render = [] (juce::Colour colour)
    {
        juce::TextButton button;
        button.setColour (juce::TextButton::buttonColourId, colour);
        button.setBounds (0, 0, 60, 24);
        return button.createComponentSnapshot (button.getLocalBounds());
    };
    const auto red = render (juce::Colours::red);
    const auto green = render (juce::Colours::green);

    ASSERT_EQ (red.getBounds(), green.getBounds());
    for (int y = 0; y < red.getHeight(); ++y)
        for (int x = 0; x < red.getWidth(); ++x)
            ASSERT_EQ (red.getPixelAt (x, y), green.getPixelAt (x, y)) << x << ", " << y;

    // The control outline is drawn, nothing is filled.
    EXPECT_TRUE (near (red.getPixelAt (0, 12), juce::Colour (0xff666666), 2));
    EXPECT_TRUE (isBlank (red, {6, 8, 48, 14}));
}

TEST_F (QrxLookAndFeelTest, FindQrxLookAndFeel)
{
    EXPECT_EQ (quorix::findQrxLookAndFeel (nullptr), nullptr); // JUCE's own default

    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
    EXPECT_EQ (quorix::findQrxLookAndFeel (nullptr), lookAndFeel.get());
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    juce::LookAndFeel_V4 foreign;
    juce::Component parent, child;
    parent.addChildComponent (child);
    child.setLookAndFeel (&foreign);
    EXPECT_EQ (quorix::findQrxLookAndFeel (&child), nullptr);

    child.setLookAndFeel (nullptr);
    parent.setLookAndFeel (lookAndFeel.get());
    EXPECT_EQ (quorix::findQrxLookAndFeel (&child), lookAndFeel.get());
    parent.setLookAndFeel (nullptr);
}

TEST_F (QrxLookAndFeelTest, BrandBackgroundPlacesFrameLogoRightsAndVersion)
{
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());
    quorix::qrxLookAndFeel brandLook;
    const auto png = makePng (40, 20, juce::Colours::lime);
    brandLook.setImageFrameSet (quorix::createImageFrameSet (png.getData(), (int)png.getSize(), 1));

    quorix::BrandBackgroundComponent brand ({});
    brand.setSize (300, 200);
    const auto draw = [&] (bool showVersion)
    {
        return drawImage (300, 200, [&] (juce::Graphics& g)
                          { brandLook.drawBrandBackground (g, brand, showVersion); });
    };
    const auto withVersion = draw (true);
    const auto withoutVersion = draw (false);

    // W = 240, H = 160. Frame 0 at half size (20 x 10) at the top right: (250, 20).
    EXPECT_EQ (withVersion.getPixelAt (260, 25), juce::Colours::lime);
    EXPECT_TRUE (isBlank (withVersion, {250, 31, 20, 10}));

    // Logo: 101 x 41 box at (169, 180 - 41 - 14); its orange bubbles lie only inside it.
    const juce::Rectangle<int> logoBox (169, 125, 101, 41);
    int orangeInside = 0, orangeOutside = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            if (near (withVersion.getPixelAt (x, y), juce::Colour (0xffffa500), 8))
                ++(logoBox.contains (x, y) ? orangeInside : orangeOutside);
    EXPECT_GT (orangeInside, 20);
    EXPECT_EQ (orangeOutside, 0);

    // Rights line ends 20 pixels above the bottom, at the left.
    EXPECT_FALSE (isBlank (withVersion, {30, 140, 120, 40}));
    EXPECT_TRUE (isBlank (withVersion, {0, 181, 300, 19}));

    // The version line appears at (30, 75) only when asked for.
    EXPECT_FALSE (isBlank (withVersion, {30, 75, 240, 25}));
    EXPECT_TRUE (isBlank (withoutVersion, {30, 75, 240, 25}));
}
} // namespace
