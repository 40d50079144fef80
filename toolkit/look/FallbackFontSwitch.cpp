#include "toolkit/look/FallbackFontSwitch.h"

#include "toolkit/components/ComponentOwnedObjectDeleteHelper.h"
#include "toolkit/look/FallbackFonts.h"

#include <algorithm>

namespace quorix
{
namespace
{
    /** The editor property that marks an editor as having a switch. */
    const juce::Identifier attachedProperty ("quorixFallbackFontSwitch");
} // namespace

FallbackFontSwitch::FallbackFontSwitch (juce::TextEditor& editorToWatch)
    : editor (editorToWatch)
    , lookFont (editorToWatch.getFont())
    , chosenFont (lookFont)
{
    text.referTo (editor.getTextValue());
    text.addListener (this);
    update();
}

FallbackFontSwitch::~FallbackFontSwitch()
{
    text.removeListener (this);
}

juce::Font FallbackFontSwitch::chooseFont (const juce::String& textToDraw, const juce::Font& font)
{
    const auto missing = FallbackFonts::findMissingCharacters (font, textToDraw);
    if (std::find (missing.begin(), missing.end(), true) == missing.end())
        return font;

    const auto& family = FallbackFonts::getInstance().findFamilyForText (textToDraw, missing);
    if (family.isEmpty())
        return font;

    auto chosen = font;
    chosen.setTypefaceName (family);
    return chosen;
}

void FallbackFontSwitch::attachTo (juce::TextEditor& editor)
{
    if (isAttachedTo (editor))
        return;

    editor.getProperties().set (attachedProperty, true);
    // Deleted inside the editor's destruction, before a late change message could reach it.
    attachOwnedObject<FallbackFontSwitch> (false, editor, std::unique_ptr<FallbackFontSwitch> (new FallbackFontSwitch (editor)));
}

bool FallbackFontSwitch::isAttachedTo (const juce::TextEditor& editor)
{
    return editor.getProperties().contains (attachedProperty);
}

void FallbackFontSwitch::valueChanged (juce::Value&)
{
    update();
}

void FallbackFontSwitch::update()
{
    const auto current = editor.getFont();

    // A font given to the editor since the last choice is the look's font from now on.
    if (current != chosenFont)
        lookFont = current;

    chosenFont = chooseFont (editor.getText(), lookFont);

    if (chosenFont != current)
        editor.applyFontToAllText (chosenFont);
}
} // namespace quorix
