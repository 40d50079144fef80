#include "toolkit/components/ProductTitle.h"

#include "toolkit/look/TextStyle.h"

namespace quorix
{
namespace
{
    constexpr juce::uint32 headingColour = 0xfff1f1f1;
    constexpr juce::uint32 nameColour = 0xff9c9c9c;

    /** Index (in characters) of the first capital letter of text, or its length. */
    int findFirstCapital (const juce::String& text)
    {
        int index = 0;
        for (auto p = text.getCharPointer(); !p.isEmpty(); ++p, ++index)
            if (juce::CharacterFunctions::isUpperCase (*p))
                return index;
        return index;
    }
} // namespace

juce::AttributedString createProductTitleText (const juce::String& heading, const juce::String& productName)
{
    const auto split = findFirstCapital (productName);

    juce::AttributedString text;
    text.setJustification (juce::Justification::topLeft);
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (heading, TextStyles::productTitleMedium.getFont(), juce::Colour (headingColour));
    text.append (" " + productName.substring (0, split), TextStyles::productTitleLight.getFont(), juce::Colour (nameColour));
    text.append (productName.substring (split), TextStyles::productTitleMedium.getFont(), juce::Colour (nameColour));
    return text;
}

juce::TextLayout createProductTitleLayout (const juce::String& heading, const juce::String& productName)
{
    juce::TextLayout layout;
    layout.createLayout (createProductTitleText (heading, productName), 1000.0f, 10000000.0f);
    return layout;
}
} // namespace quorix
