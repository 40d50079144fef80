#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace quorix
{
/** One line of text in a font, where each character the font has no glyph for is drawn in
    a system font that has one (FallbackFonts), instead of the box JUCE would draw.

    The line is laid out once, when the object is made; draw() then only draws the laid-out
    glyphs and allocates nothing, so a painter keeps these objects (see FallbackTextCache)
    rather than making them while it paints. Making one asks no font service: it reads the
    list of FallbackFonts, which the product look builds beforehand.

    Thread: message thread (laying out loads glyphs into JUCE's typefaces). */
class FallbackText
{
public:
    /** An empty line. */
    FallbackText() = default;

    /** Lays out the text at baseline 0 from x = 0. With maxWidth >= 0 a line wider than
        maxWidth is cut and ends in an ellipsis, as juce::Graphics::drawText does. */
    FallbackText (const juce::String& text, const juce::Font& font, float maxWidth = -1.0f);

    /** The text and font it was made from. */
    const juce::String& getText() const noexcept { return text; }
    const juce::Font& getFont() const noexcept { return font; }

    /** Whether it was made from this text, font and width, so that it can be used again. */
    bool isFor (const juce::String& otherText, const juce::Font& otherFont, float otherMaxWidth = -1.0f) const;

    /** The advance width of the laid-out line, ellipsis included, in pixels. */
    float getWidth() const noexcept { return width; }

    /** Whether any character is drawn in a font other than the given one. */
    bool usesFallback() const noexcept { return fallback; }

    /** Draws the line in the context's colour with its left end at x on the baseline.
        Leaves the context's font set to the line's font. */
    void draw (juce::Graphics& g, float x, float baseline) const;

    /** Draws the line into the area as juce::Graphics::drawText places a single line: its
        baseline centred vertically by the font's ascent and descent, left, centred or right
        by the justification's horizontal flags. Nothing is cut here: make the object with
        the area's width to shorten a long line. */
    void draw (juce::Graphics& g, juce::Rectangle<int> area, juce::Justification justification) const;

    /** Appends the text to the attributed string in the font and colour; each run of
        characters the font lacks takes a font that has them. For texts laid out with
        juce::TextLayout (dialogs, tooltips). */
    static void appendTo (juce::AttributedString& string, const juce::String& text, const juce::Font& font,
                          juce::Colour colour);

private:
    /** A run of characters drawn in one font. */
    struct Run
    {
        juce::String text;
        juce::Font font;
    };

    /** The text cut into runs: characters the font has, and runs of those it lacks, each
        in the first fallback family that covers its first character (characters no font
        covers stay in the font). */
    static std::vector<Run> splitIntoRuns (const juce::String& text, const juce::Font& font, bool& anyFallback);

    juce::String text;
    juce::Font font;
    float maxWidth = -1.0f;
    float width = 0.0f;
    bool fallback = false;
    juce::GlyphArrangement glyphs;
};
} // namespace quorix
