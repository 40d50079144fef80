#include "ui/widgets/IncrementValueEditor.h"

#include "toolkit/values/ListenerCalls.h"
#include "ui/InterfaceConstants.h"
#include "ui/look/SonorellLookAndFeel.h"

#include <cmath>

namespace sonorell
{
namespace
{
    constexpr juce::uint32 lineColour = 0xff6f6f6f;
    constexpr juce::uint32 caretColour = 0xff9c9c9c;
    constexpr juce::uint32 editorFill = 0xff333333;

    juce::String signText()
    {
        return juce::String::charToString ((juce::juce_wchar)0xb1); // "±"
    }

    /** Keeps typed and pasted text to what can still become a number of the field's kind. */
    class CustomInputFilter : public juce::TextEditor::InputFilter
    {
    public:
        CustomInputFilter (bool negativeAllowed, int maximumLength)
            : allowNegative (negativeAllowed)
            , maxLength (maximumLength)
        {
        }

        juce::String filterNewText (juce::TextEditor& editor, const juce::String& input) override
        {
            auto text = input.retainCharacters (allowNegative ? "-0123456789." : "0123456789.");

            const auto selection = editor.getHighlightedRegion();
            const auto total = editor.getTotalNumChars();
            if (maxLength > 0)
                text = text.substring (0, juce::jmax (0, maxLength - (total - selection.getLength())));

            if (text.isEmpty())
                return {};

            if (selection.getLength() == total)
            {
                // The input replaces everything: a leading "-" or "." gets its 0.
                const auto first = text.substring (0, 1);
                auto rest = text.substring (1).removeCharacters ("-");
                if (first == "-" && rest.startsWith ("."))
                    rest = "0" + rest;
                text = first + rest;
                if (first == ".")
                    text = "0" + text;
                if (!allowNegative)
                    text = signText() + text;
                return text;
            }

            const auto whole = editor.getText();
            const auto kept = whole.substring (0, selection.getStart()) + whole.substring (selection.getEnd());
            if (kept.contains ("."))
                text = text.removeCharacters (".");
            // A sign only at the very start of a field that has none.
            if (kept.contains ("-") || selection.getStart() != 0)
                text = text.removeCharacters ("-");
            if ((whole.endsWith (signText()) || whole.endsWith ("-")) && text.startsWith ("."))
                text = "0" + text;
            return text;
        }

    private:
        bool allowNegative;
        int maxLength;
    };
} // namespace

//==============================================================================
IncrementValueEditor::TriangleButton::TriangleButton (int directionToPoint)
    : juce::Button ("TriangleButton")
    , direction (directionToPoint)
{
    switch (direction)
    {
        case 0:
            triangle.addTriangle (0.5f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f);
            break;
        case 1:
            triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);
            break;
        case 2:
            triangle.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f);
            break;
        case 3:
            triangle.addTriangle (0.0f, 0.5f, 1.0f, 0.0f, 1.0f, 1.0f);
            break;
        default:
            break;
    }
}

void IncrementValueEditor::TriangleButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const juce::Colour dimmed (SharedColours::dimmedTextColour);
    juce::Colour colour;
    if (!isEnabled())
        colour = juce::Colour::fromRGBA ((juce::uint8) (dimmed.getRed() * 0.625f), (juce::uint8) (dimmed.getGreen() * 0.625f),
                                         (juce::uint8) (dimmed.getBlue() * 0.625f), dimmed.getAlpha());
    else
        colour = highlighted || down ? juce::Colour (SharedColours::lightTextColour) : dimmed;

    const juce::Rectangle<float> area ((float)border, (float)border, (float)juce::jmax (0, getWidth() - 2 * border),
                                       (float)juce::jmax (0, getHeight() - 2 * border));
    if (g.getClipBounds().isEmpty() || triangle.isEmpty() || area.isEmpty())
        return;

    g.setColour (colour);
    g.fillPath (triangle, triangle.getTransformToScaleToFit (area, true));
}

