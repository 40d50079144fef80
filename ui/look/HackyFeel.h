#pragma once

#include "ui/look/SonorellLookAndFeel.h"

namespace sonorell
{
/** The look-and-feel of a file browser's current-path box: a complete product look whose
    text editor is a plain dark strip without outline and whose labels shorten their text
    with an ellipsis on one line.

    The browser's layout gives each path box one, which lives exactly as long as the box
    (quorix::setComponentOwnedLookAndFeel). Thread: message thread. */
class HackyFeel : public SonorellLookAndFeel
{
public:
    HackyFeel();
    ~HackyFeel() override;

    /** Fills (1, 5, editor width - 2, editor height - 6) in 0xff2d2d2d; the editor's own size
        is used, not the arguments. */
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    /** Draws nothing. */
    void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;

    /** The label's text on one line in getLabelFont and its colour (darker when disabled),
        shortened with an ellipsis when too long, over its background colour. */
    void drawLabel (juce::Graphics& g, juce::Label& label) override;

    /** The label's own font, or for a text with characters that font lacks, the system font
        quorix::FallbackFontSwitch chooses for the whole text (a path with Japanese folder
        names). Also the font of the label's editor. Chosen again only when the label's text
        or font has changed since the last call; otherwise it allocates nothing. */
    juce::Font getLabelFont (juce::Label& label) override;

    /** How many instances exist right now. Message thread. */
    static int getNumLiveInstances() noexcept;

private:
    // The last label text and font getLabelFont chose for, and its choice.
    juce::String labelText;
    juce::Font labelFont, fontForLabelText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HackyFeel)
};
} // namespace sonorell
