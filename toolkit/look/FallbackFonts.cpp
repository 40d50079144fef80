#include "toolkit/look/FallbackFonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <set>

namespace quorix
{
namespace
{
    /** The last code point, a noncharacter: no font has it, so every face draws its
        missing glyph for it. */
    constexpr juce::juce_wchar neverCovered = 0x10ffff;

    struct PatternDeleter
    {
        void operator() (FcPattern* pattern) const { FcPatternDestroy (pattern); }
    };

    struct FontSetDeleter
    {
        void operator() (FcFontSet* set) const { FcFontSetDestroy (set); }
    };

    struct ConfigDeleter
    {
        void operator() (FcConfig* config) const { FcConfigDestroy (config); }
    };

    /** The characters of the set as sorted, disjoint ranges [first, last]. */
    std::vector<std::pair<juce::juce_wchar, juce::juce_wchar>> rangesOf (const FcCharSet* characters)
    {
        std::vector<std::pair<juce::juce_wchar, juce::juce_wchar>> ranges;
        FcChar32 map[FC_CHARSET_MAP_SIZE];
        FcChar32 next = 0;

        for (auto page = FcCharSetFirstPage (characters, map, &next); page != FC_CHARSET_DONE;
             page = FcCharSetNextPage (characters, map, &next))
        {
            for (int word = 0; word < FC_CHARSET_MAP_SIZE; ++word)
                for (int bit = 0; bit < 32; ++bit)
                {
                    if ((map[word] & (1u << bit)) == 0)
                        continue;

                    const auto character = (juce::juce_wchar) (page + (FcChar32)word * 32 + (FcChar32)bit);

                    if (!ranges.empty() && ranges.back().second + 1 == character)
                        ranges.back().second = character;
                    else
                        ranges.emplace_back (character, character);
                }
        }

        return ranges;
    }

