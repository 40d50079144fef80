#include "core/profiles/ProcessingProfile.h"
#include "toolkit/values/RemoteValue.h"
#include "toolkit/values/ValueSyncronizers.h"
#include "ui/InterfaceConstants.h"
#include "ui/preferences/ProcessingPage.h"

namespace sonorell
{
namespace
{
    /** The headings' and column names' colour: the page's text colour, each of red, green
        and blue scaled by 5/7 and truncated (0xff929292). */
    juce::Colour getRowTextColour()
    {
        const auto base = TextStyles::light14Light.getColour();
        auto scale = [] (juce::uint8 channel)
        { return (juce::uint8) (channel * 0.71428573f); };
        return juce::Colour (scale (base.getRed()), scale (base.getGreen()), scale (base.getBlue()), base.getAlpha());
    }

    std::unique_ptr<quorix::RemoteValue<float, ProcessingValue::Value>> remoteNumber (ProcessingValue::Value& number)
    {
        return std::make_unique<quorix::RemoteValue<float, ProcessingValue::Value>> (
            &number, &ProcessingValue::Value::getValue, &ProcessingValue::Value::setValue);
    }

    void styleLabel (juce::Label& label)
    {
        label.setFont (TextStyles::light14Light.getFont());
        label.setColour (juce::Label::textColourId, TextStyles::light14Light.getColour());
    }
} // namespace

//==============================================================================
ProcessingPage::HeadingRow::HeadingRow (juce::Component& page, const juce::String& headingText)
    : text (headingText)
{
    setVisible (true);
    page.addChildComponent (this);
}

void ProcessingPage::HeadingRow::paint (juce::Graphics& g)
{
    const auto font = TextStyles::light14Light.getFont();
    const auto width = (float)getWidth();
    const auto height = getHeight();
    const auto textWidth = std::ceil (font.getStringWidthFloat (text));

    g.setColour (juce::Colour (0xff525252));
    const auto lineY = juce::roundToInt ((float)height - font.getAscent() * 0.5f) + 1;
    const auto leftWidth = (width - textWidth) * 0.5f - 10.0f;
    if (leftWidth > 0.0f)
        g.fillRect (0.0f, (float)lineY, leftWidth, 1.0f);
    const auto rightX = (textWidth + width) * 0.5f + 10.0f;
    if (rightX < width)
        g.fillRect (rightX, (float)lineY, width - rightX, 1.0f);

    g.setColour (getRowTextColour());
    g.setFont (font);
    g.drawSingleLineText (text, (int)((width - textWidth) * 0.5f), height, juce::Justification::left);
}

void ProcessingPage::ColumnNameRow::paint (juce::Graphics& g)
{
    const auto font = TextStyles::light14Light.getFont();
    const auto width = getWidth();
    const auto column = width / 9;
    const auto first = juce::jmin (width, (int)((float)column * 0.25f));
    const auto second = (int)((float)column * 0.25f);
    const auto baseline = (int)((float)getHeight() - (font.getHeight() - font.getAscent()));

    g.setColour (getRowTextColour());
    g.setFont (font);
    g.drawSingleLineText ("In", 1, baseline, juce::Justification::left);
    g.drawSingleLineText ("Out", first + juce::jmin (width - first, second) - 2, baseline, juce::Justification::left);
}

//==============================================================================
ProcessingPage::ParameterRow::ParameterRow (CustomPreferencesPanel::SaveAndCancelableComponent& pageToUse,
                                            ProcessingValue& processingValue, ProcessingValue* limiterSwitch)
    : valueName (processingValue.getName())
    , value (valueName, remoteNumber (processingValue.getValue()))
    , activeOnScan (valueName + "OnOffScan",
                    std::make_unique<quorix::RemoteValue<bool, ProcessingValue>> (
                        &processingValue, &ProcessingValue::isActivOnScanning, &ProcessingValue::setActivOnScanning))
    , activeOnNormalize (valueName + "OnOffNorm",
                         std::make_unique<quorix::RemoteValue<bool, ProcessingValue>> (
                             &processingValue, &ProcessingValue::isActivOnNormalizing,
                             &ProcessingValue::setActivOnNormalizing))
    , nameLabel (valueName, valueName)
    , unitLabel (valueName + ":" + processingValue.getValue().unit, processingValue.getValue().unit)
    , hasTolerance (!processingValue.getTolerance().isEmpty())
    , page (&pageToUse)
{
    styleLabel (nameLabel);
    styleLabel (unitLabel);

    for (auto* box : {&scanCheckBox, &normalizeCheckBox})
    {
        // The target loudness is always judged: it has no switches to show.
        box->setVisible (valueName != ProcessingValueNames::integratedLoudness);
        page->addChildComponent (box);
    }
    for (auto* component : std::initializer_list<juce::Component*>{&nameLabel, &valueEditor, &unitLabel})
        page->addAndMakeVisible (component);

    page->addSaveAndCancelable (&value);
    const auto& range = processingValue.getValue();
    new IncrementValueEditorValueSyncronizer (&valueEditor, &value,
                                              std::make_unique<LimitConstrainer> (range.minimum, range.maximum));

    page->addSaveAndCancelable (&activeOnScan);
    new quorix::ToogleButtonValueSyncronizer<bool> (scanCheckBox, activeOnScan);
    page->addSaveAndCancelable (&activeOnNormalize);
    new quorix::ToogleButtonValueSyncronizer<bool> (normalizeCheckBox, activeOnNormalize);

    value.addListener (this);
    activeOnScan.addListener (this);
    activeOnNormalize.addListener (this);

    if (limiterSwitch != nullptr)
    {
        secondIsLimiterSwitch = true;
        secondValue = std::make_unique<quorix::SaveAndCancelableValue<float>> (
            limiterSwitch->getName(), remoteNumber (limiterSwitch->getValue()));
        auto checkBox = std::make_unique<LabeledImageCheckBoxButton> (limiterSwitch->getName(), juce::String());
        checkBox->getLabel().setFont (TextStyles::light14Light.getFont());
        page->addSaveAndCancelable (secondValue.get());
        new quorix::ToogleButtonValueSyncronizer<float> (*checkBox, *secondValue);
        secondControl = std::move (checkBox);
    }
    else if (hasTolerance)
    {
        secondValue = std::make_unique<quorix::SaveAndCancelableValue<float>> (
            valueName + "Tolerance", remoteNumber (processingValue.getTolerance()));
        auto editor = std::make_unique<IncrementValueEditor> (true, 0.5f);
        page->addSaveAndCancelable (secondValue.get());
        new IncrementValueEditorValueSyncronizer (editor.get(), secondValue.get(),
                                                  std::make_unique<LimitConstrainer> (0.0f, 20.0f));
        secondControl = std::move (editor);

        toleranceUnitLabel = std::make_unique<juce::Label> (juce::String(), processingValue.getTolerance().unit);
        styleLabel (*toleranceUnitLabel);
        page->addAndMakeVisible (*toleranceUnitLabel);
    }

    if (secondValue != nullptr)
    {
        secondValue->addListener (this);
        page->addAndMakeVisible (*secondControl);
    }
}

ProcessingPage::ParameterRow::~ParameterRow()
{
    for (auto* edit : std::initializer_list<quorix::SaveAndCancelable*>{&value, &activeOnScan, &activeOnNormalize})
        page->removeSaveAndCancelable (edit);
    value.removeListener (this);
    activeOnScan.removeListener (this);
    activeOnNormalize.removeListener (this);
    if (secondValue != nullptr)
    {
        page->removeSaveAndCancelable (secondValue.get());
        secondValue->removeListener (this);
    }
    toleranceUnitLabel.reset();
    secondControl.reset();
}

void ProcessingPage::ParameterRow::setEditable (bool editable)
{
    for (auto* component : std::initializer_list<juce::Component*>{&scanCheckBox, &normalizeCheckBox, &valueEditor,
                                                                   secondControl.get()})
        if (component != nullptr)
            component->setEnabled (editable);
}

void ProcessingPage::ParameterRow::setRowBounds (juce::Rectangle<int> bounds)
{
    const auto unit = (int)((float)bounds.getWidth() / 8.5f);
    int x = bounds.getX();
    int freeWidth = bounds.getWidth();
    auto place = [&] (juce::Component* component, float unitsWide)
    {
        const auto width = juce::jmin ((int)((float)unit * unitsWide), freeWidth);
        if (component != nullptr)
            component->setBounds (x, bounds.getY(), width, bounds.getHeight());
        x += width;
        freeWidth -= width;
    };

    place (&scanCheckBox, 0.25f);
    place (nullptr, 0.25f);
    place (&normalizeCheckBox, 0.25f);
    place (nullptr, 0.25f);
    place (&nameLabel, 2.25f);
    place (nullptr, 0.125f);
    place (&valueEditor, 1.75f);
    place (nullptr, 0.125f);
    place (&unitLabel, 1.0f);

    if (secondControl == nullptr)
        return;

    if (toleranceUnitLabel != nullptr)
    {
        const auto width = juce::jmin (freeWidth, (int)((float)unit * 0.5f));
        toleranceUnitLabel->setBounds (bounds.getRight() - width, bounds.getY(), width, bounds.getHeight());
        freeWidth -= width;
    }
    const auto width = freeWidth - juce::jmin (freeWidth, (int)((float)unit * 0.125f));
    secondControl->setBounds (x, bounds.getY(), width, bounds.getHeight());
}

void ProcessingPage::ParameterRow::applyEditsTo (ProcessingProfile& profile) const
{
    auto* target = profile.getValue (valueName);
    if (target == nullptr)
        return;

    target->getValue().setValue (value.getValue());
    target->setActivOnScanning (activeOnScan.getValue());
    target->setActivOnNormalizing (activeOnNormalize.getValue());

    if (secondValue == nullptr)
        return;

    if (!secondIsLimiterSwitch)
        target->getTolerance().setValue (secondValue->getValue());
    else if (auto* limiterSwitch = profile.getValue (secondValue->getName()))
        limiterSwitch->getValue().setValue (secondValue->getValue());
}

void ProcessingPage::ParameterRow::valueChanged (quorix::SaveAndCancelableValue<float>&)
{
    sendChangeMessage();
}

void ProcessingPage::ParameterRow::valueChanged (quorix::SaveAndCancelableValue<bool>&)
{
    sendChangeMessage();
}
} // namespace sonorell
