#include "ui/preferences/GeneralPage.h"

#include "core/Core.h"
#include "toolkit/values/RemoteValue.h"
#include "toolkit/values/ValueSyncronizers.h"
#include "ui/InterfaceConstants.h"
#include "ui/access/AccessManager.h"
#include "ui/look/SonorellLookAndFeel.h"

namespace sonorell
{
GeneralPage::GeneralPage (Core* coreToUse)
    : SaveAndCancelableComponent ({})
    , core (coreToUse)
    , numCpuCores ("NumCPUCores",
                   std::make_unique<quorix::RemoteValue<int, Core>> (core, &Core::getNumParallelWorkers, &Core::setNumParallelWorkers))
    , adminModeEnabled ("EnableAdminMode",
                        std::make_unique<quorix::RemoteValue<bool, AccessManager>> (&AccessManager::getInstance(),
                                                                                    &AccessManager::isAdminModeEnabled,
                                                                                    &AccessManager::setAdminModeEnabled))
    , cpuLimitEnabled ("CPU Limit enabled",
                       std::make_unique<quorix::RemoteValue<bool, Core>> (core, &Core::getNumOfWorkersAreRestricted,
                                                                          &Core::setNumOfWorkersAreRestricted))
{
    for (auto* box : {&adminModeCheckBox, &cpuLimitCheckBox})
        box->getLabel().setFont (TextStyles::light14Light.getFont());

    numCpuCoresBox.setEditableText (false);

    addSaveAndCancelable (&adminModeEnabled);
    new quorix::ToogleButtonValueSyncronizer<bool> (adminModeCheckBox, adminModeEnabled);
    // After the coupling: its first push of the value must not reach the page.
    adminModeEnabled.addListener (this);
    addAndMakeVisible (adminModeCheckBox);

    enterPasswordButton.addListener (this);
    addAndMakeVisible (enterPasswordButton);

    // The same count the Core clamps to, so the list and the stored number agree.
    const auto numCpus = core != nullptr ? core->getNumCpus() : juce::SystemStats::getNumCpus();
    for (int n = 1; n <= numCpus; ++n)
        numCpuCoresBox.addItem (juce::String (n), n);
    addAndMakeVisible (numCpuCoresBox);

    addSaveAndCancelable (&numCpuCores);
    new quorix::ComboboxValueSyncronizer<int> (numCpuCoresBox, numCpuCores);

    new quorix::ToogleButtonValueSyncronizer<bool> (cpuLimitCheckBox, cpuLimitEnabled);
    addSaveAndCancelable (&cpuLimitEnabled);
    addAndMakeVisible (cpuLimitCheckBox);
}

GeneralPage::~GeneralPage()
{
    adminModeEnabled.removeListener (this);
    enterPasswordButton.removeListener (this);
}

void GeneralPage::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    if (width - 40 <= 20)
        return;

    g.setColour (juce::Colour (SharedColours::pageFrame));
    g.fillRect (20, (int)((float)getHeight() * 0.66f), width - 60, 1);
}

void GeneralPage::resized()
{
    const auto width = getWidth();
    const auto height = juce::jmax (0, getHeight());
    auto* look = findSonorellLookAndFeel (this);

    const auto buttonHeight = look != nullptr ? look->getButtonHeight (enterPasswordButton) : 17;
    const auto columnX = 135;
    const auto columnWidth = juce::jmax (0, width - 270);

    const auto firstRow = juce::jmin (height, (int)((float)height * 0.3f));
    const auto firstY = (firstRow - buttonHeight) / 2;
    const auto enterWidth = juce::jmin (columnWidth, 100);
    enterPasswordButton.setBounds (columnX + columnWidth - enterWidth, firstY, enterWidth, buttonHeight);
    adminModeCheckBox.setBounds (columnX, firstY, columnWidth - enterWidth, buttonHeight);

    const auto rest = height - firstRow;
    const auto secondRow = juce::jmin (rest, (int)((float)rest * 0.5f));
    const auto controlHeight = look != nullptr ? look->getDefaultComboBoxBounds().getHeight() : 21;
    const auto secondY = firstRow + (secondRow - controlHeight) / 2;
    const auto boxWidth = juce::jmin (columnWidth, 70);
    numCpuCoresBox.setBounds (columnX + columnWidth - boxWidth, secondY, boxWidth, controlHeight);
    cpuLimitCheckBox.setBounds (columnX, secondY, columnWidth - boxWidth, controlHeight);
}

void GeneralPage::buttonClicked (juce::Button* button)
{
    if (button == &enterPasswordButton)
        AccessManager::getInstance().showNewPasswordDialog ({});
}

void GeneralPage::valueChanged (quorix::SaveAndCancelableValue<bool>& value)
{
    if (&value != &adminModeEnabled || !value.getValue() || AccessManager::getInstance().hasAdminPassword())
        return;

    // The dialogs may outlive the page (Escape, a new panel): the answer then goes nowhere.
    juce::Component::SafePointer<GeneralPage> page (this);
    AccessManager::getInstance().showNewPasswordDialog ([page] (bool stored)
                                                        {
        if (stored || page == nullptr || ! page->adminModeEnabled.getValue())
            return;
        page->adminModeEnabled.setValue (false, true); });
}
} // namespace sonorell
