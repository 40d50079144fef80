#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** One font for a whole text, for controls that draw all their text in a single font (JUCE
    7's TextEditor and Label): where the look's font lacks characters of the text that a
    system font has (FallbackFonts), the whole text takes that system font at the same height,
    style name and horizontal scale; otherwise it keeps the look's font. A font that covers
    Japanese covers Latin letters too, so a path stays legible as a whole.

    attachTo keeps a text editor in step with its text: whenever the text changes, typed or
    set by code (with or without a change message), the editor's text takes the font chosen
    for it, and the look's font again once the text no longer needs another. The choice is
    made when the text changes, never while the editor paints, and asks no font service.

    Thread: message thread. */
class FallbackFontSwitch : private juce::Value::Listener
{
public:
    ~FallbackFontSwitch() override;

    /** The font to draw the whole text in: font itself when it has every character of the
        text, or when no system font has any character it lacks; else font in the family that
        FallbackFonts::findFamilyForText names. Loads the text's glyphs into the typefaces
        (see FallbackFonts::findMissingCharacters); call it when the text changes, not per
        paint. */
    static juce::Font chooseFont (const juce::String& text, const juce::Font& font);

    /** From now on the editor's text is drawn in the font chosen for it, starting with the
        text it holds now. The editor's current font is taken as the look's font; a font the
        editor is given later (setFont, applyFontToAllText) is the look's font from the next
        change of text on. Choosing applies the font to all the text
        (TextEditor::applyFontToAllText, which also gives all of it the editor's text colour).

        The editor learns of its changes through its text value, which JUCE updates
        asynchronously: the font follows a change on the next turn of the message loop. Does
        nothing for an editor that has one already; it lives as long as the editor. */
    static void attachTo (juce::TextEditor& editor);

    /** Whether attachTo was called for the editor. */
    static bool isAttachedTo (const juce::TextEditor& editor);

private:
    explicit FallbackFontSwitch (juce::TextEditor& editor);

    void valueChanged (juce::Value&) override;

    /** Chooses the font for the editor's text and applies it when it differs. */
    void update();

    juce::TextEditor& editor;
    juce::Value text;      ///< refers to the editor's text value
    juce::Font lookFont;   ///< the font for texts the look's font draws whole
    juce::Font chosenFont; ///< the font last applied (or found on the editor)

    JUCE_DECLARE_NON_COPYABLE (FallbackFontSwitch)
};
} // namespace quorix
