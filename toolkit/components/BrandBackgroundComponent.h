#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorix
{
/** The background block of an about page: it carries the product title and a rights line
    and is drawn by the look-and-feel (drawBrandBackground), not by itself; the panel that
    owns it hands it to the look-and-feel in its own paint. Message thread only. */
class BrandBackgroundComponent : public juce::Component
{
public:
    /** What a look-and-feel offers to draw the block. */
    class qrxLookAndFeelMethods
    {
    public:
        /** Draws logo, rights line, title and, with showVersion, the version line into
            the component's bounds. */
        virtual void drawBrandBackground (juce::Graphics& g, BrandBackgroundComponent& brand, bool showVersion) = 0;

    protected:
        ~qrxLookAndFeelMethods() = default;
    };

    /** Keeps a copy of title and lays out the rights line in the fonts of the default
        look-and-feel when it is a qrxLookAndFeel (JUCE's default fonts otherwise). */
    explicit BrandBackgroundComponent (const juce::TextLayout& title);

    ~BrandBackgroundComponent() override;

    /** The rights line: the copyright sign, a space, the year this program was compiled
        and a line break in light, then the company name "quorix" in light at the medium
        font's height; all in 0xff9c9c9c, top-left, wrapped by word. */
    static juce::AttributedString createRightsText (const juce::Font& light, const juce::Font& medium);

    /** Replaces the title with a copy of title; does not repaint. */
    void setTitleLayout (const juce::TextLayout& title);

    const juce::TextLayout& getTitleLayout() const noexcept { return titleLayout; }
    const juce::TextLayout& getRightsLayout() const noexcept { return rightsLayout; }

private:
    juce::TextLayout titleLayout;
    juce::TextLayout rightsLayout;
};
} // namespace quorix
