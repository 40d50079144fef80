#include "toolkit/components/BrandBackgroundComponent.h"

#include "toolkit/look/qrxLookAndFeel.h"

namespace quorix
{
namespace
{
    constexpr juce::uint32 rightsColour = 0xff9c9c9c;
    const char* const rightsNoticeUtf8 = "\xc2\xa9"; // the copyright sign
    const char* const companyName = "quorix";
} // namespace

BrandBackgroundComponent::BrandBackgroundComponent (const juce::TextLayout& title)
    : titleLayout (title)
{
    juce::Font light, medium;
    if (auto* qrx = findQrxLookAndFeel (this))
    {
        light = qrx->getLightFont();
        medium = qrx->getMediumFont();
    }

    const auto rights = createRightsText (light, medium);
    rightsLayout.createLayout (rights, medium.getStringWidthFloat (rights.getText()), 10000000.0f);
}

juce::AttributedString BrandBackgroundComponent::createRightsText (const juce::Font& light, const juce::Font& medium)
{
    const auto firstLine = juce::String (juce::CharPointer_UTF8 (rightsNoticeUtf8)) + " " + juce::String (juce::Time::getCompilationDate().getYear()) + "\n";
    juce::AttributedString rights;
    rights.setJustification (juce::Justification::topLeft);
    rights.setWordWrap (juce::AttributedString::byWord);
    rights.append (firstLine, light, juce::Colour (rightsColour));
    rights.append (companyName, light.withHeight (medium.getHeight()), juce::Colour (rightsColour));
    return rights;
}

BrandBackgroundComponent::~BrandBackgroundComponent() = default;

void BrandBackgroundComponent::setTitleLayout (const juce::TextLayout& title)
{
    titleLayout = title;
}
} // namespace quorix
