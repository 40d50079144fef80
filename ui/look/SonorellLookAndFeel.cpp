#include "ui/look/SonorellLookAndFeel.h"

#include "toolkit/components/ComponentOwnedObjectDeleteHelper.h"
#include "toolkit/look/FallbackFontSwitch.h"
#include "toolkit/look/FallbackFonts.h"
#include "toolkit/look/FallbackText.h"
#include "toolkit/look/PanelDrawing.h"
#include "ui/InterfaceConstants.h"
#include "ui/dialogs/Dialog.h"
#include "ui/look/FileBrowserLook.h"
#include "ui/look/HackyFeel.h"

#include <SonorellBinaryData.h>
#include <ToolkitBinaryData.h>

#include <cmath>

namespace sonorell
{
namespace
{
    constexpr float artworkScale = 0.5f; // all artwork is drawn at double density
    constexpr int numButtonFrames = 3;
    constexpr int numTextFieldFrames = 3;
    constexpr float cornerSize = 3.0f;
    constexpr juce::uint32 transparent = 0x00000000;
    constexpr int popupItemInset = 4;
    constexpr float tooltipFontHeight = 13.0f;
    constexpr float tooltipMaxWidth = 400.0f;
    constexpr float unlimitedHeight = 10000000.0f;

    juce::Image loadPiece (const char* data, int size)
    {
        return SonorellLookAndFeel::loadScaledPngImage (size, data, 1.0f);
    }

    juce::Array<juce::Image> loadThree (const char* left, int leftSize, const char* middle, int middleSize,
                                        const char* right, int rightSize)
    {
        return {loadPiece (left, leftSize), loadPiece (middle, middleSize), loadPiece (right, rightSize)};
    }

    void addFrameSets (juce::OwnedArray<quorix::ImageFrameSet>& sets, std::initializer_list<std::pair<const char*, int>> strips,
                       int numFrames)
    {
        for (const auto& [data, size] : strips)
            sets.add (quorix::createImageFrameSet (data, size, numFrames).release());
    }

    juce::Typeface::Ptr createTypeface (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, (size_t)size);
    }

    /** The smallest integer size containing half the image's pixel size; 0 x 0 when null. */
    juce::Rectangle<int> halfSizeBounds (const juce::Image& image)
    {
        if (!image.isValid())
            return {};
        return juce::Rectangle<float> ((float)image.getWidth(), (float)image.getHeight())
            .transformedBy (juce::AffineTransform::scale (artworkScale))
            .getSmallestIntegerContainer();
    }

    juce::Colour darkenedIfDisabled (juce::Colour colour, bool enabled)
    {
        return enabled ? colour : colour.darker (0.4f);
    }

    juce::Colour textColour (const quorix::TextStyle& style)
    {
        return style.getColour();
    }
} // namespace

juce::Image SonorellLookAndFeel::loadScaledPngImage (int size, const void* data, float scale)
{
    if (data == nullptr || size <= 0)
        return {};

    // The toolkit's decoder reports bad data as a null image; JUCE's own crashes on it here.
    auto image = quorix::loadPngFromMemory (data, (size_t)size);
    if (!image.isValid() || scale == 1.0f)
        return image;

    return image.rescaled (juce::jmax (1, (int)((float)image.getWidth() * scale)),
                           juce::jmax (1, (int)((float)image.getHeight() * scale)),
                           juce::Graphics::highResamplingQuality);
}

