#include "ui/preferences/ProcessingPage.h"

#include "core/profiles/DSPSettings.h"
#include "toolkit/values/RemoteValue.h"
#include "toolkit/values/ValueSyncronizers.h"
#include "ui/InterfaceConstants.h"
#include "ui/dialogs/Dialog.h"
#include "ui/dialogs/OverlayHost.h"
#include "ui/look/SonorellLookAndFeel.h"

namespace sonorell
{
namespace
{
    constexpr int margin = 37;
    constexpr int top = 12;
    constexpr int rowHeight = 21;

    /** Whether the value gets a row of its own: the limiter switch ("OnOff") is the second
        control of "Max. True Peak" instead. */
    bool hasRow (const ProcessingValue& value)
    {
        return ProcessingProfile::isShownParameter (value.getName()) && value.getValue().unit != "OnOff";
    }
} // namespace

ProcessingPage::ProcessingPage (Core* coreToUse)
    : SaveAndCancelableComponent ({})
    , selectedProfileName ("Profiles",
                           std::make_unique<quorix::RemoteValue<juce::String, DSPSettings>> (
                               coreToUse != nullptr ? &coreToUse->getDSPSettings() : nullptr,
                               &DSPSettings::getCurrentProfileName, &DSPSettings::selectProfile))
    , core (coreToUse)
{
    profileBox.setEditableText (false);

    if (core != nullptr)
    {
        core->addListener (this);
        setEnabled (!isBusy());
    }

    new quorix::ComboboxValueSyncronizer<juce::String> (profileBox, selectedProfileName);

    addAndMakeVisible (profilesLabel);
    // Added after the synchroniser, so the page hears of a choice first (newest first).
    profileBox.addListener (this);
    addAndMakeVisible (profileBox);
    for (auto* button : {&addProfileButton, &removeProfileButton, &importButton, &exportButton})
    {
        addAndMakeVisible (button);
        button->addListener (this);
    }

    updateRows();
}

ProcessingPage::~ProcessingPage()
{
    if (core != nullptr)
        core->removeListener (this);
    profileBox.removeListener (this);
    for (auto* button : {&addProfileButton, &removeProfileButton, &importButton, &exportButton})
        button->removeListener (this);
    rows.clear();
}

DSPSettings* ProcessingPage::getDSPSettings() const noexcept
{
    return core != nullptr ? &core->getDSPSettings() : nullptr;
}

bool ProcessingPage::isBusy() const noexcept
{
    return core != nullptr && core->isUserBatchRunning();
}

ProcessingPage::ParameterRow* ProcessingPage::findRow (const juce::String& valueName) const
{
    for (auto* row : rows)
        if (auto* parameterRow = dynamic_cast<ParameterRow*> (row); parameterRow != nullptr && parameterRow->getValueName() == valueName)
            return parameterRow;
    return nullptr;
}

void ProcessingPage::updateRows()
{
    auto* settings = getDSPSettings();
    auto* profile = settings != nullptr ? settings->getProfile (selectedProfileName.getValue()) : nullptr;

    // A selection that names no profile shows (and selects) the model's current one.
    if (settings != nullptr && profile == nullptr)
    {
        profile = settings->getCurrentProfile();
        selectedProfileName.setValue (profile->getName(), true);
    }

    profileBox.clear (juce::dontSendNotification);
    if (settings != nullptr)
    {
        const auto firstCustom = settings->getNumNonRemovableProfiles();
        for (int i = 0; i < settings->getNumProfiles(); ++i)
        {
            if (i == firstCustom)
                profileBox.addSectionHeading ("Custom Profiles");
            if (auto name = settings->getProfileAt (i)->getName(); name.isNotEmpty())
                profileBox.addItem (name, i + 1);
        }
    }
    profileBox.setText (profile != nullptr ? profile->getName() : juce::String(), juce::dontSendNotification);

    rows.clear();
    rows.add (new HeadingRow (*this, "thresholds for normalization and error indication"));
    auto addColumnNames = [this]
    {
        auto* columnNames = new ColumnNameRow();
        rows.add (columnNames);
        addAndMakeVisible (*columnNames);
    };
    addColumnNames();

    if (profile != nullptr)
    {
        int numParameterRows = 0;
        for (auto* value : profile->getValues())
        {
            if (!hasRow (*value))
                continue;

            auto* limiterSwitch = value->getName() == ProcessingValueNames::maxTruePeak
                                      ? profile->getValue (ProcessingValueNames::useTruePeakLimiter)
                                      : nullptr;
            rows.add (new ParameterRow (*this, *value, limiterSwitch));

            if (++numParameterRows == 2)
            {
                rows.add (new HeadingRow (*this, "thresholds for error indication"));
                addColumnNames();
            }
        }
    }

    profileBox.toFront (false);

    const auto standard = profile == nullptr || profile->isStandardProfile();
    for (auto* row : rows)
        row->setEditable (!standard);

    updateButtons (standard);
    resized();
}

void ProcessingPage::updateButtons (bool standardProfile)
{
    addProfileButton.setEnabled (getDSPSettings() != nullptr && !isBusy());
    removeProfileButton.setEnabled (!standardProfile && !isBusy());
    importButton.setEnabled (addProfileButton.isEnabled());
    exportButton.setEnabled (!standardProfile && addProfileButton.isEnabled());
}

void ProcessingPage::setFileChooser (FileChooserFunction chooser)
{
    fileChooser = std::move (chooser);
}

//==============================================================================
void ProcessingPage::resized()
{
    const auto areaWidth = juce::jmax (0, getWidth() - 2 * margin);
    const auto areaHeight = juce::jmax (0, getHeight() - 2 * top);

    const auto lineHeight = juce::jmin (20, areaHeight);
    int x = margin;
    int freeWidth = areaWidth;
    auto take = [&x, &freeWidth] (int wanted)
    {
        const auto width = juce::jmin (wanted, freeWidth);
        const auto start = x;
        x += width;
        freeWidth -= width;
        return juce::Range<int> (start, start + width);
    };

    const auto labelSlot = take (70);
    profilesLabel.setBounds (labelSlot.getStart(), top, labelSlot.getLength(), lineHeight);
    const auto boxSlot = take (200);
    profileBox.setBounds (boxSlot.getStart(), top, boxSlot.getLength(), lineHeight);
    take (5);

    auto* look = findSonorellLookAndFeel (this);
    const auto buttonHeight = look != nullptr ? look->getButtonHeight (addProfileButton) : 21;
    const auto buttonY = top + (lineHeight - buttonHeight) / 2;
    const std::pair<juce::TextButton*, int> buttons[] = {
        {&addProfileButton, 30}, {&removeProfileButton, 30}, {&importButton, 70}, {&exportButton, 70}};
    for (auto [button, slotWidth] : buttons)
    {
        const auto slot = take (slotWidth);
        const auto width = juce::jmin (slotWidth - 10, slot.getLength());
        button->setBounds (slot.getStart() + (slot.getLength() - width) / 2, buttonY, width, buttonHeight);
    }

    auto rest = areaHeight - lineHeight;
    const auto gap = juce::jmin (10, rest);
    rest -= gap;

    const auto numRows = rows.size();
    if (numRows < 2)
        return;

    const auto spacing = juce::jmax (0, (rest - rowHeight * numRows) / (numRows - 1));
    auto y = top + lineHeight + gap;
    for (auto* row : rows)
    {
        const auto height = juce::jmin (rowHeight, rest);
        row->setRowBounds ({margin, y, areaWidth, height});
        const auto advance = height + juce::jmin (spacing, rest - height);
        y += advance;
        rest -= advance;
    }
}

//==============================================================================
bool ProcessingPage::anyRowChanged() const
{
    bool changed = false;
    for (auto* child : getSaveAndCancelables())
        changed = child->hasChanged() || changed;
    return changed;
}

void ProcessingPage::save()
{
    const auto rowsChanged = anyRowChanged();
    if (auto* settings = getDSPSettings(); settings != nullptr)
    {
        // Workers clone the current profile under this lock: they never see half an edit.
        const juce::ScopedLock lock (settings->getLock());
        SaveAndCancelableComponent::save();
    }
    selectedProfileName.save();

    if (rowsChanged && getDSPSettings() != nullptr)
        getDSPSettings()->sendChangeMessage();
}

void ProcessingPage::revertSave()
{
    if (auto* settings = getDSPSettings(); settings != nullptr)
    {
        const juce::ScopedLock lock (settings->getLock());
        SaveAndCancelableComponent::revertSave();
    }
    selectedProfileName.revertSave();
}

void ProcessingPage::cancel()
{
    SaveAndCancelableComponent::cancel();
    selectedProfileName.cancel();
}

bool ProcessingPage::hasChanged() const
{
    return anyRowChanged() || selectedProfileName.hasChanged();
}

void ProcessingPage::coreChanged (int code)
{
    if (code != Core::processingStateChanged)
        return;

    setEnabled (!isBusy());
    // The buttons' own flags follow too: the page may have been built during a batch.
    auto* settings = getDSPSettings();
    auto* profile = settings != nullptr ? settings->getProfile (selectedProfileName.getValue()) : nullptr;
    updateButtons (profile == nullptr || profile->isStandardProfile());
}

//==============================================================================
void ProcessingPage::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &profileBox)
        return;

    const auto previous = selectedProfileName.getValue();
    const auto chosen = profileBox.getText();

    if (!anyRowChanged())
    {
        switchTo (chosen);
        return;
    }

    askToSaveChanges ([this, chosen]
                      { switchTo (chosen); },
                      [this, previous]
                      {
                          selectedProfileName.setValue (previous, false);
                          profileBox.setText (previous, juce::dontSendNotification);
                      });
}

void ProcessingPage::switchTo (const juce::String& chosen)
{
    if (chosen.isNotEmpty())
        selectedProfileName.setValue (chosen, true);
    updateRows();
}

void ProcessingPage::askToSaveChanges (std::function<void()> proceed, std::function<void()> cancelled)
{
    auto* host = findOverlayHost();
    if (host == nullptr)
        return;

    // The panel may be closed (Escape, Ctrl+P) while the question is open.
    juce::Component::SafePointer<ProcessingPage> page (this);
    auto dialog = std::make_unique<Dialog> (
        DialogMessage{DialogMessage::warning, "Change preset", "Save changes to current preset?"},
        [page, proceed, cancelled] (int result, Dialog&)
        {
            if (page == nullptr)
                return;

            if (result == 1)
                page->save();

            if (result == 1 || result == 2)
            {
                if (proceed)
                    proceed();
            }
            else if (cancelled)
                cancelled();
        });
    dialog->addButton ("Yes", 1);
    dialog->addButton ("No", 2);
    dialog->addButton ("Cancel", 0);
    host->showOverlay (std::move (dialog));
}
} // namespace sonorell
