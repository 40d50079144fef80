#include "toolkit/look/ComboBoxLookAndFeel.h"

namespace quorix
{
namespace
{
    /** A label that never takes a click: the box under it gets them all. */
    class MouseTransparentLabel : public juce::Label
    {
    public:
        MouseTransparentLabel()
            : juce::Label (juce::String(), juce::String())
        {
        }

        bool hitTest (int, int) override { return false; }
    };

    /** A triangle pointing up, or down when mirrored, fitted into area and shrunk to 0.4 of it. */
    juce::Path createArrow (const juce::Rectangle<float>& area, bool pointsUp)
    {
        juce::Path arrow;
        arrow.addTriangle (0.5f, 0.0f, 0.0f, 0.707f, 1.0f, 0.707f);
        if (!pointsUp)
            arrow.applyTransform (juce::AffineTransform::verticalFlip (0.707f));

        arrow.applyTransform (arrow.getTransformToScaleToFit (area, true, juce::Justification::centred));
        const auto centre = arrow.getBounds().getCentre();
        arrow.applyTransform (juce::AffineTransform::scale (0.4f, 0.4f, centre.x, centre.y));
        return arrow;
    }
    /** JUCE marks a box's popup active only when the box opened it from a click or a key; an
        editable box's popup opened by a direct showPopup call counts as well. */
    bool isPopupOpen (juce::ComboBox& box)
    {
        if (box.isPopupActive())
            return true;
        auto* editable = dynamic_cast<EditableComboBox*> (&box);
        return editable != nullptr && editable->getPopup() != nullptr;
    }
} // namespace

ComboBoxLookAndFeel::ComboBoxLookAndFeel (const DrawHelpers& drawHelpersToCopy, juce::ComboBox* box, int flags,
                                          juce::BorderSize<int> border)
    : DrawHelperLookAndFeel (drawHelpersToCopy)
    , comboBox (box)
    , edgeFlags (flags)
    , labelBorder (border)
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
}

ComboBoxLookAndFeel::~ComboBoxLookAndFeel() = default;

void ComboBoxLookAndFeel::setComboBoxFont (const juce::Font& font)
{
    fontOverride = std::make_unique<juce::Font> (font);
}

juce::Colour ComboBoxLookAndFeel::findBoxColour (int colourId) const
{
    return comboBox != nullptr ? comboBox->findColour (colourId) : findColour (colourId);
}

int ComboBoxLookAndFeel::getPopupMenuPosition() const
{
    auto* manager = juce::ModalComponentManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->getNumModalComponents() == 0 || comboBox == nullptr)
        return 0;

    auto* modal = manager->getModalComponent (0);
    if (modal == nullptr || modal->getName() != "menu")
        return 0;

    const auto modalBounds = modal->getScreenBounds();
    const auto boxBounds = comboBox->getScreenBounds();
    const auto menuCentre = modalBounds.getY() + modalBounds.getHeight() / 2;
    const auto boxCentre = boxBounds.getY() + boxBounds.getHeight() / 2;
    return menuCentre <= boxCentre ? 2 : 1;
}

void ComboBoxLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto position = getPopupMenuPosition();
    const auto radius = getDrawHelpers().getConfiguration().enabled.cornerRadius;
    const auto w = (float)width;
    const auto h = (float)height;

    // Open on the side facing the box, one pixel beyond the window, so box and menu join.
    juce::Path outline;
    if (position == 2)
    {
        outline.startNewSubPath (0.0f, h + 1.0f);
        outline.lineTo (0.0f, 0.0f);
        outline.lineTo (w, 0.0f);
        outline.lineTo (w, h + 1.0f);
    }
    else
    {
        outline.startNewSubPath (0.0f, -1.0f);
        outline.lineTo (0.0f, h);
        outline.lineTo (w, h);
        outline.lineTo (w, -1.0f);
    }
    const auto rounded = outline.createPathWithRoundedCorners (radius);

    g.setColour (findBoxColour (juce::PopupMenu::backgroundColourId));
    g.fillPath (rounded);
    getDrawHelpers().drawOutline (g, false, true, true, rounded);
}

void ComboBoxLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool, bool,
                                             bool isHighlighted, bool isTicked, bool, const juce::String& text,
                                             const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    if (isHighlighted)
    {
        // The highlight stops short of the menu's outline.
        const auto inset = (int)getDrawHelpers().getConfiguration().enabled.outlineThickness;
        g.setColour (findBoxColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (area.getX() + inset, area.getY(), juce::jmax (area.getWidth() - 2 * inset, 0),
                    juce::jmax (area.getHeight(), 0));
    }

    g.setColour (findBoxColour (isHighlighted ? juce::PopupMenu::highlightedTextColourId
                                              : juce::PopupMenu::textColourId));
    if (isTicked)
        g.setFont (g.getCurrentFont().boldened());
    g.drawText (text, area, juce::Justification::centred, true);
}

void ComboBoxLookAndFeel::getIdealPopupMenuItemSize (const juce::String&, bool, int standardMenuItemHeight,
                                                     int& idealWidth, int& idealHeight)
{
    idealHeight = standardMenuItemHeight;
    idealWidth = 2 * standardMenuItemHeight;
}

void ComboBoxLookAndFeel::drawComboBox (juce::Graphics& g, int, int, bool, int buttonX, int buttonY, int buttonW,
                                        int buttonH, juce::ComboBox& box)
{
    auto& helpers = getDrawHelpers();
    const auto& configuration = helpers.getConfiguration();
    const juce::Rectangle<float> button ((float)buttonX + 0.5f, (float)buttonY + 0.5f,
                                         (float)juce::jmax (buttonW - 1, 0), (float)juce::jmax (buttonH - 1, 0));

    const auto popupActive = isPopupOpen (box);
    const auto position = popupActive ? getPopupMenuPosition() : 0;
    auto flags = edgeFlags;
    if (popupActive)
        flags |= position == 2 ? juce::Button::ConnectedOnTop : juce::Button::ConnectedOnBottom;

    const auto highlighted = box.isMouseOver (true) || popupActive;
    helpers.drawBox (g, box.getLocalBounds().toFloat(), false, highlighted, true, flags);

    const auto style = helpers.getStyle (box.isEnabled());
    const auto arrowColour = highlighted ? style.outlineHighlighted : style.outline;
    g.setColour (arrowColour);
    g.fillPath (createArrow (button, popupActive && position == 1));
    g.drawLine (button.getX(), 0.0f, button.getX(), button.getHeight(), configuration.enabled.outlineThickness);
}

juce::Font ComboBoxLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    if (fontOverride != nullptr)
        return *fontOverride;
    return juce::Font ((float)box.getHeight() * 0.8f);
}

juce::Label* ComboBoxLookAndFeel::createComboBoxTextBox (juce::ComboBox&)
{
    return new MouseTransparentLabel();
}

void ComboBoxLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    const auto height = juce::jmax (box.getHeight() - 1, 0);
    const auto arrowWidth = juce::jmin (box.getWidth(), (int)((float)height * 0.8f));
    label.setBounds (0, 1, box.getWidth() - arrowWidth, height);
    label.setFont (getComboBoxFont (box));
    label.setColour (juce::Label::textColourId, findColour (juce::Label::textColourId));
    label.setBorderSize (labelBorder);
}

//==============================================================================
EditableComboBoxLookAndFeel::EditableComboBoxLookAndFeel (const DrawHelpers& drawHelpersToCopy, juce::ComboBox* box,
                                                          int flags, juce::BorderSize<int> border)
    : ComboBoxLookAndFeel (drawHelpersToCopy, box, flags, border)
{
    setColour (EditableComboBox::addButtonColourId, juce::Colour (0xff0000ffu));
    setColour (EditableComboBox::deleteButtonColourId, juce::Colour (0xffff0000u));
    setColour (EditableComboBox::deleteItemTextColourId, juce::Colour (0xffff0000u));
}

EditableComboBoxLookAndFeel::~EditableComboBoxLookAndFeel() = default;

void EditableComboBoxLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollBar, int x, int,
                                                 int width, int, bool isScrollbarVertical, int thumbStartPosition,
                                                 int thumbSize, bool isMouseOver, bool isMouseDown)
{
    if (!isScrollbarVertical)
        return;

    auto colour = scrollBar.findColour (juce::ScrollBar::thumbColourId);
    if (isMouseOver || isMouseDown)
        colour = colour.brighter (0.4f);
    g.setColour (colour);
    g.fillRect (x + 2, thumbStartPosition, juce::jmax (width - 4, 0), juce::jmax (thumbSize, 0));
}

void EditableComboBoxLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    g.setColour (getDrawHelpers().getConfiguration().enabled.background);
    g.fillRect (editor.getLocalBounds());
}

void EditableComboBoxLookAndFeel::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) {}

void EditableComboBoxLookAndFeel::drawAddButton (juce::Graphics& g, juce::Button& button)
{
    drawPopupActionButton (g, button, 0);
}

void EditableComboBoxLookAndFeel::drawDeleteButton (juce::Graphics& g, juce::Button& button)
{
    drawPopupActionButton (g, button, 1);
}

void EditableComboBoxLookAndFeel::drawItemDeleteButton (juce::Graphics& g, juce::Button& button)
{
    drawPopupActionButton (g, button, 2);
}

void EditableComboBoxLookAndFeel::drawPopupActionButton (juce::Graphics& g, juce::Button& button, int kind)
{
    DrawHelpers::ScopedConfiguration scoped (getDrawHelpers());
    auto& style = scoped.getConfiguration().enabled;

    auto* row = button.getParentComponent();
    const auto active = kind == 2 ? (row != nullptr && row->isMouseOver (true)) : button.getToggleState();
    const auto over = button.isMouseOver (false);
    const auto below = getPopupMenuPosition() == 1;

    auto fill = style.background;
    if (over && button.isEnabled())
        fill = fill.brighter (0.4f);
    const auto glyph = active && kind != 0 ? juce::Colours::white : juce::Colours::black;
    if (active)
    {
        fill = findBoxColour (kind == 0 ? EditableComboBox::addButtonColourId : EditableComboBox::deleteButtonColourId);
        if (kind == 2 && over)
            fill = fill.withMultipliedSaturation (1.5f);
    }
    style.cornerRadius = juce::jmax (0.0f, style.cornerRadius - 2.0f);

    const auto w = button.getWidth();
    const auto h = button.getHeight();
    const auto actionHeight = juce::jmax (h - 2 - (below ? 1 : 0), 0);
    juce::Rectangle<int> area;
    bool roundBottomLeft = false, roundBottomRight = false;
    switch (kind)
    {
        case 0:
            area = {3, 0, juce::jmax (w - 4, 0), actionHeight};
            roundBottomLeft = below;
            break;
        case 1:
            area = {1, 0, juce::jmax (w - 4, 0), actionHeight};
            roundBottomRight = below;
            break;
        default:
            area = {2 + w % 2, 2 + h % 2, juce::jmax (w - 4 - 2 * (w % 2), 0), juce::jmax (h - 4 - 2 * (h % 2), 0)};
            break;
    }

    juce::Path shape;
    shape.addRoundedRectangle ((float)area.getX(), (float)area.getY(), (float)area.getWidth(),
                               (float)area.getHeight(), style.cornerRadius, style.cornerRadius, false, false,
                               roundBottomLeft, roundBottomRight);
    g.setColour (fill);
    g.fillPath (shape);

    const auto cx = (float)(area.getX() + area.getWidth() / 2);
    const auto cy = (float)(area.getY() + area.getHeight() / 2);
    const auto s = (float)juce::roundToInt ((float)juce::jmin (area.getWidth(), area.getHeight()) * 0.35f);
    g.setColour (glyph);
    if (kind == 0)
        g.drawLine (cx, cy - s, cx, cy + s, 2.0f);
    g.drawLine (cx - s, cy, cx + s, cy, 2.0f);
}
} // namespace quorix