SonorellLookAndFeel::SonorellLookAndFeel()
{
    using namespace ToolkitBinaryData;
    informationIcon = loadPiece (information_png, information_pngSize);
    warningIcon = loadPiece (warning_png, warning_pngSize);
    errorIcon = loadPiece (error_png, error_pngSize);
    inputIcon = loadPiece (key_png, key_pngSize);

    const juce::Colour lightText (SharedColours::lightTextColour);
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (SharedColours::windowBackground));
    setColour (juce::Label::textColourId, lightText);
    setColour (juce::Label::textWhenEditingColourId, lightText);
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (transparent));
    setColour (juce::ListBox::backgroundColourId, juce::Colour (transparent));
    setColour (juce::ListBox::textColourId, juce::Colour (SharedColours::brightTextColour));
    setColour (juce::AlertWindow::textColourId, lightText);
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (SharedColours::contentBackground));
    setColour (juce::TextEditor::textColourId, lightText);
    setColour (juce::TextEditor::highlightedTextColourId, lightText);
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (SharedColours::windowBackground));
    setColour (juce::TextEditor::outlineColourId, juce::Colour (SharedColours::dimmedTextColour));
    setColour (juce::TextEditor::highlightColourId, lightText.darker (0.4f));
    setColour (juce::CaretComponent::caretColourId, juce::Colour (SharedColours::dimmedTextColour));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (SharedColours::windowBackground));
    setColour (juce::FileBrowserComponent::filenameBoxTextColourId, juce::Colours::white);

    using namespace SonorellBinaryData;
    comboBoxImages = loadThree (comboBoxLeft_png, comboBoxLeft_pngSize, comboBoxMiddle_png, comboBoxMiddle_pngSize,
                                comboBoxRight_png, comboBoxRight_pngSize);
    popupBottomImages = loadThree (popupBottomLeft_png, popupBottomLeft_pngSize, popupBottomMiddle_png,
                                   popupBottomMiddle_pngSize, popupBottomRight_png, popupBottomRight_pngSize);
    popupSideImages = loadThree (popupSideLeft_png, popupSideLeft_pngSize, popupSideMiddle_png,
                                 popupSideMiddle_pngSize, popupSideRight_png, popupSideRight_pngSize);
    tableHeaderImages = loadThree (tableHeaderLeft_png, tableHeaderLeft_pngSize, tableHeaderMiddle_png,
                                   tableHeaderMiddle_pngSize, tableHeaderRight_png, tableHeaderRight_pngSize);
    tableFooterImages = loadThree (tableFooterLeft_png, tableFooterLeft_pngSize, tableFooterMiddle_png,
                                   tableFooterMiddle_pngSize, tableFooterRight_png, tableFooterRight_pngSize);
    checkBoxImage = loadPiece (checkBox_png, checkBox_pngSize);

    addFrameSets (buttonFrameSets,
                  {{buttonLeft_png, buttonLeft_pngSize}, {buttonMiddle_png, buttonMiddle_pngSize}, {buttonRight_png, buttonRight_pngSize}},
                  numButtonFrames);
    addFrameSets (textFieldFrameSets,
                  {{textFieldLeft_png, textFieldLeft_pngSize}, {textFieldMiddle_png, textFieldMiddle_pngSize}, {textFieldRight_png, textFieldRight_pngSize}},
                  numTextFieldFrames);

    // The toolkit embeds the Roboto family once; the product's faces are made from the same bytes.
    productFaces.thin = createTypeface (RobotoThin_ttf, RobotoThin_ttfSize);
    productFaces.light = createTypeface (RobotoLight_ttf, RobotoLight_ttfSize);
    productFaces.medium = createTypeface (RobotoMedium_ttf, RobotoMedium_ttfSize);
    productFaces.regular = productFaces.medium;
    productFaces.bold = createTypeface (RobotoBold_ttf, RobotoBold_ttfSize);

    // Names the fonts for what Roboto lacks (Japanese file names, say) now, so that no
    // paint waits for fontconfig.
    quorix::FallbackFonts::getInstance();
}

SonorellLookAndFeel::~SonorellLookAndFeel() = default;

SonorellLookAndFeel* findSonorellLookAndFeel (juce::Component* component)
{
    auto& lookAndFeel = component != nullptr ? component->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    return dynamic_cast<SonorellLookAndFeel*> (&lookAndFeel);
}

//==============================================================================
juce::Typeface::Ptr SonorellLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    return chooseRobotoTypeface (font, productFaces);
}

//==============================================================================
juce::Array<juce::Image> SonorellLookAndFeel::getFrames (const juce::OwnedArray<quorix::ImageFrameSet>& sets,
                                                         int frameIndex)
{
    juce::Array<juce::Image> frames;
    for (int i = 0; i < 3; ++i)
    {
        const auto* set = sets[i];
        frames.add (set != nullptr ? set->getFrame (frameIndex) : juce::Image());
    }
    return frames;
}

void SonorellLookAndFeel::drawThreePartImage (juce::Graphics& g, juce::Image left, juce::Image middle,
                                              juce::Image right, float scale, juce::Colour overlay,
                                              juce::Rectangle<float> area)
{
    quorix::drawThreePartImage (g, left, middle, right, scale, overlay, area);
}

juce::Rectangle<int> SonorellLookAndFeel::getDefaultComboBoxBounds()
{
    return getCustomImageBounds().getSmallestIntegerContainer();
}

juce::Rectangle<float> SonorellLookAndFeel::getCustomImageBounds()
{
    float width = 0.0f;
    for (const auto& piece : comboBoxImages)
        width += (float)piece.getWidth();

    const auto stateHeight = (float)(comboBoxImages[0].getHeight() / 3);
    return {0.0f, 0.0f, width * artworkScale, stateHeight * artworkScale};
}

