#pragma once

#include "toolkit/components/BrandBackgroundComponent.h"
#include "toolkit/look/ImageFrameSet.h"
#include "toolkit/look/ProductStrings.h"
#include "toolkit/look/TextStyle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quorix
{
class Dialog;

/** The toolkit's base look-and-feel, from which every look-and-feel of the toolkit and of
    the products built on it derives.

    It embeds the Roboto faces (Thin, Light, Regular, Medium, Bold), the four dialog icons
    and the logo, sets the toolkit's colours, and draws buttons, text editors, popup menus,
    combo boxes and the about pages' background block in the toolkit's style. Fonts named
    "Roboto" (or JUCE's default sans-serif) resolve to the embedded faces, so a program that
    installs it as the default look-and-feel draws in Roboto whatever fonts the system has.

    Built once at start-up; afterwards only setProductStrings and setImageFrameSet change it.
    Thread: message thread. */
class qrxLookAndFeel : public juce::LookAndFeel_V3, public BrandBackgroundComponent::qrxLookAndFeelMethods
{
public:
    /** The toolkit's colour id of a page's background. */
    static constexpr int pageBackgroundColourId = 0xfee;

    /** Loads the embedded faces, icons and logo, lays out the version line and sets the
        toolkit's colours. */
    qrxLookAndFeel();

    ~qrxLookAndFeel() override;

    /** Roboto (or the default sans-serif name) by style, ignoring case: "thin", "light",
        "bold", "medium", anything else Regular. Any other family: JUCE's default typeface
        for the font. Never null. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    /** Bounds of a product's custom image; empty here, for derived looks to override. */
    virtual juce::Rectangle<float> getCustomImageBounds();

    /** Background of a combo box's menu; draws nothing here, for derived looks to override. */
    virtual void drawComboBoxMenuBackground (juce::Graphics& g, int width, int height, juce::ComboBox& box);

    /** The two runs of the version line, both in font and colour 0xff9c9c9c:
        "Version: a.b.c (commit) - arch" and "\nDate: dd-mm-yyyy" (the build's date). The
        architecture is the one this program was compiled for. */
    static juce::AttributedString createVersionText (const juce::Font& font);

    /** Roboto Light 14. */
    const juce::Font& getLightFont() const noexcept { return lightFont; }

    /** Roboto Medium 14. */
    const juce::Font& getMediumFont() const noexcept { return mediumFont; }

    /** "Version: a.b.c (commit) - arch" and "Date: dd-mm-yyyy", in the embedded Medium face at 11. */
    const juce::TextLayout& getVersionLayout() const noexcept { return versionLayout; }

    ProductStrings getProductStrings() const { return productStrings; }
    void setProductStrings (ProductStrings strings) { productStrings = std::move (strings); }

    /** Takes ownership of the frame set drawn on the about pages (null removes it). */
    void setImageFrameSet (std::unique_ptr<ImageFrameSet> frameSet);

    /** Stores a copy of the frame set drawn on the about pages. */
    void setImageFrameSet (const ImageFrameSet& frameSet);

    /** The frame set drawn on the about pages, or null. */
    const ImageFrameSet* getImageFrameSet() const noexcept { return imageFrameSet.get(); }

    /** The logo drawable, or null when it could not be built. */
    const juce::Drawable* getLogoDrawable() const noexcept { return logoDrawable.get(); }

    /** The icon of a dialog kind: 0 information, 1 warning, 2 error, 4 key; an invalid
        image for 3 and every other value. Double resolution. */
    juce::Image getDialogIconForKind (int kind) const;

    /** The icon of the dialog's kind (see getDialogIconForKind). */
    juce::Image getDialogIcon (const Dialog& dialog) const;

    /** Draws the dialog's icon (half size, left edge at x 20) and title beside it, the two
        centred on each other vertically; returns the rectangle the title was drawn in. */
    juce::Rectangle<float> drawDialogHeader (juce::Graphics& g, const Dialog& dialog, const juce::AttributedString& title);

    /** The area of the dialog that its message text may use: x = 23 + icon pixel width / 2,
        y = 10, up to 20 pixels from the right and 10 from the bottom (sizes never below 0). */
    juce::Rectangle<int> getDialogTextArea (const Dialog& dialog) const;

    /** The width at which drawDialogHeader lays the dialog's title out: the dialog's width
        less its margins (40), the icon's drawn width and a gap of 10, at least 0. */
    float getDialogTitleWidth (const Dialog& dialog) const;

    void drawBrandBackground (juce::Graphics& g, BrandBackgroundComponent& brand, bool showVersion) override;

    /** Outline and shading of a control; the background colour is not used, nothing is filled. */
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;

    /** A label with empty name and text and no border that lets every mouse click through to the box. */
    juce::Label* createComboBoxTextBox (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;

protected:
    /** The embedded Roboto faces a look resolves fonts to; regular serves every style that
        is not thin, light, medium or bold. Any of them may be null (it did not load). */
    struct RobotoFaces
    {
        juce::Typeface::Ptr thin, light, regular, medium, bold;
    };

    /** Roboto (or the default sans-serif name) by style, ignoring case: "thin", "light",
        "bold", "medium" that face, anything else faces.regular. Any other family, or a face
        that is null: JUCE's default typeface for the font. Never null. */
    static juce::Typeface::Ptr chooseRobotoTypeface (const juce::Font& font, const RobotoFaces& faces);

private:
    RobotoFaces robotoFaces;
    juce::Font lightFont, mediumFont;
    juce::TextLayout versionLayout;
    std::unique_ptr<ImageFrameSet> imageFrameSet;
    std::unique_ptr<juce::Drawable> logoDrawable;
    ProductStrings productStrings;
    juce::Image informationIcon, warningIcon, errorIcon, keyIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (qrxLookAndFeel)
};

/** The component's look-and-feel (its own, a parent's, else the default; the default for a
    null component) as a qrxLookAndFeel, or null when it is another kind. Message thread. */
qrxLookAndFeel* findQrxLookAndFeel (juce::Component* component);
} // namespace quorix
