#pragma once

#include "toolkit/look/FallbackText.h"

#include <unordered_map>

namespace quorix
{
/** The laid-out lines (FallbackText) of the texts a painter draws, so that each text is laid
    out once rather than on every paint. Keyed by text; a text asked for in another font or
    width is laid out again. At most maxTexts are kept: when that many are held, the cache
    starts again empty (a view shows a few hundred texts at a time).

    Thread: message thread. */
class FallbackTextCache
{
public:
    explicit FallbackTextCache (size_t maxTextsToKeep = 1024)
        : maxTexts (juce::jmax ((size_t)1, maxTextsToKeep))
    {
    }

    /** The text laid out in the font (cut to maxWidth when it is >= 0). Laid out on the first
        request; later ones look it up and allocate nothing. The reference stays valid until
        the next call. */
    const FallbackText& get (const juce::String& text, const juce::Font& font, float maxWidth = -1.0f);

    /** Forgets every line (for instance after the look's fonts changed). */
    void clear() { texts.clear(); }

    size_t size() const noexcept { return texts.size(); }

private:
    size_t maxTexts;
    std::unordered_map<juce::String, FallbackText> texts;
};
} // namespace quorix