void SonorellLookAndFeel::drawComboBoxMenuBackground (juce::Graphics& g, int width, int height, juce::ComboBox& box)
{
    drawComboBoxPopup (g, width, height, box);
}

void SonorellLookAndFeel::drawComboBoxPopup (juce::Graphics& g, int width, int height, juce::ComboBox& box)
{
    g.setColour (juce::Colour (SharedColours::windowBackground));
    g.fillRoundedRectangle (1.0f, 1.0f, (float)juce::jmax (0, width - 2), (float)juce::jmax (0, height - 2), cornerSize);

    drawComboBox (g, box.getWidth(), box.getHeight(), true, 0, 0, 0, 0, box);

    const auto rest = (float)juce::jmax (0, height - box.getHeight());
    const auto bottom = juce::jmin (rest, (float)popupBottomImages[0].getHeight() * artworkScale);
    drawThreePartImage (g, popupBottomImages[0], popupBottomImages[1], popupBottomImages[2], artworkScale,
                        juce::Colour (transparent), {0.0f, (float)height - bottom, (float)width, bottom});
    drawThreePartImage (g, popupSideImages[0], popupSideImages[1], popupSideImages[2], artworkScale,
                        juce::Colour (transparent), {0.0f, (float)box.getHeight(), (float)width, rest - bottom});
}

int SonorellLookAndFeel::getButtonHeight (juce::Button&)
{
    const auto* first = buttonFrameSets[0];
    return first != nullptr ? (int)(first->getBounds().getHeight() * artworkScale) : 0;
}

void SonorellLookAndFeel::drawTableHeaderStrip (juce::Graphics& g, int x, int y, int width, int height)
{
    drawThreePartImage (g, tableHeaderImages[0], tableHeaderImages[1], tableHeaderImages[2], artworkScale,
                        juce::Colour (transparent), juce::Rectangle<int> (x, y, width, height).toFloat());
}

void SonorellLookAndFeel::drawTableFooterStrip (juce::Graphics& g, int x, int y, int width, int height)
{
    drawThreePartImage (g, tableFooterImages[0], tableFooterImages[1], tableFooterImages[2], artworkScale,
                        juce::Colour (transparent), juce::Rectangle<int> (x, y, width, height).toFloat());
}

void SonorellLookAndFeel::drawTableBodyBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (juce::Colour (SharedColours::darkTrack));
    g.fillRect (width - 14, 0, 13, height);

    if (height <= 0)
        return;

    g.setColour (juce::Colour (SharedColours::dimmedTextColour));
    for (const auto x : {0, width - 1, width - 14})
        g.drawVerticalLine (x, 0.0f, (float)height);
}

void SonorellLookAndFeel::drawTableRowBackground (juce::Graphics& g, int width, int height, int rowIndex, bool selected)
{
    const auto odd = (rowIndex % 2) != 0;
    g.setColour (juce::Colour (odd && !selected ? SharedColours::darkTrack : SharedColours::rowBackground));
    g.fillRect (1, 0, width, height);
}

juce::Path SonorellLookAndFeel::getPanelPath (juce::Rectangle<float> area)
{
    juce::Path path;
    path.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), 6.0f, 6.0f, true, true,
                              true, true);
    return path;
}

void SonorellLookAndFeel::fillPanel (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto path = getPanelPath (area.toFloat());
    if (g.getClipBounds().isEmpty() || path.isEmpty())
        return;

    const juce::Colour panel (SharedColours::panel);
    g.setGradientFill (juce::ColourGradient (panel, 0.0f, 0.0f, panel, 0.0f, (float)area.getHeight(), false));
    g.fillPath (path);
}

