#include "toolkit/components/Dialog.h"

#include "toolkit/look/PanelDrawing.h"
#include "toolkit/look/qrxLookAndFeel.h"

namespace quorix
{
namespace
{
    constexpr juce::uint32 messageColour = 0xffcdcdcd;
    constexpr juce::uint32 buttonTextColour = 0xfff1f1f1;
    constexpr float unlimitedHeight = 10000000.0f;
    constexpr int minimumButtonWidth = 60;

    int readResult (const juce::Component& button)
    {
        return button.getComponentID().getIntValue();
    }

    /** The display whose whole area contains point, or null. */
    const juce::Displays::Display* findDisplayContaining (juce::Point<int> point)
    {
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            if (display.totalArea.contains (point))
                return &display;
        return nullptr;
    }
} // namespace

Dialog::Dialog (const juce::String& title, const juce::String& message, DialogKind kindToUse,
                juce::ModalComponentManager::Callback* modalCallback, juce::Component* owner)
    : Panel (modalCallback, false, true, owner, {0, 0, 200, 100})
    , kind (kindToUse)
{
    setName ("Dialog");

    titleText.setJustification (juce::Justification::centredTop);
    titleText.append (title, TextStyles::dialogTitle.getFont(), TextStyles::dialogTitle.getColour());

    messageText.setJustification (juce::Justification::left);
    if (message.isNotEmpty())
    {
        messageText.append (message, TextStyles::dialogMessage.getFont(), juce::Colour (messageColour));
        messageText.setJustification (juce::Justification::centred);
    }

    setBounds (getPreferredBounds());
}

Dialog::~Dialog() = default;

juce::Rectangle<int> Dialog::getPreferredBounds()
{
    juce::AttributedString both;
    both.append (titleText.getText() + "\n" + messageText.getText(), TextStyles::dialogTitle.getFont());
    juce::TextLayout layout;
    layout.createLayout (both, 1000.0f, unlimitedHeight);

    int width = 0, height = 0;
    if (customComponent != nullptr)
    {
        width = juce::jmax (getWidth(), customComponent->getWidth());
        height = juce::jmax (getHeight(), customComponent->getHeight());
    }
    else
    {
        width = juce::jmax (200, (int)layout.getWidth());
        height = getHeight();
    }

    return {-20, -10, juce::jmax (0, width + 40), juce::jmax (0, height + 20)};
}

juce::TextButton* Dialog::addButton (const juce::String& text, int returnValue)
{
    auto* button = buttons.add (new juce::TextButton (text));
    button->setComponentID (juce::String (returnValue));
    button->addListener (this);
    button->setColour (juce::TextButton::textColourOffId, juce::Colour (buttonTextColour));
    addAndMakeVisible (button);

    // From now on a button holds the focus; Escape reaches the dialog through it.
    setWantsKeyboardFocus (false);
    return button;
}

juce::TextButton* Dialog::getButton (int returnValue)
{
    for (auto* button : buttons)
        if (readResult (*button) == returnValue)
            return button;
    return nullptr;
}

void Dialog::setCustomComponent (std::unique_ptr<juce::Component> component)
{
    customComponent = std::move (component);

    if (customComponent != nullptr)
    {
        auto width = customComponent->getWidth();
        auto height = customComponent->getHeight();
        if (height < 1)
            height = getHeight() / 2;
        if (width < 1)
            width = getWidth() / 2;
        customComponent->setBounds (0, 0, width, height);
        addAndMakeVisible (*customComponent);
    }

    setBounds (getPreferredBounds());
}

juce::TextLayout& Dialog::getMessageLayout()
{
    return messageLayout;
}

float Dialog::measureTitleHeight (float contentWidth)
{
    // As wide as the header draws it, so that the height reserved here is the height drawn.
    auto titleWidth = juce::jmax (0.0f, contentWidth - 3.0f);
    if (auto* qrx = findQrxLookAndFeel (this))
        titleWidth = qrx->getDialogTitleWidth (*this);

    juce::TextLayout title;
    title.createLayout (titleText, titleWidth, unlimitedHeight);
    return title.getHeight();
}

void Dialog::resized()
{
    const auto contentWidth = juce::jmax (0, getWidth() - 40);
    const auto innerHeight = juce::jmax (0, getHeight() - 20);
    const auto buttonHeight = juce::jmin (innerHeight, 21);
    const auto contentHeight = innerHeight - buttonHeight;
    const auto rowTop = contentHeight + 10;

    if (!buttons.isEmpty())
    {
        const auto slot = juce::roundToInt ((double)contentWidth / (double)buttons.size());
        auto buttonWidth = minimumButtonWidth;
        for (auto* button : buttons)
            buttonWidth = juce::jmax (buttonWidth, getLookAndFeel().getTextButtonWidthToFitText (*button, buttonHeight));

        auto x = 20;
        auto left = contentWidth;
        for (auto* button : buttons)
        {
            const auto taken = juce::jmin (slot, left);
            button->setBounds (x + (taken - buttonWidth) / 2 + 5, rowTop, juce::jmax (0, buttonWidth - 10), buttonHeight);
            x += taken;
            left -= taken;
        }
    }

    contentArea = {20, 10, contentWidth, contentHeight};
    messageLayout.createLayout (messageText, (float)contentWidth, unlimitedHeight);
    repaint();

    auto wantedHeight = measureTitleHeight ((float)contentWidth) + messageLayout.getHeight() + 30.0f;

    if (customComponent != nullptr)
    {
        const auto customHeight = customComponent->getHeight();
        wantedHeight += (float)customHeight;
        const auto top = contentHeight - juce::jmin (contentHeight, customHeight + 10);
        customComponent->setTopLeftPosition (20, top + 10);
    }

    // Its place on the screen tells which display's user area caps the dialog.
    if (const auto* display = findDisplayContaining (getScreenPosition()))
    {
        const auto& userArea = display->userArea;
        juce::Rectangle<int> fitted (getX(), getY(), juce::jmin (getWidth(), userArea.getWidth()),
                                     juce::jmin ((int)(wantedHeight + 40.0f), userArea.getHeight()));

        // A dialog grown downwards moves up as far as needed to stay on the user area.
        auto* parent = getParentComponent();
        const auto area = parent != nullptr ? parent->getLocalArea (nullptr, userArea) : userArea;
        setBounds (fitted.constrainedWithin (area));
    }
}

void Dialog::paint (juce::Graphics& g)
{
    drawPanelFrame (g, *this);

    juce::Rectangle<float> titleArea (20.0f, 10.0f, (float)juce::jmax (0, getWidth() - 40), 0.0f);
    if (auto* qrx = findQrxLookAndFeel (this))
        titleArea = qrx->drawDialogHeader (g, *this, titleText);

    if (buttons.isEmpty())
        return;

    const auto top = titleArea.getBottom();
    messageLayout.draw (g, {0.0f, top, (float)getWidth(), juce::jmax (0.0f, (float)buttons.getFirst()->getY() - top)});
}

void Dialog::parentHierarchyChanged()
{
    focusLowestButton();
}

void Dialog::visibilityChanged()
{
    // A desktop dialog is not yet showing when it joins the desktop; it takes the focus here.
    if (isShowing())
        focusLowestButton();
}

void Dialog::focusLowestButton()
{
    if (buttons.isEmpty() || !isShowing())
        return;

    auto lowest = readResult (*buttons.getFirst());
    for (auto* button : buttons)
        lowest = juce::jmin (lowest, readResult (*button));

    if (auto* button = findChildWithID (juce::String (lowest)))
        button->toFront (true);
}

void Dialog::buttonClicked (juce::Button* button)
{
    closeWithResult (readResult (*button));
}

std::unique_ptr<Dialog> makeMessageDialog (const juce::String& title, const juce::String& message, DialogKind kind,
                                           juce::ModalComponentManager::Callback* modalCallback,
                                           juce::Component* owner)
{
    auto dialog = std::make_unique<Dialog> (title, message, kind, modalCallback, owner);

    if (kind == DialogKinds::information || kind == DialogKinds::error)
    {
        dialog->addButton ("OK", 1);
    }
    else if (kind == DialogKinds::warning)
    {
        dialog->addButton ("OK", 1);
        dialog->addButton ("Cancel", 0);
    }

    return dialog;
}

void showMessageDialog (const juce::String& title, const juce::String& message, DialogKind kind,
                        juce::ModalComponentManager::Callback* modalCallback, juce::Component* owner)
{
    struct Request
    {
        juce::String title, message;
        DialogKind kind;
        juce::ModalComponentManager::Callback* modalCallback;
        juce::Component* owner;
    };
    Request request{title, message, kind, modalCallback, owner};

    // Components are made on the message thread only. Shown modally and not kept, the dialog
    // belongs to JUCE's modal manager from then on.
    juce::MessageManager::getInstance()->callFunctionOnMessageThread (
        [] (void* data) -> void*
        {
            const auto& r = *static_cast<Request*> (data);
            makeMessageDialog (r.title, r.message, r.kind, r.modalCallback, r.owner).release()->show ({});
            return nullptr;
        },
        &request);
}
} // namespace quorix
