#include "ui/dialogs/Dialog.h"

#include "engine/naming/ControlCharacters.h"
#include "toolkit/look/FallbackText.h"
#include "ui/InterfaceConstants.h"
#include "ui/look/SonorellLookAndFeel.h"

#include <cmath>

namespace sonorell
{
namespace
{
    constexpr int minimumWidth = 450, minimumHeight = 150;
    constexpr int defaultButtonHeight = 21;
    constexpr int minimumButtonWidth = 80;
    constexpr int buttonGap = 4;
    constexpr float unlimitedHeight = 10000000.0f;
    constexpr juce::uint32 shadowColour = 0x4c000000;

    /** The message of a dialog whose room is too small for it, laid out once at its width and
        drawn at its top-left, inside the dialog's scrolling view. */
    class ScrolledMessage : public juce::Component
    {
    public:
        explicit ScrolledMessage (const juce::AttributedString& text)
            : message (text)
        {
            message.setJustification (juce::Justification::topLeft);
            setInterceptsMouseClicks (false, false);
        }

        /** Lays the message out at width and takes the height it needs. */
        void layOut (int width)
        {
            layout.createLayout (message, (float)width, unlimitedHeight);
            setSize (width, (int)std::ceil (layout.getHeight()));
        }

        void paint (juce::Graphics& g) override { layout.draw (g, getLocalBounds().toFloat()); }