void SonorellLookAndFeel::drawPanelEdge (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto path = getPanelPath ({(float)area.getX() + 0.5f, (float)area.getY() + 0.5f,
                                     (float)juce::jmax (0, area.getWidth() - 1),
                                     (float)juce::jmax (0, area.getHeight() - 1)});
    const juce::Colour panel (SharedColours::panel);
    g.setGradientFill (juce::ColourGradient (panel.withBrightness (0.5f), 0.0f, 0.0f, panel.withBrightness (0.1f),
                                             0.0f, (float)area.getHeight(), false));
    g.strokePath (path, juce::PathStrokeType (0.5f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

void SonorellLookAndFeel::addImageNoise (juce::Image& image)
{
    if (!image.isValid())
        return;

    constexpr float step = 0.01953125f; // 5 / 256: just enough to break up banding
    juce::Random random (0x5e0e11);     // fixed seed: the same image always gets the same noise
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto colour = pixels.getPixelColour (x, y);
            const auto factor = random.nextBool() ? 1.0f + step : 1.0f - step;
            pixels.setPixelColour (x, y,
                                   juce::Colour::fromHSV (colour.getHue(),
                                                          juce::jlimit (0.0f, 1.0f, colour.getSaturation() * factor),
                                                          juce::jlimit (0.0f, 1.0f, colour.getBrightness() * factor),
                                                          colour.getFloatAlpha()));
        }
}

void SonorellLookAndFeel::drawDialogBackground (juce::Graphics& g, juce::Component& dialog)
{
    const juce::Rectangle<int> area (0, 0, dialog.getWidth() - 3, dialog.getHeight() - 3);
    fillPanel (g, area);
    drawPanelEdge (g, area);
}

juce::Image SonorellLookAndFeel::getDialogIcon (Dialog& dialog)
{
    switch (dialog.getKind())
    {
        case 0:
            return informationIcon;
        case 1:
            return warningIcon;
        case 2:
            return errorIcon;
        case 4:
            return inputIcon;
        default:
            return {};
    }
}

juce::Rectangle<int> SonorellLookAndFeel::getDialogIconBounds (Dialog& dialog)
{
    const auto icon = getDialogIcon (dialog);
    return halfSizeBounds (icon).withPosition (10, 5);
}

juce::Rectangle<int> SonorellLookAndFeel::getDialogTextArea (Dialog& dialog)
{
    const auto iconWidth = (float)getDialogIcon (dialog).getWidth();
    const auto x = (int)(iconWidth * artworkScale + 5.0f) + 20;
    const auto width = juce::jmax (0, juce::jmax (0, dialog.getWidth() - 40) - x + 20);
    return {x, 10, width, juce::jmax (0, dialog.getHeight() - 20)};
}

namespace
{
    /** Where drawDialogTitle puts the icon and the title for a dialog of width x height. */
    struct DialogTitlePlacement
    {
        juce::TextLayout layout;
        int iconTop = 10;
        juce::Rectangle<float> textArea;
    };

    DialogTitlePlacement placeDialogTitle (Dialog& dialog, const juce::Image& icon, int width, int height)
    {
        const auto availableWidth = juce::jmax (0, width - 40);
        const auto availableHeight = juce::jmax (0, height - 20);

        const auto iconSize = halfSizeBounds (icon);
        const auto iconWidth = iconSize.getWidth();
        const auto iconHeight = iconSize.getHeight();

        DialogTitlePlacement placement;
        placement.layout.createLayout (dialog.getTitleText(), (float)juce::jmax (0, availableWidth - iconWidth - 10),
                                       unlimitedHeight);
        const auto textHeight = placement.layout.getHeight();

        // Rounded half to even, so that the icon and the text centre on the same pixel row.
        const auto d = (int)std::nearbyint (std::abs ((float)iconHeight * 0.5f - textHeight * 0.5f));

        int textTop = 10, shownHeight = 0;
        if (textHeight > (float)iconHeight)
        {
            placement.iconTop = 10 + d;
            shownHeight = juce::jmin (availableHeight, (int)textHeight);
        }
        else
        {
            textTop = d + 10;
            shownHeight = juce::jmin (juce::jmax (0, availableHeight - d), (int)textHeight);
        }

        placement.textArea = {(float)(iconWidth + 20), (float)textTop, (float)juce::jmax (0, availableWidth - iconWidth),
                              (float)shownHeight};
        return placement;
    }
} // namespace

juce::Rectangle<float> SonorellLookAndFeel::getDialogTitleArea (Dialog& dialog, int width, int height)
{
    return placeDialogTitle (dialog, getDialogIcon (dialog), width, height).textArea;
}

juce::Rectangle<float> SonorellLookAndFeel::drawDialogTitle (juce::Graphics& g, Dialog& dialog)
{
    const auto icon = getDialogIcon (dialog);
    const auto placement = placeDialogTitle (dialog, icon, dialog.getWidth(), dialog.getHeight());

    if (icon.isValid() && !g.getClipBounds().isEmpty())
        g.drawImageTransformed (icon,
                                juce::AffineTransform::scale (artworkScale).translated (20.0f, (float)placement.iconTop));

    placement.layout.draw (g, placement.textArea);
    return placement.textArea;
}

juce::Font SonorellLookAndFeel::getDialogHeadlineFont()
{
    return TextStyles::light18Bright.getFont();
}

juce::Font SonorellLookAndFeel::getDialogTextFont()
{
    return TextStyles::light15Bright.getFont();
}

void SonorellLookAndFeel::drawIncrementValueEditorBackground (juce::Graphics& g, int width, int height, bool highlighted)
{
    const auto frames = getFrames (textFieldFrameSets, 0);
    drawThreePartImage (g, frames[0], frames[1], frames[2], artworkScale,
                        juce::Colour (highlighted ? SharedColours::highlightVeil : transparent),
                        {0.0f, 0.0f, (float)width, (float)height});
}

//==============================================================================
void SonorellLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool highlighted, bool)
{
    const auto frameIndex = button.getState() == juce::Button::buttonDown || button.getToggleState() ? 1 : 0;
    const auto frames = getFrames (buttonFrameSets, frameIndex);
    const auto height = (int)juce::jmin ((float)button.getHeight(), (float)frames[0].getHeight() * artworkScale);
    const auto y = (button.getHeight() - height) / 2;
    const auto focused = juce::Component::getCurrentlyFocusedComponent() == &button;

    drawThreePartImage (g, frames[0], frames[1], frames[2], artworkScale,
                        juce::Colour (highlighted || focused ? SharedColours::highlightVeil : transparent),
                        juce::Rectangle<int> (0, y, button.getWidth(), height).toFloat());
}

juce::Font SonorellLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return TextStyles::light14Light.getFont();
}

