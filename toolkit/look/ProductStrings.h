#pragma once

#include <juce_core/juce_core.h>

namespace quorix
{
/** Texts of a product that the toolkit's about pages use; all empty by default. */
struct ProductStrings
{
    juce::String reservedText1;
    juce::String reservedText2;
    juce::String webPage;       ///< address of the product's web page
    juce::String manualFile;    ///< full path of the user manual document
    juce::String manualWebPage; ///< address offered when the manual cannot be opened

    /** Exchanges all five texts with other. */
    void swapWith (ProductStrings& other) noexcept
    {
        reservedText1.swapWith (other.reservedText1);
        reservedText2.swapWith (other.reservedText2);
        webPage.swapWith (other.webPage);
        manualFile.swapWith (other.manualFile);
        manualWebPage.swapWith (other.manualWebPage);
    }
};
} // namespace quorix
