#include "toolkit/look/qrxLookAndFeel.h"

#include "toolkit/components/Dialog.h"
#include "toolkit/components/QuorixLogo.h"
#include "toolkit/look/PanelDrawing.h"

#include <ToolkitBinaryData.h>

namespace quorix
{
namespace
{
    constexpr juce::uint32 logoBubblesColour = 0xffffa500;
    constexpr juce::uint32 logoWordMarkColour = 0xff808080;
    constexpr juce::uint32 versionTextColour = 0xff9c9c9c;
    constexpr float versionTextHeight = 11.0f;

    juce::Typeface::Ptr loadTypeface (const char* data, int size)
    {
        return juce::Typeface::createSystemTypefaceFor (data, (size_t)size);
    }

    juce::Image loadIcon (const char* data, int size)
    {
        return loadPngFromMemory (data, (size_t)size);
    }

    /** The font for the version line: made from the typeface itself, because a font keeps
        the typeface it is first resolved with, and this look-and-feel is not yet the
        default while it is being built. */
    juce::Font versionFont (const juce::Typeface::Ptr& typeface)
    {
        if (typeface == nullptr)
            return TextStyles::lookAndFeelMedium.getFont().withHeight (versionTextHeight);
        return juce::Font (typeface).withHeight (versionTextHeight);
    }

    juce::TextLayout createVersionLayout (const juce::Font& font)
    {
        juce::TextLayout layout;
        layout.createLayout (qrxLookAndFeel::createVersionText (font), 1000.0f, 10000000.0f);
        return layout;
    }

    /** A combo box's label: it lets every click through to the box. */
    class ClickThroughLabel final : public juce::Label
    {
    public:
        bool hitTest (int, int) override { return false; }
    };

    void drawControlFrame (juce::Graphics& g, juce::Component& control, bool highlighted, bool down)
    {
        drawControlOutline (g, control, highlighted, down);
        drawControlShading (g,
                            {1.0f, 1.0f, (float)juce::jmax (0, control.getWidth() - 2),
                             (float)juce::jmax (0, control.getHeight() - 2)},
                            4.0f);
    }
} // namespace

juce::AttributedString qrxLookAndFeel::createVersionText (const juce::Font& font)
{
    const auto version = juce::String ("Version: ") + SONORELL_VERSION_MAJOR_TEXT + "." + SONORELL_VERSION_MINOR_TEXT + "." + SONORELL_VERSION_PATCH_TEXT + " (" + SONORELL_COMMIT_TEXT + ")" + " - " + getBuildArchitecture();
    const auto date = "\nDate: " + juce::Time::getCompilationDate().formatted ("%d-%m-%Y");

    juce::AttributedString text;
    text.setJustification (juce::Justification::left);
    text.setWordWrap (juce::AttributedString::byWord);
    text.setReadingDirection (juce::AttributedString::natural);
    text.setLineSpacing (0.0f);
    text.append (version, font, juce::Colour (versionTextColour));
    text.append (date, font, juce::Colour (versionTextColour));
    return text;
}

qrxLookAndFeel::qrxLookAndFeel()
    : robotoFaces{loadTypeface (ToolkitBinaryData::RobotoThin_ttf, ToolkitBinaryData::RobotoThin_ttfSize),
                  loadTypeface (ToolkitBinaryData::RobotoLight_ttf, ToolkitBinaryData::RobotoLight_ttfSize),
                  loadTypeface (ToolkitBinaryData::RobotoRegular_ttf, ToolkitBinaryData::RobotoRegular_ttfSize),
                  loadTypeface (ToolkitBinaryData::RobotoMedium_ttf, ToolkitBinaryData::RobotoMedium_ttfSize),
                  loadTypeface (ToolkitBinaryData::RobotoBold_ttf, ToolkitBinaryData::RobotoBold_ttfSize)}
    , lightFont (TextStyles::lookAndFeelLight.getFont())
    , mediumFont (TextStyles::lookAndFeelMedium.getFont())
    , versionLayout (createVersionLayout (versionFont (robotoFaces.medium)))
    , logoDrawable (createLogoDrawable (juce::Colour (logoBubblesColour), juce::Colour (logoWordMarkColour)))
    , informationIcon (loadIcon (ToolkitBinaryData::information_png, ToolkitBinaryData::information_pngSize))
    , warningIcon (loadIcon (ToolkitBinaryData::warning_png, ToolkitBinaryData::warning_pngSize))
    , errorIcon (loadIcon (ToolkitBinaryData::error_png, ToolkitBinaryData::error_pngSize))
    , keyIcon (loadIcon (ToolkitBinaryData::key_png, ToolkitBinaryData::key_pngSize))
{
    setColour (pageBackgroundColourId, juce::Colour (0xff363636));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff363636));
    setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, juce::Colour (0xffa5d2ff));
    setColour (juce::Label::outlineColourId, juce::Colour (0x00ffffff));
    setColour (juce::Label::outlineWhenEditingColourId, juce::Colour (0x00ffffff));
    setColour (juce::Label::textWhenEditingColourId, juce::Colour (0xffa5d2ff));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00ffffff));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00ffffff));

    // Fonts resolved before now (under another default look-and-feel) must be looked up again.
    juce::Typeface::clearTypefaceCache();
}

