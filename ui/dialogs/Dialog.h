#pragma once

#include "core/DialogMessage.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace sonorell
{
/** A message dialog shown over the main content: an icon of the message's kind, a title and
    a text. The look-and-feel draws its icon and title from what this class offers.
    Thread: message thread. */
class Dialog : public juce::Component
{
public:
    /** A dialog named "Dialog" of the message's kind, whose title is the message's title in
        Roboto Light 18 (0xfff1f1f1), centred at the top. No size is set. */
    explicit Dialog (const DialogMessage& message);

    /** The icon kind: 0 information, 1 warning, 2 error, 3 plain (no icon), 4 input. */
    int getKind() const noexcept { return kind; }

    /** A copy of the title text as it is drawn. */
    juce::AttributedString getTitleText() const { return titleText; }

private:
    juce::AttributedString titleText;
    int kind = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Dialog)
};
} // namespace sonorell
