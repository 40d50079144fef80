#include "toolkit/look/FallbackText.h"

#include "toolkit/look/FallbackFonts.h"

#include <algorithm>

namespace quorix
{
namespace
{
    /** What juce::Graphics::drawText ends a cut line with. */
    constexpr const char* ellipsis = "...";
} // namespace

FallbackText::FallbackText (const juce::String& textToLayOut, const juce::Font& fontToUse, float maxWidthToUse)
    : text (textToLayOut)
    , font (fontToUse)
    , maxWidth (maxWidthToUse)
{
    for (const auto& run : splitIntoRuns (text, font, fallback))
    {
        glyphs.addLineOfText (run.font, run.text, width, 0.0f);
        width += run.font.getStringWidthFloat (run.text);
    }

    if (maxWidth < 0.0f || width <= maxWidth)
        return;

    // As JUCE cuts a line: glyphs go from the end until the ellipsis fits after the rest.
    const auto ellipsisWidth = font.getStringWidthFloat (ellipsis);
    auto kept = glyphs.getNumGlyphs();
    auto end = width;

    while (kept > 0)
    {
        end = glyphs.getGlyph (--kept).getLeft();
        if (end + ellipsisWidth <= maxWidth)
            break;
    }

    glyphs.removeRangeOfGlyphs (kept, -1);
    glyphs.addLineOfText (font, ellipsis, end, 0.0f);
    width = end + ellipsisWidth;
}

bool FallbackText::isFor (const juce::String& otherText, const juce::Font& otherFont, float otherMaxWidth) const
{
    // Widths compare exactly: a line serves only the width it was cut for.
    return maxWidth == otherMaxWidth && text == otherText && font == otherFont;
}

void FallbackText::draw (juce::Graphics& g, float x, float baseline) const
{
    // With the context in the line's own font, JUCE switches fonts (saving and restoring
    // the context's state) only for the runs in another font.
    g.setFont (font);
    glyphs.draw (g, juce::AffineTransform::translation (x, baseline));
}

void FallbackText::draw (juce::Graphics& g, juce::Rectangle<int> area, juce::Justification justification) const
{
    auto x = (float)area.getX();

    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x += ((float)area.getWidth() - width) / 2.0f;
    else if (justification.testFlags (juce::Justification::right))
        x += (float)area.getWidth() - width;

    draw (g, x, (float)area.getY() + ((float)area.getHeight() - font.getHeight()) / 2.0f + font.getAscent());
}

void FallbackText::appendTo (juce::AttributedString& string, const juce::String& textToAppend, const juce::Font& fontToUse,
                             juce::Colour colour)
{
    bool anyFallback = false;
    for (const auto& run : splitIntoRuns (textToAppend, fontToUse, anyFallback))
        string.append (run.text, run.font, colour);
}

std::vector<FallbackText::Run> FallbackText::splitIntoRuns (const juce::String& textToSplit, const juce::Font& fontToUse,
                                                            bool& anyFallback)
{
    anyFallback = false;
    const auto missing = FallbackFonts::findMissingCharacters (fontToUse, textToSplit);

    if (std::find (missing.begin(), missing.end(), true) == missing.end())
        return {{textToSplit, fontToUse}};

    const auto& fallbackFonts = FallbackFonts::getInstance();
    std::vector<Run> runs;
    const juce::String* runFamily = nullptr; // null: the font itself
    auto runStart = textToSplit.getCharPointer();
    auto position = runStart;

    const auto endRun = [&] (juce::String::CharPointerType end)
    {
        if (end == runStart)
            return;

        auto runFont = fontToUse;
        if (runFamily != nullptr)
        {
            runFont = juce::Font (*runFamily, fontToUse.getTypefaceStyle(), fontToUse.getHeight())
                          .withHorizontalScale (fontToUse.getHorizontalScale());
            anyFallback = true;
        }

        runs.push_back ({juce::String (runStart, end), runFont});
        runStart = end;
    };

    for (size_t i = 0; !position.isEmpty(); ++i)
    {
        const auto character = *position;
        const juce::String* family = nullptr;

        if (i < missing.size() && missing[i])
            if (const auto& found = fallbackFonts.findFamilyFor (character); found.isNotEmpty())
                family = &found;

        if (family != runFamily)
        {
            endRun (position);
            runFamily = family;
        }

        ++position;
    }

    endRun (position);
    return runs;
}
} // namespace quorix