qrxLookAndFeel::~qrxLookAndFeel() = default;

juce::Typeface::Ptr qrxLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    return chooseRobotoTypeface (font, robotoFaces);
}

juce::Typeface::Ptr qrxLookAndFeel::chooseRobotoTypeface (const juce::Font& font, const RobotoFaces& faces)
{
    const auto& name = font.getTypefaceName();
    if (name == "Roboto" || name == juce::Font::getDefaultSansSerifFontName())
    {
        const auto style = font.getTypefaceStyle();
        auto typeface = faces.regular;
        if (style.equalsIgnoreCase ("thin"))
            typeface = faces.thin;
        else if (style.equalsIgnoreCase ("light"))
            typeface = faces.light;
        else if (style.equalsIgnoreCase ("bold"))
            typeface = faces.bold;
        else if (style.equalsIgnoreCase ("medium"))
            typeface = faces.medium;

        // JUCE uses the answer without checking it: an embedded face that failed to load
        // falls back to the system's default for this font.
        if (typeface != nullptr)
            return typeface;
    }
    return juce::Font::getDefaultTypefaceForFont (font);
}

juce::Rectangle<float> qrxLookAndFeel::getCustomImageBounds()
{
    return {};
}

void qrxLookAndFeel::drawComboBoxMenuBackground (juce::Graphics&, int, int, juce::ComboBox&) {}

void qrxLookAndFeel::setImageFrameSet (std::unique_ptr<ImageFrameSet> frameSet)
{
    imageFrameSet = std::move (frameSet);
}

void qrxLookAndFeel::setImageFrameSet (const ImageFrameSet& frameSet)
{
    imageFrameSet = std::make_unique<ImageFrameSet> (frameSet);
}

juce::Image qrxLookAndFeel::getDialogIconForKind (int kind) const
{
    switch (kind)
    {
        case 0:
            return informationIcon;
        case 1:
            return warningIcon;
        case 2:
            return errorIcon;
        case 4:
            return keyIcon;
        default:
            return {};
    }
}

juce::Image qrxLookAndFeel::getDialogIcon (const Dialog& dialog) const
{
    return getDialogIconForKind (dialog.getKind());
}

namespace
{
    /** The smallest integer rectangle holding half the icon ((0, 0) without one). */
    juce::Point<int> halfIconSize (const juce::Image& icon)
    {
        if (!icon.isValid())
            return {};
        const auto half = getHalfSizeImageBounds (icon).getSmallestIntegerContainer();
        return {half.getWidth(), half.getHeight()};
    }
} // namespace

float qrxLookAndFeel::getDialogTitleWidth (const Dialog& dialog) const
{
    const auto contentWidth = juce::jmax (0, dialog.getWidth() - 40);
    return (float)juce::jmax (0, contentWidth - halfIconSize (getDialogIcon (dialog)).x - 10);
}

juce::Rectangle<float> qrxLookAndFeel::drawDialogHeader (juce::Graphics& g, const Dialog& dialog,
                                                         const juce::AttributedString& title)
{
    const auto contentWidth = juce::jmax (0, dialog.getWidth() - 40);
    const auto contentHeight = juce::jmax (0, dialog.getHeight() - 20);
    const auto icon = getDialogIcon (dialog);
    const auto iconSize = halfIconSize (icon);

    juce::TextLayout layout;
    layout.createLayout (title, getDialogTitleWidth (dialog), 10000000.0f);
    const auto titleHeight = layout.getHeight();
    const auto offset = (float)juce::roundToInt (std::abs ((float)iconSize.y / 2.0f - titleHeight / 2.0f));
    const auto titleWidth = (float)juce::jmax (0, contentWidth - iconSize.x);
    const auto left = (float)(iconSize.x + 20);

    float iconTop = 10.0f;
    juce::Rectangle<float> titleArea;
    if (titleHeight > (float)iconSize.y)
    {
        iconTop = offset + 10.0f;
        titleArea = {left, 10.0f, titleWidth, juce::jmin ((float)contentHeight, titleHeight)};
    }
    else
    {
        titleArea = {left, offset + 10.0f, titleWidth,
                     juce::jmin (juce::jmax (0.0f, (float)contentHeight - offset), titleHeight)};
    }

    if (icon.isValid() && !g.getClipBounds().isEmpty())
        g.drawImageTransformed (icon, juce::AffineTransform::scale (0.5f).translated (20.0f, iconTop));

    layout.draw (g, titleArea);
    return titleArea;
}

