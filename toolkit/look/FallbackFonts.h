#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

namespace quorix
{
/** The system fonts that can draw what a look's typeface cannot. JUCE 7 on Linux draws a
    typeface's "missing glyph" box for every character that typeface lacks and never looks
    for another font; FallbackText uses this list to pick one.

    The list is fontconfig's choice of fonts for "sans-serif" in the user's languages
    (FcFontSort, trimmed: each font stays only for the characters the fonts before it lack),
    kept as the family name JUCE knows the font by and the characters it covers. Fonts JUCE
    cannot open by name (font collections, ".ttc") are left out.

    Thread: the first getInstance builds the list, asking fontconfig and possibly having JUCE
    scan a font folder; the product look calls it when it is made, so that painting never
    does. Afterwards findFamilyFor only reads memory and may be called from any thread. */
class FallbackFonts
{
public:
    /** The list of this process, built on the first call. */
    static const FallbackFonts& getInstance();

    /** The family of the first font in the list that covers the character, or an empty
        string when none does. A binary search per font; allocates nothing. */
    const juce::String& findFamilyFor (juce::juce_wchar character) const noexcept;

    /** For each character of the text, whether the font's typeface lacks it: JUCE would
        draw the face's "missing glyph" box there. A typeface whose missing glyph is blank is
        taken to have every character. Message thread: JUCE loads the glyphs into the
        typeface (once per character). */
    static std::vector<bool> findMissingCharacters (const juce::Font& font, const juce::String& text);

    /** For a control that draws its whole text in one font: the family of the font in the
        list that covers the most of the characters marked in missing (one flag per
        character, as findMissingCharacters gives), then the most of the text's other
        characters, the earlier in the list of equals. Empty when no font covers any marked
        character. A binary search per font and character; allocates nothing. */
    const juce::String& findFamilyForText (const juce::String& text, const std::vector<bool>& missing) const noexcept;

    /** The families in the list, in fontconfig's order. */
    juce::StringArray getFamilies() const;

private:
    FallbackFonts();

    /** One font: its family and the characters it covers, as sorted, disjoint ranges
        [first, last]. */
    struct Entry
    {
        juce::String family;
        std::vector<std::pair<juce::juce_wchar, juce::juce_wchar>> ranges;

        bool covers (juce::juce_wchar character) const noexcept;
    };

    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (FallbackFonts)
};
} // namespace quorix
