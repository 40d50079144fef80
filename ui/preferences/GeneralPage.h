#pragma once

#include "ui/buttons/LabeledImageButtons.h"
#include "ui/preferences/CustomPreferencesPanel.h"
#include "ui/widgets/CustomizedComboBox.h"

namespace sonorell
{
/** The page "General": password protection (the administrator lock) with the button
    "Enter Password", and the limit of the worker threads with its number ("1" to the
    Core's CPU count). Ticking protection while no password is stored asks for one at once;
    when none is stored the box unticks again. Thread: message thread. */
class GeneralPage : public CustomPreferencesPanel::SaveAndCancelableComponent,
                    public juce::Button::Listener,
                    public quorix::SaveAndCancelableValue<bool>::Listener
{
public:
    /** core is not owned and may be null (the CPU settings then read as off and 0). */
    explicit GeneralPage (Core* core);
    ~GeneralPage() override;

    LabeledImageCheckBoxButton& getAdminModeCheckBox() noexcept { return adminModeCheckBox; }
    LabeledImageCheckBoxButton& getCpuLimitCheckBox() noexcept { return cpuLimitCheckBox; }
    juce::TextButton& getEnterPasswordButton() noexcept { return enterPasswordButton; }
    juce::ComboBox& getNumCpuCoresBox() noexcept { return numCpuCoresBox; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** "Enter Password": the lock's new-password dialogs; the page stays as it is. */
    void buttonClicked (juce::Button* button) override;

    /** "EnableAdminMode" switched on while no password is stored: asks for one. */
    void valueChanged (quorix::SaveAndCancelableValue<bool>& value) override;

private:
    Core* core;
    LabeledImageCheckBoxButton adminModeCheckBox{"Enable password protection", "AdminModeCheckBox"};
    LabeledImageCheckBoxButton cpuLimitCheckBox{"Enable limit for number of used cpu cores", "enableCPULimitCBtn"};
    juce::TextButton enterPasswordButton{"Enter Password"};
    CustomizedComboBox numCpuCoresBox{{}};
    quorix::SaveAndCancelableValue<int> numCpuCores;
    quorix::SaveAndCancelableValue<bool> adminModeEnabled;
    quorix::SaveAndCancelableValue<bool> cpuLimitEnabled;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GeneralPage)
};
} // namespace sonorell