int SonorellLookAndFeel::getTextButtonWidthToFitText (juce::TextButton& button, int buttonHeight)
{
    const auto textWidth = (int)std::ceil (getTextButtonFont (button, buttonHeight).getStringWidthFloat (button.getButtonText()));
    const auto* first = buttonFrameSets[0];
    // Room for both end pieces, each as wide as the (half-size) left piece.
    const auto endWidth = first != nullptr ? (int)(first->getBounds().getWidth() * artworkScale) : 0;
    return textWidth + 2 * endWidth;
}

void SonorellLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    juce::AttributedString text;
    text.setJustification (juce::Justification::centred);
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (button.getButtonText(), getTextButtonFont (button, button.getHeight()),
                 juce::Colour (button.isEnabled() ? SharedColours::lightTextColour : SharedColours::dimmedTextColour));
    text.draw (g, button.getLocalBounds().toFloat());
}

void SonorellLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    if (dynamic_cast<juce::FileBrowserComponent*> (editor.getParentComponent()) != nullptr)
        g.fillAll (findColour (juce::AlertWindow::backgroundColourId));

    drawIncrementValueEditorBackground (g, width, height, editor.isMouseOver (false) && editor.isEnabled());
}

void SonorellLookAndFeel::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) {}

//==============================================================================
juce::AttributedString SonorellLookAndFeel::createFileChooserHeaderText (const juce::String& title, const juce::String&)
{
    juce::AttributedString text;
    text.setJustification (juce::Justification::centred);
    text.append (title, TextStyles::medium14Bright.getFont(), textColour (TextStyles::medium14Bright));
    return text;
}

void SonorellLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File&,
                                              const juce::String& filename, juce::Image*,
                                              const juce::String& fileSizeDescription,
                                              const juce::String& fileTimeDescription, bool isDirectory,
                                              bool isItemSelected, int, juce::DirectoryContentsDisplayComponent&)
{
    if (isItemSelected)
    {
        g.setColour (juce::Colour (SharedColours::windowBackground));
        g.fillRect (0, 0, width, height);
    }

    const auto& style = isDirectory ? TextStyles::medium13Bright : TextStyles::light13Bright;
    const auto font = style.getFont();
    auto& texts = isDirectory ? directoryRowTexts : fileRowTexts;

    // A text wider than its room is drawn cut with an ellipsis, laid out in a cache of its
    // own: the whole line of the same text stays laid out for the rows where it fits.
    const auto lineFor = [&] (const juce::String& text, int room) -> const quorix::FallbackText&
    {
        const auto& whole = texts.get (text, font);
        return whole.getWidth() <= (float)room ? whole : cutTexts.get (text, font, (float)room);
    };

    constexpr int inset = 4;
    int x = inset;
    int w = juce::jmax (0, width - 2 * inset);
    const int h = juce::jmax (0, height - 2 * inset);
    // The first line's baseline, as a text laid out from the top of the row's inner area.
    const auto baseline = (float)inset + font.getAscent();

    if (const auto* image = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
    {
        const auto side = juce::jmin (w, h);
        image->drawWithin (g, juce::Rectangle<int> (inset, inset, side, h).toFloat(),
                           juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        const auto used = side + juce::jmin (w - side, inset);
        x += used;
        w -= used;
    }

    g.setColour (textColour (style));

    const auto drawColumn = [&] (const juce::String& text)
    {
        const auto& line = lineFor (text, w);
        const auto d = juce::jmin (w, (int)std::ceil (line.getWidth()) + 1);
        line.draw (g, (float)(x + w - d), baseline);
        w -= d;
        w -= juce::jmin (w, 15);
    };

    drawColumn (fileTimeDescription);
    if (!isDirectory)
        drawColumn (fileSizeDescription);

    // The name is measured as it is drawn (characters Roboto lacks in their system font),
    // each blank as the wider "_".
    static const juce::String blank (" "), underscore ("_");
    float numBlanks = 0.0f;
    for (auto p = filename.getCharPointer(); !p.isEmpty(); ++p)
        numBlanks += *p == ' ' ? 1.0f : 0.0f;
    const auto nameWidth = std::ceil (texts.get (filename, font).getWidth() + numBlanks * (font.getStringWidthFloat (underscore) - font.getStringWidthFloat (blank)));
    lineFor (shortenFileNameForRow (filename, isDirectory, (float)w, nameWidth), w).draw (g, (float)x, baseline);
}

juce::Button* SonorellLookAndFeel::createFileBrowserGoUpButton()
{
    auto* button = new juce::DrawableButton ("up", juce::DrawableButton::ImageOnButtonBackground);

    juce::Path arrow;
    arrow.addArrow ({50.0f, 100.0f, 50.0f, 0.0f}, 40.0f, 100.0f, 50.0f);

    juce::DrawablePath image;
    image.setFill (juce::Colour (SharedColours::brightTextColour));
    image.setPath (arrow);
    button->setImages (&image);
    return button;
}

void SonorellLookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser,
                                                      juce::DirectoryContentsDisplayComponent* fileList,
                                                      juce::FilePreviewComponent* preview,
                                                      juce::ComboBox* currentPathBox, juce::TextEditor* filenameBox,
                                                      juce::Button* goUpButton)
{
    if (currentPathBox != nullptr && dynamic_cast<HackyFeel*> (&currentPathBox->getLookAndFeel()) == nullptr)
        quorix::setComponentOwnedLookAndFeel (std::make_unique<HackyFeel>(), *currentPathBox);

    // The name field shows a chosen file's name, Japanese ones included.
    if (filenameBox != nullptr)
        quorix::FallbackFontSwitch::attachTo (*filenameBox);

    auto* listComponent = fileList != nullptr ? dynamic_cast<juce::Component*> (fileList) : nullptr;
    const auto layout = computeFileBrowserLayout (browser.getWidth(), browser.getHeight(), preview != nullptr,
                                                  listComponent != nullptr);

    if (preview != nullptr)
        preview->setBounds (layout.preview);
    if (currentPathBox != nullptr)
        currentPathBox->setBounds (layout.currentPathBox);
    if (goUpButton != nullptr)
        goUpButton->setBounds (layout.goUpButton);
    if (listComponent != nullptr)
        listComponent->setBounds (layout.fileList);
    if (filenameBox != nullptr)
        filenameBox->setBounds (layout.filenameBox);
}

//==============================================================================
juce::AlertWindow* SonorellLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                           const juce::String& button1, const juce::String& button2,
                                                           const juce::String& button3,
                                                           juce::MessageBoxIconType iconType, int numButtons,
                                                           juce::Component* associatedComponent)
{
    auto* window = qrxLookAndFeel::createAlertWindow (title, message, button1, button2, button3, iconType,
                                                      numButtons, associatedComponent);
    window->setOpaque (false); // the rounded panel leaves its corners clear
    return window;
}

void SonorellLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                        const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    fillPanel (g, alert.getLocalBounds());

    auto textRect = textArea.toFloat();
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        // One icon for every kind of alert: JUCE's own windows only ever raise errors here.
        const auto iconWidth = (float)errorIcon.getWidth();
        const auto iconHeight = (float)errorIcon.getHeight();
        if (errorIcon.isValid() && !g.getClipBounds().isEmpty())
            g.drawImageAt (errorIcon, (int)(iconWidth * 0.5f), (int)(iconHeight * 0.5f));

        const auto dx = juce::jmin (textRect.getWidth(), iconWidth * 2.0f);
        const auto dy = juce::jmin (textRect.getHeight(), iconHeight * 0.25f);
        textRect = {textRect.getX() + dx, textRect.getY() + dy, textRect.getWidth() - dx, textRect.getHeight() - dy};
    }

    textLayout.draw (g, textRect);
}

