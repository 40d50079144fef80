#pragma once

#include "toolkit/look/FallbackTextCache.h"
#include "toolkit/look/ImageFrameSet.h"
#include "toolkit/look/qrxLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace sonorell
{
class Dialog;

/** The program's look: the dark palette, the four embedded Roboto faces (Thin, Light,
    Medium, Bold) and the product's double-density artwork for buttons, combo boxes, text
    fields, popups, table strips, panels and dialogs.

    The main window owns one instance and makes it the default look-and-feel. A component
    that needs one of the operations added here finds the instance with
    findSonorellLookAndFeel (a dynamic type test) and falls back to its own constants when
    the test fails.

    All artwork is decoded and the typefaces are created in the constructor; afterwards no
    operation changes the instance, except that the texts of file-browser rows and popup
    items are laid out on first use and kept (quorix::FallbackTextCache). Artwork that does
    not decode becomes a null image, which every operation treats as 0 x 0 and skips.
    Thread: message thread only. */
class SonorellLookAndFeel : public quorix::qrxLookAndFeel
{
public:
    /** Decodes the artwork, sets the product's colours and creates the typefaces. */
    SonorellLookAndFeel();

    ~SonorellLookAndFeel() override;

    /** Decodes PNG data of size bytes (not copied). At scale 1 the image is returned as it
        is decoded, otherwise a copy rescaled to (width x scale, height x scale) with high
        quality. Data that does not decode gives a null image. Any thread. */
    static juce::Image loadScaledPngImage (int size, const void* data, float scale);

    //==============================================================================
    /** "Roboto" or JUCE's default sans-serif name: by style, ignoring case, "thin" the Thin
        face, "light" Light, "bold" (also a font made bold through its flags) Bold, any other
        style Medium. Any other family: the system's face for the font. Never null: a face
        that could not be created falls back to the system's. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    //==============================================================================
    // Buttons
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    /** Roboto Light 14; the height is not used. */
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    /** ceil (text width in getTextButtonFont) + the width of both button end pieces (16). */
    int getTextButtonWidthToFitText (juce::TextButton& button, int buttonHeight) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down) override;

    // Text editors
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    /** Draws nothing: the field artwork has its own edge. */
    void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    // File browser (JUCE's own file chooser)
    /** The title alone, in Roboto Medium 14 (0xfff1f1f1), centred; the instructions are not shown. */
    juce::AttributedString createFileChooserHeaderText (const juce::String& title,
                                                        const juce::String& instructions) override;
    /** The folder or document icon, the name, the size (files only) and the date, in Roboto 13
        (Medium for folders, Light for files); characters Roboto lacks are drawn in a system
        font that has them (quorix::FallbackText), and the name is shortened for the room left
        as it is drawn (shortenFileNameForRow). Each text is laid out on its first paint only. */
    void drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File& file,
                             const juce::String& filename, juce::Image* icon, const juce::String& fileSizeDescription,
                             const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                             int itemIndex, juce::DirectoryContentsDisplayComponent& list) override;
    /** A drawable button named "up" showing an upward arrow in 0xfff1f1f1; the caller owns it. */
    juce::Button* createFileBrowserGoUpButton() override;
    /** Lays the browser out, gives its current-path box a HackyFeel of its own (once per
        box; it is deleted after the box) and its file-name box a quorix::FallbackFontSwitch. */
    void layoutFileBrowserComponent (juce::FileBrowserComponent& browser,
                                     juce::DirectoryContentsDisplayComponent* fileList,
                                     juce::FilePreviewComponent* preview, juce::ComboBox* currentPathBox,
                                     juce::TextEditor* filenameBox, juce::Button* goUpButton) override;

    // Alert windows
    /** JUCE's alert window, made non-opaque. */
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;
    /** The panel fill, the error icon (for every icon type) at half its size from the corner,
        and the text beside it. */
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                       juce::TextLayout& textLayout) override;
    /** On the taskbar, with a drop shadow, semi-transparent (0x40000101). */
    int getAlertBoxWindowFlags() override;
    /** Roboto Light 14. */
    juce::Font getAlertWindowMessageFont() override;

    // Popup menus
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    /** The icon, then the text in Roboto Light 14 (characters Roboto lacks in a system font
        that has them), cut at the end of its room when wider. */
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    /** A separator: the height of the middle popup-bottom piece (12), width unchanged. An
        item: height 22 (Roboto Light 14 + 8), width max (standard height, text width + 8). */
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    // Combo boxes
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    /** Roboto Light 14 when the box is enabled, Roboto Medium 14 when not. */
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    /** The label between the left piece and a square of the box's height at the right. */
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;

    // Labels
    void drawLabel (juce::Graphics& g, juce::Label& label) override;
    /** The label's own font. */
    juce::Font getLabelFont (juce::Label& label) override;

    // Tooltips
    /** JUCE's tooltip placement (left of or above the pointer past the parent area's centre,
        kept inside it), then 10 wider and 5 higher. */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

    // Table headers and progress bars
    /** A name "title;subtitle" draws the title centred on the baseline at half the height
        and the subtitle one line lower, ending where the title ends. */
    void drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                const juce::String& columnName, int columnId, int width, int height,
                                bool isMouseOver, bool isMouseDown, int columnFlags) override;
    void drawProgressBar (juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                          const juce::String& textToShow) override;

    //==============================================================================
    /** (0, 0, 54, 21): the logical size of the combo box artwork. */
    juce::Rectangle<float> getCustomImageBounds() override;
    /** The popup background (see drawComboBoxPopup). */
    void drawComboBoxMenuBackground (juce::Graphics& g, int width, int height, juce::ComboBox& box) override;

    /** The logical size of the combo box artwork as integers: (0, 0, 54, 21). */
    virtual juce::Rectangle<int> getDefaultComboBoxBounds();

    /** Background of a combo box's own popup, which covers the box and extends below it:
        the box's face pressed at the top, the side pieces down to the bottom pieces
        (6 high) in the last rows. */
    virtual void drawComboBoxPopup (juce::Graphics& g, int width, int height, juce::ComboBox& box);

    /** Half the height of the button artwork (17); 0 when it did not decode. The button is
        not read. */
    virtual int getButtonHeight (juce::Button& button);

    /** The table header artwork stretched over (x, y, width, height). */
    virtual void drawTableHeaderStrip (juce::Graphics& g, int x, int y, int width, int height);

    /** The table footer artwork stretched over (x, y, width, height). */
    virtual void drawTableFooterStrip (juce::Graphics& g, int x, int y, int width, int height);

    /** The 13-pixel track beside the rows (0xff282828) and the table's three vertical lines
        (0xff9c9c9c) at x 0, width - 14 and width - 1. */
    virtual void drawTableBodyBackground (juce::Graphics& g, int width, int height);

    /** Odd unselected rows 0xff282828, even and selected rows 0xff363636, from x 1. */
    virtual void drawTableRowBackground (juce::Graphics& g, int width, int height, int rowIndex, bool selected);

    /** The area as a rounded rectangle, corner size 6. */
    virtual juce::Path getPanelPath (juce::Rectangle<float> area);

    /** The panel's hairline edge: 0.5 thick, half a pixel inside area, lighter at the top. */
    virtual void drawPanelEdge (juce::Graphics& g, juce::Rectangle<int> area);

    /** Fills the panel shape of area in 0xff333333. */
    virtual void fillPanel (juce::Graphics& g, juce::Rectangle<int> area);

    /** Brightens or darkens each pixel's brightness and saturation at random by a factor of
        1 +- 1/51.2, from a random source seeded by the image's size. */
    virtual void addImageNoise (juce::Image& image);

    /** A dialog's panel: filled and edged over its size less 3 at the right and bottom (the
        shadow's room). */
    virtual void drawDialogBackground (juce::Graphics& g, juce::Component& dialog);

    /** Draws the dialog's icon and title, centred against each other vertically; returns
        the rectangle the title was drawn in. */
    virtual juce::Rectangle<float> drawDialogTitle (juce::Graphics& g, Dialog& dialog);

    /** The rectangle drawDialogTitle would draw the title in, were the dialog width x height. */
    juce::Rectangle<float> getDialogTitleArea (Dialog& dialog, int width, int height);

    /** The icon of the dialog's kind: 0 information, 1 warning, 2 error, 4 input; a null
        image for 3 and any other kind. Double density. */
    virtual juce::Image getDialogIcon (Dialog& dialog);

    /** Where the icon sits: (10, 5, icon width / 2, icon height / 2), rounded up. */
    virtual juce::Rectangle<int> getDialogIconBounds (Dialog& dialog);

    /** The area right of the icon that the dialog's text may use. */
    virtual juce::Rectangle<int> getDialogTextArea (Dialog& dialog);

    /** Roboto Light 18. */
    virtual juce::Font getDialogHeadlineFont();

    /** Roboto Light 15. */
    virtual juce::Font getDialogTextFont();

    /** The text-field artwork (frame 0) over (0, 0, width, height), with the white veil
        when highlighted. */
    virtual void drawIncrementValueEditorBackground (juce::Graphics& g, int width, int height, bool highlighted);

    /** Three pieces of double-density artwork side by side over area: the ends at their
        width times scale, the middle stretched between them (width 0 when the ends fill the
        area; they keep their widths and overlap). An overlay with alpha 0 draws the pieces,
        alpha 255 only their silhouettes in the overlay colour, anything between both. */
    virtual void drawThreePartImage (juce::Graphics& g, juce::Image left, juce::Image middle, juce::Image right,
                                     float scale, juce::Colour overlay, juce::Rectangle<float> area);

    //==============================================================================
    /** The decoded artwork, left to right (and the faces), for whoever draws with it. */
    const juce::Array<juce::Image>& getComboBoxImages() const noexcept { return comboBoxImages; }
    const juce::Array<juce::Image>& getPopupSideImages() const noexcept { return popupSideImages; }
    const juce::Array<juce::Image>& getPopupBottomImages() const noexcept { return popupBottomImages; }
    const juce::Array<juce::Image>& getTableHeaderImages() const noexcept { return tableHeaderImages; }
    const juce::Array<juce::Image>& getTableFooterImages() const noexcept { return tableFooterImages; }
    const juce::Image& getInformationIcon() const noexcept { return informationIcon; }
    const juce::Image& getWarningIcon() const noexcept { return warningIcon; }
    const juce::Image& getErrorIcon() const noexcept { return errorIcon; }
    const juce::Image& getInputIcon() const noexcept { return inputIcon; }
    const juce::Image& getCheckBoxImage() const noexcept { return checkBoxImage; }
    const juce::OwnedArray<quorix::ImageFrameSet>& getButtonFrameSets() const noexcept { return buttonFrameSets; }
    const juce::OwnedArray<quorix::ImageFrameSet>& getTextFieldFrameSets() const noexcept { return textFieldFrameSets; }
    const juce::Typeface::Ptr& getThinTypeface() const noexcept { return productFaces.thin; }
    const juce::Typeface::Ptr& getLightTypeface() const noexcept { return productFaces.light; }
    const juce::Typeface::Ptr& getMediumTypeface() const noexcept { return productFaces.medium; }
    const juce::Typeface::Ptr& getBoldTypeface() const noexcept { return productFaces.bold; }

