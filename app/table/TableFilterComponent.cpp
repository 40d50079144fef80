#include "app/table/TableFilterComponent.h"

#include "app/table/TableModel.h"

TableFilterComponent::TableFilterComponent (TableModel& modelToUse)
    : model (&modelToUse)
{
    setName ("TableFilterComponent");
    setOpaque (false);
    editor.setOpaque (false);
    editor.setWantsKeyboardFocus (true);
    editor.setIndents (0, 0);
    editor.setFont (juce::Font ("Roboto", "Light", 14.0f));
    editor.addListener (this);
    addAndMakeVisible (editor);
    clearButton.addMouseListener (this, false);
    addAndMakeVisible (clearButton);
}

TableFilterComponent::~TableFilterComponent()
{
    editor.removeListener (this);
    clearButton.removeMouseListener (this);
}

void TableFilterComponent::mouseDown (const juce::MouseEvent& event)
{
    if (event.eventComponent == &clearButton)
        clearAndHide();
}

void TableFilterComponent::visibilityChanged()
{
    if (isVisible() && model != nullptr)
        editor.setText (model->getFilterText(), true);
}

void TableFilterComponent::resized()
{
    const float fontHeight = editor.getFont().getHeight();
    const int b = (int)(fontHeight * 1.3f);
    const int c = (getHeight() - b) / 2;
    editor.setBounds (20, c, getWidth() - 40, b);
    const int side = juce::jmax (b - 4, 0);
    clearButton.setBounds (getWidth() - b - 18, c + 2, side, side);
}

void TableFilterComponent::textEditorTextChanged (juce::TextEditor&)
{
    if (model != nullptr)
        model->setFilterText (editor.getText());
}

void TableFilterComponent::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    clearAndHide();
}

void TableFilterComponent::clearAndHide()
{
    setVisible (false);
    editor.setText ({}, true);
}

void TableFilterComponent::CircualCancleButton::paint (juce::Graphics& g)
{
    const int w = juce::jmax (getWidth() - 4, 0);
    const int h = juce::jmax (getHeight() - 4, 0);
    const juce::Colour line (0xffcdcdcd);
    g.setColour (juce::Colour (0xff2d2d2d));
    g.fillEllipse (2.0f, 2.0f, (float)w, (float)h);
    g.setColour (line);
    g.drawEllipse (2.0f, 2.0f, (float)w, (float)h, 1.0f);
    const float x2 = w <= 6 ? 5.0f : (float)(w - 1);
    const float y2 = h <= 6 ? 5.0f : (float)(h - 1);
    g.drawLine (5.0f, 5.0f, x2, y2, 1.0f);
    g.drawLine (x2, 5.0f, 5.0f, y2, 1.0f);
}