int SonorellLookAndFeel::getAlertBoxWindowFlags()
{
    return juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasDropShadow | juce::ComponentPeer::windowIsSemiTransparent;
}

juce::Font SonorellLookAndFeel::getAlertWindowMessageFont()
{
    return TextStyles::light14Light.getFont();
}

//==============================================================================
void SonorellLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (juce::Colour (SharedColours::contentBackground));
    g.fillRoundedRectangle (0.0f, 0.0f, (float)width, (float)height, cornerSize);
}

void SonorellLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                             bool, bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                             const juce::String&, const juce::Drawable* icon, const juce::Colour*)
{
    int x = area.getX() + popupItemInset;
    const int y = area.getY() + popupItemInset;
    int w = juce::jmax (0, area.getWidth() - 2 * popupItemInset);
    const int h = juce::jmax (0, area.getHeight() - 2 * popupItemInset);

    const auto font = TextStyles::light14Light.getFont();
    g.setFont (font);
    const juce::Colour bright (SharedColours::brightTextColour);
    g.setColour (isHighlighted || isTicked ? bright : bright.darker (0.1f));

    if (icon != nullptr)
    {
        const auto side = juce::jmin (w, h);
        icon->drawWithin (g, juce::Rectangle<int> (x, y, side, h).toFloat(),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        const auto used = side + juce::jmin (w - side, popupItemInset);
        x += used;
        w -= used;
    }

    if (isSeparator)
    {
        if (w > x)
            g.drawHorizontalLine (area.getY() + (int)((float)h * 0.5f), (float)x, (float)w);
        return;
    }

    // An item can be a path (the file browser's path box lists the folders above its own).
    const auto& line = popupItemTexts.get (text, font);
    const juce::Rectangle<int> room (x, y, w, h);
    if (line.getWidth() <= (float)w)
    {
        line.draw (g, room, juce::Justification::centredLeft);
        return;
    }

    // Too long: cut at the room's end, without an ellipsis.
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (room);
    line.draw (g, room, juce::Justification::centredLeft);
}

void SonorellLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      const juce::String& sectionName)
{
    g.fillAll (juce::Colour (SharedColours::lightTextColour));
    g.setFont (TextStyles::light14Light.getFont().withHeight (12.0f));
    g.setColour (juce::Colours::black);
    g.drawText (sectionName, area, juce::Justification::centred, true);
}

void SonorellLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                     int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealHeight = popupBottomImages.size() >= 2 ? popupBottomImages[1].getHeight() : 0;
        return;
    }

    const auto font = TextStyles::light14Light.getFont();
    idealHeight = (int)(font.getHeight() + 8.0f);
    idealWidth = juce::jmax (standardMenuItemHeight, (int)std::ceil (popupItemTexts.get (text, font).getWidth()) + 8);
}

//==============================================================================
void SonorellLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int,
                                        int, juce::ComboBox& box)
{
    const auto stateHeight = juce::jmax (0, juce::roundToInt ((float)comboBoxImages[0].getHeight() * 0.33f));
    juce::Array<juce::Image> pieces;
    for (const auto& image : comboBoxImages)
        pieces.add (image.getClippedImage ({0, isButtonDown ? stateHeight : 0, image.getWidth(), stateHeight}));

    drawThreePartImage (g, pieces[0], pieces[1], pieces[2], artworkScale,
                        juce::Colour (box.isMouseOver (false) ? SharedColours::highlightVeil : transparent),
                        {0.0f, 0.0f, (float)width, (float)height});

    if (!box.isEnabled())
    {
        g.setColour (juce::Colour (SharedColours::highlightVeil));
        g.fillRoundedRectangle (0.0f, 0.0f, (float)width, (float)height, cornerSize);
    }
}

juce::Font SonorellLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return box.isEnabled() ? TextStyles::light14Light.getFont() : TextStyles::medium14Dimmed.getFont();
}

void SonorellLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const auto width = box.getWidth();
    const auto height = juce::jmax (0, box.getHeight() - 1);
    const auto arrowSide = juce::jmin (width, height);
    const auto x = juce::jmin (width - arrowSide, (int)((float)comboBoxImages[0].getWidth() * artworkScale));

    label.setBounds (x, 1, width - arrowSide - x, height);
    label.setFont (getComboBoxFont (box));
    label.setColour (juce::Label::textColourId, findColour (juce::Label::textColourId));
}