    /** The first of the font's family names that JUCE's own font list holds, or empty. */
    juce::String familyKnownToJuce (FcPattern* font, const juce::StringArray& juceFamilies)
    {
        FcChar8* family = nullptr;

        for (int i = 0; FcPatternGetString (font, FC_FAMILY, i, &family) == FcResultMatch; ++i)
        {
            const auto name = juce::String::fromUTF8 (reinterpret_cast<const char*> (family));
            if (juceFamilies.contains (name))
                return name;
        }

        return {};
    }
} // namespace

//==============================================================================
const FallbackFonts& FallbackFonts::getInstance()
{
    static const FallbackFonts instance;
    return instance;
}

FallbackFonts::FallbackFonts()
{
    // A configuration of its own, given back once the list is made: fontconfig's shared one
    // would stay in memory for good (and counts as leaked without FcFini).
    std::unique_ptr<FcConfig, ConfigDeleter> config (FcInitLoadConfigAndFonts());
    if (config == nullptr)
        return;

    std::unique_ptr<FcPattern, PatternDeleter> pattern (FcNameParse (reinterpret_cast<const FcChar8*> ("sans-serif")));
    if (pattern == nullptr)
        return;

    // The user's configuration and languages (from the locale) decide the order.
    FcConfigSubstitute (config.get(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute (pattern.get());

    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcFontSet, FontSetDeleter> fonts (FcFontSort (config.get(), pattern.get(), FcTrue, nullptr, &result));
    if (fonts == nullptr)
        return;

    auto juceFamilies = juce::Font::findAllTypefaceNames();
    std::set<juce::String> scannedFolders;

    for (int i = 0; i < fonts->nfont; ++i)
    {
        auto* font = fonts->fonts[i];
        FcChar8* file = nullptr;
        FcCharSet* characters = nullptr;
        int index = 0;

        if (FcPatternGetString (font, FC_FILE, 0, &file) != FcResultMatch || FcPatternGetCharSet (font, FC_CHARSET, 0, &characters) != FcResultMatch)
            continue;

        // JUCE opens a family by name only from the first face of a file it has scanned.
        if (FcPatternGetInteger (font, FC_INDEX, 0, &index) == FcResultMatch && index != 0)
            continue;

        auto family = familyKnownToJuce (font, juceFamilies);

        // JUCE scans the folders of fonts.conf only; fontconfig may know more of them. A
        // file of a kind JUCE does not read (".ttc") stays out.
        const juce::File fontFile (juce::String::fromUTF8 (reinterpret_cast<const char*> (file)));
        const auto folder = fontFile.getParentDirectory();
        if (family.isEmpty() && fontFile.hasFileExtension ("ttf;otf;pfb;pcf") && scannedFolders.insert (folder.getFullPathName()).second)
        {
            juce::Typeface::scanFolderForFonts (folder);
            juceFamilies = juce::Font::findAllTypefaceNames();
            family = familyKnownToJuce (font, juceFamilies);
        }

        if (family.isNotEmpty())
            entries.push_back ({family, rangesOf (characters)});
    }
}

const juce::String& FallbackFonts::findFamilyFor (juce::juce_wchar character) const noexcept
{
    for (const auto& entry : entries)
        if (entry.covers (character))
            return entry.family;

    static const juce::String none;
    return none;
}

const juce::String& FallbackFonts::findFamilyForText (const juce::String& text, const std::vector<bool>& missing) const noexcept
{
    static const juce::String none;
    const juce::String* best = &none;
    size_t bestMissing = 0, bestOthers = 0;

    for (const auto& entry : entries)
    {
        size_t coveredMissing = 0, coveredOthers = 0;
        size_t i = 0;

        for (auto p = text.getCharPointer(); !p.isEmpty(); ++p, ++i)
            if (entry.covers (*p))
                ++(i < missing.size() && missing[i] ? coveredMissing : coveredOthers);

        if (coveredMissing > bestMissing || (coveredMissing == bestMissing && coveredMissing > 0 && coveredOthers > bestOthers))
        {
            best = &entry.family;
            bestMissing = coveredMissing;
            bestOthers = coveredOthers;
        }
    }

    return *best;
}

juce::StringArray FallbackFonts::getFamilies() const
{
    juce::StringArray families;
    for (const auto& entry : entries)
        families.add (entry.family);
    return families;
}

bool FallbackFonts::Entry::covers (juce::juce_wchar character) const noexcept
{
    const auto after = std::upper_bound (ranges.begin(), ranges.end(), character,
                                         [] (juce::juce_wchar c, const std::pair<juce::juce_wchar, juce::juce_wchar>& range)
                                         { return c < range.first; });
    return after != ranges.begin() && character <= std::prev (after)->second;
}

//==============================================================================
std::vector<bool> FallbackFonts::findMissingCharacters (const juce::Font& font, const juce::String& text)
{
    const auto numCharacters = (size_t)text.length();
    std::vector<bool> missing (numCharacters, false);
    auto* typeface = font.getTypefacePtr().get();

    if (typeface == nullptr || numCharacters == 0)
        return missing;

    // A face's glyph for a character it lacks is its missing glyph, the same outline as
    // for a character no face has.
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface->getGlyphPositions (juce::String::charToString (neverCovered), glyphs, offsets);
    juce::Path missingGlyph;
    if (glyphs.size() != 1 || !typeface->getOutlineForGlyph (glyphs[0], missingGlyph) || missingGlyph.isEmpty())
        return missing;

    glyphs.clearQuick();
    offsets.clearQuick();
    typeface->getGlyphPositions (text, glyphs, offsets);

    // One glyph per character is what JUCE's FreeType faces give; anything else is not
    // judged.
    if ((size_t)glyphs.size() != numCharacters)
        return missing;

    juce::Path outline;
    for (size_t i = 0; i < numCharacters; ++i)
    {
        outline.clear();
        missing[i] = typeface->getOutlineForGlyph (glyphs[(int)i], outline) && outline == missingGlyph;
    }

    return missing;
}
} // namespace quorix