    private:
        juce::AttributedString message;
        juce::TextLayout layout;
    };
} // namespace

Dialog::Dialog (const DialogMessage& message, ResultCallback resultCallback)
    : onResult (std::move (resultCallback))
    , kind (message.kind)
{
    setName ("Dialog");

    titleText.setJustification (juce::Justification::centredTop);
    // Titles and messages may name files: a character Roboto lacks takes a font that has it.
    // A name's escape sequences and invisible controls are shown as escapes; the names in a
    // message were escaped whole where it was written, so its own line feeds stay.
    quorix::FallbackText::appendTo (titleText, ControlCharacters::escapeControls (message.title, false),
                                    TextStyles::light18Bright.getFont(), TextStyles::light18Bright.getColour());

    if (message.message.isNotEmpty())
    {
        messageText.setJustification (juce::Justification::centred);
        quorix::FallbackText::appendTo (messageText, ControlCharacters::escapeControls (message.message, true),
                                        TextStyles::light15Bright.getFont(), juce::Colour (SharedColours::lightTextColour));
    }
}

Dialog::~Dialog()
{
    messageScroller.reset();
    customComponent.reset();
    buttons.clear();
}

juce::TextButton* Dialog::addButton (const juce::String& text, int returnValue)
{
    auto* button = buttons.add (new juce::TextButton (text));
    button->setComponentID (juce::String (returnValue));
    button->addListener (this);
    addAndMakeVisible (button);
    return button;
}

void Dialog::setCustomComponent (std::unique_ptr<juce::Component> component, juce::Rectangle<int> bounds)
{
    customComponent = std::move (component);
    customBounds = bounds;

    if (customComponent != nullptr)
    {
        addAndMakeVisible (*customComponent);
        customComponent->setBounds (bounds);
    }

    setBounds (getRequiredBounds());
}

juce::Rectangle<int> Dialog::getTextBounds() const
{
    juce::AttributedString whole;
    whole.append (titleText.getText() + "\n" + messageText.getText(), TextStyles::light18Bright.getFont());

    juce::TextLayout layout;
    layout.createLayout (whole, 200.0f, unlimitedHeight);

    auto height = (int)(layout.getHeight() + 4.0f);
    if (messageText.getText().isNotEmpty())
        height = juce::jmax (height, 80);
    return {0, 0, (int)(layout.getWidth() + 4.0f), height};
}

juce::Rectangle<int> Dialog::getRequiredBounds()
{
    juce::Rectangle<int> icon;
    if (auto* look = findSonorellLookAndFeel (this))
        icon = look->getDialogIconBounds (*this);

    const auto text = getTextBounds();
    auto width = juce::jmax (text.getWidth(), 200);
    auto height = juce::jmax (text.getHeight(), icon.getBottom()) + 10;

    if (customComponent != nullptr)
    {
        width = juce::jmax (width, customBounds.getWidth());
        height += customBounds.getHeight() + 20;
    }

    int buttonWidth = minimumButtonWidth;
    for (auto* button : buttons)
        buttonWidth = juce::jmax (buttonWidth, getLookAndFeel().getTextButtonWidthToFitText (*button, 0));

    const auto n = buttons.size();
    const auto row = buttonWidth * n + (n > 1 ? buttonGap * (n - 1) : 0);
    return {-20, -10, juce::jmax (juce::jmax (row, width) + 40, 0), juce::jmax (height + 30, 0)};
}

int Dialog::getLowestReturnValue() const
{
    if (buttons.isEmpty())
        return -1;

    auto lowest = getReturnValue (*buttons.getFirst());
    for (auto* button : buttons)
        lowest = juce::jmin (lowest, getReturnValue (*button));
    return lowest;
}

juce::TextButton* Dialog::getConfirmButton() const
{
    for (auto* button : buttons)
        if (getReturnValue (*button) == 1)
            return button;
    return nullptr;
}

int Dialog::getReturnValue (const juce::Button& button)
{
    return button.getComponentID().getIntValue();
}

int Dialog::getButtonHeight()
{
    auto* look = findSonorellLookAndFeel (this);
    if (look != nullptr && !buttons.isEmpty())
        return look->getButtonHeight (*buttons.getFirst());
    return defaultButtonHeight;
}

int Dialog::getMessageOverflow (int width, int height)
{
    auto* look = findSonorellLookAndFeel (this);
    if (look == nullptr || buttons.isEmpty() || customComponent != nullptr || messageText.getText().isEmpty())
        return 0;

    const auto innerHeight = juce::jmax (height - 20, 0);
    const auto rowTop = 10 + innerHeight - juce::jmin (getButtonHeight(), innerHeight);
    const auto titleBottom = look->getDialogTitleArea (*this, width, height).getBottom();

    juce::TextLayout layout;
    layout.createLayout (messageText, (float)juce::jmax (width - 40, 0), unlimitedHeight);
    return juce::jmax (0, (int)std::ceil (layout.getHeight() - ((float)rowTop - titleBottom)));
}

juce::Rectangle<int> Dialog::getPreferredBounds()
{
    const auto width = juce::jmax (getWidth(), minimumWidth);
    const auto height = juce::jmax (getHeight(), minimumHeight);
    return {0, 0, width, height + getMessageOverflow (width, height)};
}

void Dialog::parentHierarchyChanged()
{
    if (buttons.isEmpty())
        return;

    if (auto* lowest = findChildWithID (juce::String (getLowestReturnValue())))
        lowest->toFront (true);
}

void Dialog::paint (juce::Graphics& g)
{
    juce::Path shape;
    shape.addRoundedRectangle (juce::Rectangle<int> (3, 3, juce::jmax (getWidth() - 6, 0), juce::jmax (getHeight() - 6, 0))
                                   .toFloat(),
                               6.0f);
    juce::DropShadow (juce::Colour (shadowColour), 6, {0, 3}).drawForPath (g, shape);

    auto* look = findSonorellLookAndFeel (this);
    if (look == nullptr)
        return;

    look->drawDialogBackground (g, *this);
    const auto title = look->drawDialogTitle (g, *this);
    if (!buttons.isEmpty() && getMessageScroller() == nullptr)
    {
        const auto top = title.getBottom();
        messageLayout.draw (g, {0.0f, top, (float)getWidth(), juce::jmax ((float)buttons.getFirst()->getY() - top, 0.0f)});
    }
}

void Dialog::resized()
{
    const auto innerWidth = juce::jmax (getWidth() - 40, 0);
    const auto innerHeight = juce::jmax (getHeight() - 20, 0);
    const auto buttonHeight = juce::jmin (getButtonHeight(), innerHeight);
    const auto rowTop = 10 + innerHeight - buttonHeight;

    int buttonWidth = minimumButtonWidth;
    for (auto* button : buttons)
        buttonWidth = juce::jmax (buttonWidth, getLookAndFeel().getTextButtonWidthToFitText (*button, buttonHeight));

    // One slot per button over the inner width (a single button's slot is the whole width).
    const auto n = buttons.size();
    if (n > 0)
    {
        const auto share = (int)((double)innerWidth * (1.0 / n));
        const auto slotWidth = (juce::jmax (n, 2) * share) / n;
        auto x = 20;
        for (auto* button : buttons)
        {
            const auto w = juce::jmin (slotWidth, 20 + innerWidth - x);
            button->setBounds (x + (w - buttonWidth) / 2, rowTop, buttonWidth, buttonHeight);
            x += w;
        }
    }

    messageLayout.createLayout (messageText, (float)innerWidth, unlimitedHeight);
    placeMessageScroller (innerWidth, rowTop);

    if (customComponent != nullptr && customComponent->isVisible())
    {
        const auto y0 = juce::jmin (getTextBounds().getHeight() + 10, innerHeight - buttonHeight);
        customComponent->setBounds (20 + innerWidth / 2 - customBounds.getWidth() / 2, 10 + y0, customBounds.getWidth(),
                                    juce::jmax (innerHeight - buttonHeight - y0 - 10, 0));
    }
}

void Dialog::placeMessageScroller (int innerWidth, int rowTop)
{
    auto* look = findSonorellLookAndFeel (this);
    const bool hasMessage = look != nullptr && !buttons.isEmpty() && customComponent == nullptr && messageText.getText().isNotEmpty();
    const auto top = hasMessage ? (int)std::ceil (look->getDialogTitleArea (*this, getWidth(), getHeight()).getBottom()) : 0;
    const auto room = rowTop - 6 - top;

    if (!hasMessage || messageLayout.getHeight() <= (float)(rowTop - top))
    {
        if (messageScroller != nullptr)
            messageScroller->setVisible (false);
        return;
    }

    if (messageScroller == nullptr)
    {
        messageScroller = std::make_unique<juce::Viewport>();
        messageScroller->setScrollBarsShown (true, false);
        messageScroller->setViewedComponent (new ScrolledMessage (messageText), true);
        addChildComponent (*messageScroller);
    }

    messageScroller->setBounds (20, top, innerWidth, juce::jmax (room, 0));
    const auto viewWidth = juce::jmax (innerWidth - messageScroller->getScrollBarThickness() - 4, 0);
    static_cast<ScrolledMessage*> (messageScroller->getViewedComponent())->layOut (viewWidth);
    messageScroller->setVisible (true);
}

void Dialog::buttonClicked (juce::Button* button)
{
    // The callback may show another overlay, which deletes this dialog: it runs from a copy,
    // and the dialog is closed only while it still exists.
    juce::Component::SafePointer<Dialog> alive (this);
    const auto result = getReturnValue (*button);

    if (auto callback = onResult)
        callback (result, *this);

    if (alive != nullptr)
        closeOverlay();
}

std::unique_ptr<Dialog> createMessageDialog (const DialogMessage& message)
{
    auto dialog = std::make_unique<Dialog> (message);
    dialog->addButton (juce::translate ("OK"), 1);
    return dialog;
}

std::unique_ptr<Dialog> createConfirmationDialog (const DialogMessage& message, std::function<void()> onConfirm,
                                                  std::function<void()> onCancel, const juce::String& confirmText,
                                                  const juce::String& cancelText)
{
    auto dialog = std::make_unique<Dialog> (message, [onConfirm, onCancel] (int result, Dialog&)
                                            {
        if (result == 1 && onConfirm)
            onConfirm();
        else if (result == 0 && onCancel)
            onCancel(); });
    dialog->addButton (confirmText, 1);
    dialog->addButton (cancelText, 0);
    return dialog;
}
} // namespace sonorell
