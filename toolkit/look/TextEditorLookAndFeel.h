#pragma once

#include "toolkit/look/DrawHelperLookAndFeel.h"

namespace quorix
{
/** Draws a stand-alone text editor's background as the toolkit's box, highlighted while the
    mouse is over the editor or its children (enabled or not), and optionally prints a fixed
    caption 4 pixels right of and 5 below its top-left corner in the editor's text colour.
    Message thread. */
class TextEditorLookAndFeel : public DrawHelperLookAndFeel
{
public:
    /** An empty cornerText draws no caption. */
    TextEditorLookAndFeel (const DrawHelpers& drawHelpersToCopy, const juce::String& cornerText);
    ~TextEditorLookAndFeel() override;

    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

private:
    juce::String cornerText;
};

/** Draws a text editor and the unit button at its right as one bar: the editor's box is
    straight on its right edge, the button's on its left. The editor highlights only while
    enabled. Both use the enabled style. Message thread. */
class TextEditorWithUnitLookAndFeel : public DrawHelperLookAndFeel
{
public:
    explicit TextEditorWithUnitLookAndFeel (const DrawHelpers& drawHelpersToCopy);
    ~TextEditorWithUnitLookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
};
} // namespace quorix