//==============================================================================
IncrementValueEditor::LookAndFeel::LookAndFeel()
{
    const juce::Colour light (SharedColours::lightTextColour);
    setColour (juce::Label::textColourId, light);
    setColour (juce::TextEditor::highlightedTextColourId, light);
    setColour (juce::TextEditor::highlightColourId,
               juce::Colour::fromRGBA ((juce::uint8) (light.getRed() * 0.71428573f), (juce::uint8) (light.getGreen() * 0.71428573f),
                                       (juce::uint8) (light.getBlue() * 0.71428573f), light.getAlpha()));
    setColour (juce::CaretComponent::caretColourId, juce::Colour (caretColour));
}

void IncrementValueEditor::LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                                  juce::TextEditor&)
{
    g.setColour (juce::Colour (editorFill));
    g.fillRect (3, 3, juce::jmax (0, width - 6), juce::jmax (0, height - 6));
}

void IncrementValueEditor::LookAndFeel::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) {}

//==============================================================================
IncrementValueEditor::IncrementValueEditor (bool nonNegativeKind, float stepToUse)
    : step (stepToUse)
    , nonNegative (nonNegativeKind)
{
    setOpaque (false);
    valueLabel.setOpaque (false);
    valueLabel.setJustificationType (juce::Justification::centredRight);
    valueLabel.addListener (this);
    addAndMakeVisible (valueLabel);

    upButton.addListener (this);
    downButton.addListener (this);
    downButton.addMouseListener (this, false);
    valueLabel.addMouseListener (this, false);
    upButton.addMouseListener (this, false);
    addAndMakeVisible (upButton);
    addAndMakeVisible (downButton);

    valueLabel.setEditable (true, true, false);
    upButton.setEnabled (true);
    downButton.setEnabled (true);
    setRepaintsOnMouseActivity (true);
}

IncrementValueEditor::~IncrementValueEditor()
{
    // The label's editor may still use the look-and-feel this editor owns.
    valueLabel.hideEditor (true);
    valueLabel.removeListener (this);
}

float IncrementValueEditor::getValue() const
{
    auto text = valueLabel.getText();
    if (nonNegative && text.startsWith (signText()))
        text = text.substring (1);
    return text.getFloatValue();
}

void IncrementValueEditor::setValue (float value, juce::NotificationType notification)
{
    valueLabel.setText ((nonNegative ? signText() : juce::String()) + juce::String (value, 2), notification);
    quorix::callListenersNewestFirst (listeners, [this] (IncrementValueEditorListener& l)
                                      { l.editorValueChanged (*this); });
}