private:
    /** Frame index of each of the three frame sets, as three images (null where missing). */
    static juce::Array<juce::Image> getFrames (const juce::OwnedArray<quorix::ImageFrameSet>& sets, int frameIndex);

    juce::Array<juce::Image> comboBoxImages;
    juce::Array<juce::Image> popupSideImages;
    juce::Array<juce::Image> popupBottomImages;
    juce::Array<juce::Image> tableHeaderImages;
    juce::Array<juce::Image> tableFooterImages;
    juce::Image informationIcon, warningIcon, errorIcon, inputIcon;
    juce::Image checkBoxImage;
    juce::OwnedArray<quorix::ImageFrameSet> buttonFrameSets;
    juce::OwnedArray<quorix::ImageFrameSet> textFieldFrameSets;
    RobotoFaces productFaces; // no Regular here: regular shares the Medium face

    // Texts of file-browser rows and popup items, laid out once (characters Roboto lacks in
    // a system font that has them); cutTexts holds row texts shortened to a narrower room.
    quorix::FallbackTextCache fileRowTexts, directoryRowTexts, popupItemTexts, cutTexts;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SonorellLookAndFeel)
};

/** The component's look-and-feel (its own, a parent's, else the default; the default for a
    null component) as the product's, or null when it is another kind. Message thread. */
SonorellLookAndFeel* findSonorellLookAndFeel (juce::Component* component);
} // namespace sonorell
