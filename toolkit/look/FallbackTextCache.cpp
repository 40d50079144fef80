#include "toolkit/look/FallbackTextCache.h"

namespace quorix
{
const FallbackText& FallbackTextCache::get (const juce::String& text, const juce::Font& font, float maxWidth)
{
    if (auto found = texts.find (text); found != texts.end())
    {
        if (!found->second.isFor (text, font, maxWidth))
            found->second = FallbackText (text, font, maxWidth);
        return found->second;
    }

    if (texts.size() >= maxTexts)
        texts.clear();

    return texts.emplace (text, FallbackText (text, font, maxWidth)).first->second;
}
} // namespace quorix