void IncrementValueEditor::addListener (IncrementValueEditorListener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void IncrementValueEditor::removeListener (IncrementValueEditorListener* listener)
{
    listeners.remove (listener);
}

void IncrementValueEditor::mouseMove (const juce::MouseEvent&)
{
    repaint();
}

void IncrementValueEditor::mouseExit (const juce::MouseEvent&)
{
    repaint();
}

void IncrementValueEditor::paint (juce::Graphics& g)
{
    if (auto* look = findSonorellLookAndFeel (this))
        look->drawIncrementValueEditorBackground (g, getWidth(), getHeight(), isMouseOver (true) && isEnabled());
}

void IncrementValueEditor::paintOverChildren (juce::Graphics& g)
{
    g.setColour (juce::Colour (lineColour));
    const auto x = buttonColumn.getX(), y = buttonColumn.getY();
    const auto w = buttonColumn.getWidth(), h = buttonColumn.getHeight();

    if (h - 2 > 0)
        g.fillRect (x, y + 1, 1, h - 2);
    if (w - 1 > 0)
        g.fillRect (x, y + h / 2, w - 1, 1);
}

void IncrementValueEditor::resized()
{
    const auto width = getWidth(), height = getHeight();
    const auto textWidth = (int)std::ceil (valueLabel.getFont().getStringWidthFloat ("+100.00"));
    const auto labelArea = (int)((float)width - (float)height * 0.75f);
    const auto labelWidth = juce::jmin (width, labelArea);

    const auto inset = juce::jmax (0, (int)std::nearbyint ((float)(labelArea - textWidth) * 0.5f));
    valueLabel.setBounds (inset, 0, juce::jmax (0, labelWidth - 2 * inset), juce::jmax (0, height));

    const auto lowerHalf = juce::jmax (0, height - height / 2);
    upButton.setBounds (labelWidth, 0, width - labelWidth, lowerHalf);
    downButton.setBounds (labelWidth, height / 2, width - labelWidth, lowerHalf);
    buttonColumn = {labelWidth, 0, width - labelWidth, height};
}

void IncrementValueEditor::labelTextChanged (juce::Label*)
{
    quorix::callListenersNewestFirst (listeners, [this] (IncrementValueEditorListener& l)
                                      { l.editorValueChanged (*this); });
}

void IncrementValueEditor::editorShown (juce::Label*, juce::TextEditor& editor)
{
    editor.setColour (juce::TextEditor::textColourId, juce::Colour (SharedColours::lightTextColour));
    if (editorLookAndFeel == nullptr)
        editorLookAndFeel = std::make_unique<LookAndFeel>();
    editor.setLookAndFeel (editorLookAndFeel.get());
    editor.applyFontToAllText (editor.getFont());
    editor.setInputFilter (new CustomInputFilter (!nonNegative, nonNegative ? maxCharacters - 2 : maxCharacters), true);
    repaint();
}

void IncrementValueEditor::editorHidden (juce::Label*, juce::TextEditor&)
{
    repaint();
}

void IncrementValueEditor::buttonClicked (juce::Button* button)
{
    if (valueLabel.getText().isEmpty())
        return;

    auto value = getValue();
    if (button == &upButton)
        value += step;
    else
    {
        value -= step;
        if (nonNegative)
            value = juce::jmax (0.0f, value);
    }
    setValue (value, juce::sendNotification);
}

//==============================================================================
LimitConstrainer::LimitConstrainer (float minimumValue, float maximumValue)
    : minimum (minimumValue)
    , maximum (maximumValue)
{
}

float LimitConstrainer::constrain (float value)
{
    if (value < minimum)
        return minimum;
    if (maximum < value)
        return maximum;
    return value;
}

//==============================================================================
IncrementValueEditorValueSyncronizer::IncrementValueEditorValueSyncronizer (
    IncrementValueEditor* editorToUse, quorix::SaveAndCancelableValue<float>* valueToUse,
    std::unique_ptr<ValueConstrainer> constrainerToUse)
    : editor (editorToUse)
    , value (valueToUse)
    , constrainer (std::move (constrainerToUse))
{
    editor->addListener (this);
    editor->addComponentListener (this);
    value->addListener (this);
    value->notifyListeners();
}

IncrementValueEditorValueSyncronizer::~IncrementValueEditorValueSyncronizer()
{
    if (editor != nullptr)
    {
        editor->removeListener (this);
        editor->removeComponentListener (this);
    }
    if (value != nullptr)
        value->removeListener (this);
}

void IncrementValueEditorValueSyncronizer::editorValueChanged (IncrementValueEditor&)
{
    const auto typed = editor->getValue();
    const auto constrained = constrainer != nullptr ? constrainer->constrain (typed) : typed;

    if (value->getValue() != constrained)
        value->setValue (constrained, true);

    if (constrained != typed)
        editor->setValue (constrained, juce::dontSendNotification);
}

void IncrementValueEditorValueSyncronizer::valueChanged (quorix::SaveAndCancelableValue<float>&)
{
    editor->setValue (value->getValue(), juce::sendNotification);
}

void IncrementValueEditorValueSyncronizer::valueBeingDeleted (quorix::SaveAndCancelableValue<float>&)
{
    value->removeListener (this);
    value = nullptr;
    delete this;
}

void IncrementValueEditorValueSyncronizer::componentBeingDeleted (juce::Component&)
{
    editor->removeListener (this);
    editor->removeComponentListener (this);
    editor = nullptr;
    delete this;
}
} // namespace sonorell
