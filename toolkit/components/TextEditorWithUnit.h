#pragma once

#include "toolkit/components/CyclingSelectorButton.h"

namespace quorix
{
/** A text field with a unit selector at its right end that cycles through unit texts on
    each click. It only owns and lays out the two; text and units are read and set through
    them. Its look comes from the look-and-feel in force. Message thread. */
class TextEditorWithUnit : public juce::Component
{
public:
    /** unitSelectorWidth: fixed selector width in pixels; 0 or less: as wide as its widest unit. */
    explicit TextEditorWithUnit (int unitSelectorWidth);
    ~TextEditorWithUnit() override;

    juce::TextEditor& getTextEditor() noexcept { return editor; }
    CyclingSelectorButton& getUnitSelector() noexcept { return unitSelector; }

    /** Takes effect at the next resize. */
    void setUnitSelectorWidth (int width) noexcept { unitSelectorWidth = width; }

    /** The selector at the right (never wider than the component), the editor in the rest. */
    void resized() override;

private:
    juce::TextEditor editor;
    CyclingSelectorButton unitSelector;
    int unitSelectorWidth;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextEditorWithUnit)
};
} // namespace quorix