juce::Rectangle<int> qrxLookAndFeel::getDialogTextArea (const Dialog& dialog) const
{
    const auto iconWidth = getDialogIcon (dialog).isValid() ? getDialogIcon (dialog).getWidth() : 0;
    const auto x = 23 + iconWidth / 2;
    return {x, 10, juce::jmax (0, juce::jmax (0, dialog.getWidth() - 40) - x + 20),
            juce::jmax (0, dialog.getHeight() - 20)};
}

void qrxLookAndFeel::drawBrandBackground (juce::Graphics& g, BrandBackgroundComponent& brand, bool showVersion)
{
    const auto width = (float)juce::jmax (0, brand.getWidth() - 60);
    const auto height = (float)juce::jmax (0, brand.getHeight() - 40);

    if (imageFrameSet != nullptr)
    {
        const auto half = imageFrameSet->getHalfSizeBounds();
        const auto frameWidth = juce::jmin (width, half.getWidth());
        imageFrameSet->drawFrame (g, 0, {30.0f + width - frameWidth, 20.0f, frameWidth, juce::jmax (0.0f, half.getHeight())});
    }

    if (logoDrawable != nullptr)
    {
        const auto logoWidth = juce::jmin (width, 101.0f);
        const auto logoHeight = juce::jmin (height, 41.0f);
        const juce::Rectangle<float> logoArea (30.0f + width - logoWidth,
                                               (height + 20.0f - logoHeight) - mediumFont.getHeight(), logoWidth,
                                               logoHeight);
        logoDrawable->drawWithin (g, logoArea, juce::RectanglePlacement::centred, 1.0f);
    }

    const auto& rights = brand.getRightsLayout();
    const auto rightsHeight = juce::jmin (height, rights.getHeight());
    rights.draw (g, {30.0f, height + 20.0f - rightsHeight, width, rightsHeight});

    const auto& title = brand.getTitleLayout();
    title.draw (g, {30.0f, 20.0f, width, juce::jmin (height, title.getHeight())});

    if (showVersion)
        versionLayout.draw (g, {30.0f, 75.0f, (float)juce::jmax (0, brand.getWidth() - 60), 25.0f});
}

void qrxLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool highlighted, bool down)
{
    drawControlFrame (g, button, highlighted, down);
}

void qrxLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    drawControlFrame (g, editor, editor.isMouseOver (false), false);
}

void qrxLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    fillPanelBackground (g, width, height);
    drawPanelOutline (g, width, height);
}

void qrxLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool,
                                        bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                        const juce::String&, const juce::Drawable* icon, const juce::Colour*)
{
    auto r = area.reduced (4).toFloat();
    r.setSize (juce::jmax (0.0f, r.getWidth()), juce::jmax (0.0f, r.getHeight()));

    g.setColour (findColour (isHighlighted || isTicked ? juce::PopupMenu::highlightedTextColourId
                                                       : juce::PopupMenu::textColourId));

    if (icon != nullptr)
    {
        const auto side = juce::jmin (r.getWidth(), r.getHeight());
        icon->drawWithin (g, {r.getX(), r.getY(), side, r.getHeight()},
                          juce::RectanglePlacement::onlyReduceInSize | juce::RectanglePlacement::centred, 1.0f);
        r.removeFromLeft (side);
        r.removeFromLeft (juce::jmin (4.0f, r.getWidth()));
    }

    if (isSeparator)
    {
        // Placed at half the item's height from the top of the graphics context, as the
        // menus have always drawn it.
        if (r.getWidth() > r.getX())
            g.fillRect (r.getX(), std::floor (r.getHeight() / 2.0f), r.getWidth() - r.getX(), 1.0f);
        return;
    }

    g.drawText (text, r, juce::Justification::centredLeft, false);
}

void qrxLookAndFeel::drawComboBox (juce::Graphics&, int, int, bool, int, int, int, int, juce::ComboBox&) {}

juce::Font qrxLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    return juce::Font ((float)box.getHeight() * 0.8f);
}

juce::Label* qrxLookAndFeel::createComboBoxTextBox (juce::ComboBox&)
{
    auto* label = new ClickThroughLabel();
    label->setBorderSize (juce::BorderSize<int> (0));
    return label;
}

void qrxLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const auto height = juce::jmax (0, box.getHeight() - 1);
    const auto arrowWidth = (int)((float)height * 0.8f);
    label.setBounds (0, 1, box.getWidth() - juce::jmin (box.getWidth(), arrowWidth), height);
    label.setFont (getComboBoxFont (box));
    label.setColour (juce::Label::textColourId, findColour (juce::Label::textColourId));
}

qrxLookAndFeel* findQrxLookAndFeel (juce::Component* component)
{
    auto& lookAndFeel = component != nullptr ? component->getLookAndFeel() : juce::LookAndFeel::getDefaultLookAndFeel();
    return dynamic_cast<qrxLookAndFeel*> (&lookAndFeel);
}
} // namespace quorix
