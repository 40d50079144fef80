#pragma once

#include "core/Core.h"
#include "toolkit/values/SaveAndCancelableValue.h"
#include "ui/buttons/LabeledImageButtons.h"
#include "ui/preferences/CustomPreferencesPanel.h"
#include "ui/widgets/CustomizedComboBox.h"
#include "ui/widgets/IncrementValueEditor.h"

#include <functional>
#include <memory>
#include <optional>

class DSPSettings;
class ProcessingProfile;
class ProcessingValue;

namespace sonorell
{
/** The page under the tab "Scan & Normalize": the "Profiles:" box with the buttons "+",
    "-", "Import" and "Export", and the values of the chosen profile as a table of rows
    (two check boxes, the name, a step field with its unit and, for some values, a
    tolerance field or the true-peak limiter switch).

    Row edits and the choice of profile are edit copies: they reach DSPSettings only on
    save ("Apply" or "OK"). Standard profiles are shown but cannot be edited. Copying,
    removing and importing change the profile list at once; exporting writes its file at
    once and leaves the model alone. The page is disabled while a user batch runs.

    Thread: message thread. */
class ProcessingPage : public CustomPreferencesPanel::SaveAndCancelableComponent,
                       public Core::ChangeListener,
                       public juce::ComboBox::Listener,
                       public juce::Button::Listener
{
public:
    /** Asks the user for a profile file: the title ("Open..." or "Save as...") and the
        juce::FileBrowserComponent flags; returns the file, or nothing when closed without
        a choice. */
    using FileChooserFunction = std::function<std::optional<juce::File> (const juce::String& title, int flags)>;

    /** One line of the table. The page owns its rows. */
    class InternalRowIf : public juce::ChangeBroadcaster
    {
    public:
        ~InternalRowIf() override = default;

        /** Enables the row's editing controls; by default nothing. */
        virtual void setEditable (bool editable) { juce::ignoreUnused (editable); }

        /** Places the row in the page's coordinates. */
        virtual void setRowBounds (juce::Rectangle<int> bounds) = 0;
    };

    /** A centred heading between two lines. */
    class HeadingRow : public juce::Component, public InternalRowIf
    {
    public:
        /** Adds itself to page, visible. */
        HeadingRow (juce::Component& page, const juce::String& text);

        const juce::String& getText() const noexcept { return text; }

        void paint (juce::Graphics& g) override;
        void setRowBounds (juce::Rectangle<int> bounds) override { setBounds (bounds); }

    private:
        juce::String text;
    };

    /** "In" and "Out" over the two check-box columns. */
    class ColumnNameRow : public juce::Component, public InternalRowIf
    {
    public:
        void paint (juce::Graphics& g) override;
        void setRowBounds (juce::Rectangle<int> bounds) override { setBounds (bounds); }
    };

    /** The controls of one profile value, children of the page: check boxes for "In"
        (scanning) and "Out" (normalising), the name, a step field with the unit and, when
        present, a second control (the limiter switch or a tolerance field with its unit).
        Its edit copies are registered with the page while the row lives; pending edits die
        with the row. The ProcessingValues must outlive the row. */
    class ParameterRow : public InternalRowIf,
                         public quorix::SaveAndCancelableValue<float>::Listener,
                         public quorix::SaveAndCancelableValue<bool>::Listener
    {
    public:
        /** @param limiterSwitch  the value shown as the second control's check box, or null */
        ParameterRow (CustomPreferencesPanel::SaveAndCancelableComponent& page, ProcessingValue& value,
                      ProcessingValue* limiterSwitch);
        ~ParameterRow() override;

        /** Enables both check boxes, the step field and the second control. */
        void setEditable (bool editable) override;

        /** Splits the width into units of (int)(width / 8.5) (see the page's layout). */
        void setRowBounds (juce::Rectangle<int> bounds) override;

        /** Writes the row's edit copies into the values of the same names in profile
            (one that lacks a name is left alone). */
        void applyEditsTo (ProcessingProfile& profile) const;

        void valueChanged (quorix::SaveAndCancelableValue<float>& changed) override;
        void valueChanged (quorix::SaveAndCancelableValue<bool>& changed) override;

        const juce::String& getValueName() const noexcept { return valueName; }
        quorix::SaveAndCancelableValue<float>& getValue() noexcept { return value; }
        quorix::SaveAndCancelableValue<bool>& getActiveOnScan() noexcept { return activeOnScan; }
        quorix::SaveAndCancelableValue<bool>& getActiveOnNormalize() noexcept { return activeOnNormalize; }
        /** The tolerance or the limiter switch, or null. */
        quorix::SaveAndCancelableValue<float>* getSecondValue() const noexcept { return secondValue.get(); }
        LabeledImageCheckBoxButton& getScanCheckBox() noexcept { return scanCheckBox; }
        LabeledImageCheckBoxButton& getNormalizeCheckBox() noexcept { return normalizeCheckBox; }
        juce::Label& getNameLabel() noexcept { return nameLabel; }
        juce::Label& getUnitLabel() noexcept { return unitLabel; }
        IncrementValueEditor& getValueEditor() noexcept { return valueEditor; }
        /** The tolerance field or the limiter check box, or null. */
        juce::Component* getSecondControl() const noexcept { return secondControl.get(); }
        juce::Label* getToleranceUnitLabel() const noexcept { return toleranceUnitLabel.get(); }

    private:
        juce::String valueName;
        quorix::SaveAndCancelableValue<float> value;
        quorix::SaveAndCancelableValue<bool> activeOnScan;
        quorix::SaveAndCancelableValue<bool> activeOnNormalize;
        std::unique_ptr<quorix::SaveAndCancelableValue<float>> secondValue;
        LabeledImageCheckBoxButton scanCheckBox{{}, {}};
        LabeledImageCheckBoxButton normalizeCheckBox{{}, {}};
        juce::Label nameLabel;
        juce::Label unitLabel;
        IncrementValueEditor valueEditor{false, 0.5f};
        std::unique_ptr<juce::Component> secondControl;
        std::unique_ptr<juce::Label> toleranceUnitLabel;
        bool hasTolerance = false;
        bool secondIsLimiterSwitch = false;
        CustomPreferencesPanel::SaveAndCancelableComponent* page;

        JUCE_DECLARE_NON_COPYABLE (ParameterRow)
    };

    /** core is not owned and may be null (the page then shows no profile). */
    explicit ProcessingPage (Core* core);
    ~ProcessingPage() override;

    /** Refills the profile box, rebuilds the rows for the page's selection (falling back to
        the model's current profile when the selection names none), enables the buttons and
        lays the page out. */
    void updateRows();

    /** Replaces the file chooser of "Import" and "Export" (tests); empty restores
        PathChooser's. A chosen file whose path is not UTF-8 is refused with a message. */
    void setFileChooser (FileChooserFunction chooser);

    /** PathChooser's modal browser (JUCE's, not the system's), in the user's documents
        folder, for "*.sonoProfile" files. Returns when it closes. */
    static std::optional<juce::File> runProfileFileChooser (const juce::String& title, int flags);

    /** The page's selection: the profile the rows show, saved as the current profile. */
    quorix::SaveAndCancelableValue<juce::String>& getSelectedProfileName() noexcept { return selectedProfileName; }
    CustomizedComboBox& getProfileBox() noexcept { return profileBox; }
    juce::TextButton& getAddProfileButton() noexcept { return addProfileButton; }
    juce::TextButton& getRemoveProfileButton() noexcept { return removeProfileButton; }
    juce::TextButton& getImportButton() noexcept { return importButton; }
    juce::TextButton& getExportButton() noexcept { return exportButton; }
    const juce::OwnedArray<InternalRowIf>& getRows() const noexcept { return rows; }

    /** The row of the named value, or null. */
    ParameterRow* findRow (const juce::String& valueName) const;

    void resized() override;

    /** The rows' edits (under the profile list's lock), then the selection; one change
        message of DSPSettings when a row had an edit. */
    void save() override;
    void revertSave() override;
    void cancel() override;
    bool hasChanged() const override;

    /** Code 2: the page is enabled exactly while no user batch runs. */
    void coreChanged (int code) override;

    /** A profile chosen in the box: switches at once, or asks "Change preset" first when a
        row has a pending edit. "Import" asks the same before its profile replaces the shown
        one. */
    void comboBoxChanged (juce::ComboBox* box) override;

    /** "+", "-", "Import" and "Export". */
    void buttonClicked (juce::Button* button) override;

private:
    DSPSettings* getDSPSettings() const noexcept;
    bool isBusy() const noexcept;
    bool anyRowChanged() const;
    void updateButtons (bool standardProfile);
    void switchTo (const juce::String& chosen);
    /** Asks "Save changes to current preset?": "Yes" saves the page, then proceeds; "No"
        proceeds (the rows' edits go when the rows are rebuilt); "Cancel" calls cancelled.
        Nothing runs once the page is gone. */
    void askToSaveChanges (std::function<void()> proceed, std::function<void()> cancelled);

    // The profile actions.
    void askForCopyName();
    void copySelectedProfileAs (const juce::String& name);
    void askBeforeRemoving();
    void removeShownProfile();
    void importProfile();
    void importProfileAs (const juce::File& file, const juce::String& name);
    void importProfileNow (const juce::File& file, const juce::String& name);
    void exportProfile();
    std::unique_ptr<ProcessingProfile> createExportedProfile() const;
    std::optional<juce::File> chooseFile (const juce::String& title, int chooserFlags) const;

    juce::Label profilesLabel{{}, "Profiles:"};
    CustomizedComboBox profileBox{{}};
    quorix::SaveAndCancelableValue<juce::String> selectedProfileName;
    juce::TextButton addProfileButton{"+"};
    juce::TextButton removeProfileButton{"-"};
    juce::TextButton importButton{"Import"};
    juce::TextButton exportButton{"Export"};
    juce::OwnedArray<InternalRowIf> rows;
    Core* core;
    FileChooserFunction fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessingPage)
};
} // namespace sonorell