//==============================================================================
void SonorellLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    juce::AttributedString text;
    text.setJustification (label.getJustificationType());
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (label.getText(), label.getFont(),
                 darkenedIfDisabled (label.findColour (juce::Label::textColourId), label.isEnabled()));
    text.draw (g, label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat());
}

juce::Font SonorellLookAndFeel::getLabelFont (juce::Label& label)
{
    return label.getFont();
}

//==============================================================================
namespace
{
    juce::TextLayout layoutTooltip (const juce::String& text, juce::Colour colour, juce::Justification justification)
    {
        juce::AttributedString s;
        s.setJustification (justification);
        quorix::FallbackText::appendTo (s, text, juce::Font (tooltipFontHeight, juce::Font::bold), colour);

        juce::TextLayout layout;
        layout.createLayoutWithBalancedLineLengths (s, tooltipMaxWidth, unlimitedHeight);
        return layout;
    }
} // namespace

juce::Rectangle<int> SonorellLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                            juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltip (tipText, juce::Colours::black, juce::Justification::centred);
    const auto w = (int)(layout.getWidth() + 14.0f);
    const auto h = (int)(layout.getHeight() + 6.0f);

    const auto bounds = juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                              screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6,
                                              w, h)
                            .constrainedWithin (parentArea);
    return bounds.withSize (juce::jmax (0, bounds.getWidth() + 10), juce::jmax (0, bounds.getHeight() + 5));
}

void SonorellLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (findColour (juce::TooltipWindow::backgroundColourId));
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (0, 0, width, height, 1);

    layoutTooltip (text, findColour (juce::TooltipWindow::textColourId), juce::Justification::centredLeft)
        .draw (g, {10.0f, 5.0f, (float)juce::jmax (0, width - 20), (float)juce::jmax (0, height - 10)});
}

//==============================================================================
void SonorellLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent&,
                                                 const juce::String& columnName, int, int width, int height, bool,
                                                 bool, int)
{
    const auto titleFont = TextStyles::light16Bright.getFont();
    if (!columnName.contains (";"))
    {
        g.setColour (textColour (TextStyles::light16Bright));
        g.setFont (titleFont);
        g.drawText (columnName, 0, 0, width, height, juce::Justification::centred, false);
        return;
    }

    const auto tokens = juce::StringArray::fromTokens (columnName, ";", "");
    const auto title = tokens[0];
    const auto subtitle = tokens[1];
    const auto subtitleFont = TextStyles::light13Dimmed.getFont();

    const auto titleWidth = (int)std::ceil (titleFont.getStringWidthFloat (title));
    const auto x = (int)((float)(width - titleWidth) * 0.5f);
    g.setColour (textColour (TextStyles::light16Bright));
    g.setFont (titleFont);
    g.drawSingleLineText (title, x, (int)((float)height * 0.5f));

    const auto subtitleWidth = (int)std::ceil (subtitleFont.getStringWidthFloat (subtitle));
    g.setColour (textColour (TextStyles::light13Dimmed));
    g.setFont (subtitleFont);
    g.drawSingleLineText (subtitle, x + titleWidth - subtitleWidth, (int)((float)height * 0.5f + subtitleFont.getHeight()));
}

void SonorellLookAndFeel::drawProgressBar (juce::Graphics& g, juce::ProgressBar&, int width, int height,
                                           double progress, const juce::String& textToShow)
{
    // JUCE passes a progress outside 0 ... 1 (or NaN) for a bar without a known end: no fill then.
    const auto fraction = progress >= 0.0 && progress <= 1.0 ? progress : 0.0;
    g.setColour (juce::Colour (SharedColours::rowBackground).brighter (0.4f));
    g.fillRoundedRectangle (1.0f, 1.0f, (float)(int)((double)(width - 2) * fraction),
                            (float)juce::jmax (0, height - 2), cornerSize);

    const auto frames = getFrames (buttonFrameSets, 0);
    drawThreePartImage (g, frames[0], frames[1], frames[2], artworkScale, juce::Colour (transparent),
                        {0.0f, 0.0f, (float)width, (float)height});

    g.setColour (textColour (TextStyles::light14Light));
    g.setFont (TextStyles::light14Light.getFont());
    g.drawText (textToShow, 0, 0, width, height, juce::Justification::centred, false);
}
} // namespace sonorell
