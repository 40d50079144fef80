#include "toolkit/look/TextEditorLookAndFeel.h"

namespace quorix
{
TextEditorLookAndFeel::TextEditorLookAndFeel (const DrawHelpers& drawHelpersToCopy, const juce::String& cornerTextToUse)
    : DrawHelperLookAndFeel (drawHelpersToCopy)
    , cornerText (cornerTextToUse)
{
}

TextEditorLookAndFeel::~TextEditorLookAndFeel() = default;

void TextEditorLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                      juce::TextEditor& editor)
{
    getDrawHelpers().drawBox (g, editor.getLocalBounds().toFloat(), false, editor.isMouseOver (true), true, 0);

    if (cornerText.isEmpty())
        return;

    g.setColour (editor.findColour (juce::TextEditor::textColourId));
    g.setOrigin (4, 5);
    g.drawText (cornerText, juce::Rectangle<float> (0.0f, 0.0f, (float)width, (float)height),
                juce::Justification::topLeft, false);
}

TextEditorWithUnitLookAndFeel::TextEditorWithUnitLookAndFeel (const DrawHelpers& drawHelpersToCopy)
    : DrawHelperLookAndFeel (drawHelpersToCopy)
{
}

TextEditorWithUnitLookAndFeel::~TextEditorWithUnitLookAndFeel() = default;

void TextEditorWithUnitLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                          bool shouldDrawButtonAsHighlighted, bool)
{
    getDrawHelpers().drawBox (g, button.getLocalBounds().toFloat(), false, shouldDrawButtonAsHighlighted, true,
                              juce::Button::ConnectedOnLeft);
}

void TextEditorWithUnitLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int, int, juce::TextEditor& editor)
{
    getDrawHelpers().drawBox (g, editor.getLocalBounds().toFloat(), false,
                              editor.isMouseOver (true) && editor.isEnabled(), true, juce::Button::ConnectedOnRight);
}
} // namespace quorix
