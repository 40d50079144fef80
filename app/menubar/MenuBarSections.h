#pragma once

#include "app/menubar/MenuBar.h"
#include "app/table/TableModel.h"
#include "core/Core.h"
#include "ui/buttons/AnimatedImageButton.h"
#include "ui/buttons/CustomizedImageButton.h"
#include "ui/buttons/LabeledImageButtons.h"
#include "ui/widgets/CustomizedComboBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace sonorell
{
/** What the sections work on: the Core, the table model and the window's commands. All
    three must outlive the sections. */
struct MenuBarContext
{
    Core& core;
    TableModel& model;
    juce::ApplicationCommandManager& commands;
};

/** "Add": triggers command 1 (open files), enabled as the command is. 32 x 32. */
class AddFileSection : public MenuBar::MenuSection
{
public:
    explicit AddFileSection (MenuBarContext context);
    void resized() override;
    CustomizedImageButton& getAddButton() noexcept { return addButton; }

private:
    CustomizedImageButton addButton{"Add"};
};

/** The start button (starts or stops the user's batch, animated while it runs) and the
    "Scan" / "Scan & Normalize" switch. Follows every change code of the Core. */
class ProcessingSection : public MenuBar::MenuSection, private juce::Button::Listener, private Core::ChangeListener
{
public:
    explicit ProcessingSection (MenuBarContext context);
    ~ProcessingSection() override;
    void resized() override;

    AnimatedImageButton& getStartButton() noexcept { return startButton; }
    LabeledImageToogleButton& getModeSwitch() noexcept { return modeSwitch; }

    /** Brings the controls in step with the Core's batch, job count and mode. */
    void update();

private:
    void buttonClicked (juce::Button* button) override;
    void coreChanged (int) override { update(); }

    Core& core;
    AnimatedImageButton startButton;
    LabeledImageToogleButton modeSwitch{"Scan", "Scan & Normalize", "ProcessingOption"};
};

/** "Preference" (command 19, which opens the preferences) and "Help" (the About panel). */
class ToolsSection : public MenuBar::MenuSection, private juce::Button::Listener
{
public:
    explicit ToolsSection (MenuBarContext context);
    ~ToolsSection() override;
    void resized() override;
    CustomizedImageButton& getPreferenceButton() noexcept { return preferenceButton; }
    CustomizedImageButton& getHelpButton() noexcept { return helpButton; }

private:
    void buttonClicked (juce::Button* button) override;

    juce::ApplicationCommandManager& commands;
    CustomizedImageButton preferenceButton{"Preference"};
    CustomizedImageButton helpButton{"Help"};
};

/** The sort key box ("Added to list" ... "Processing Order", "manual" for a dragged order)
    with its direction arrow over its left end. */
class SortListSection : public MenuBar::MenuSection,
                        private juce::ComboBox::Listener,
                        private juce::Button::Listener,
                        private juce::ChangeListener,
                        private Core::ChangeListener
{
public:
    /** The up-and-down arrow: the bright triangle shows the direction (up: ascending). */
    class ArrowUpDownButton : public juce::Button
    {
    public:
        ArrowUpDownButton();
        void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    };

    explicit SortListSection (MenuBarContext context);
    ~SortListSection() override;
    void resized() override;

    CustomizedComboBox& getSortBox() noexcept { return sortBox; }
    ArrowUpDownButton& getArrowButton() noexcept { return arrowButton; }

    /** Takes the model's key and direction; a changed selection sorts the rows again (after
        an asynchronous notification), which applies a restored key. */
    void updateFromModel();

private:
    /** Selects the model's key (or "manual") with the notification given and sets the
        arrow's visibility and direction. */
    void showModelSort (juce::NotificationType notification);

    void comboBoxChanged (juce::ComboBox*) override { sortFromControls(); }
    void buttonClicked (juce::Button*) override { sortFromControls(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateFromModel(); }
    void coreChanged (int code) override;
    void sortFromControls();

    Core& core;
    TableModel& model;
    CustomizedComboBox sortBox{"SortStates"};
    ArrowUpDownButton arrowButton;
};

/** "I", "M", "S", "LR", "TP": show or hide the table's columns 3 to 7. */
class MeasurandSection : public MenuBar::MenuSection, private juce::ChangeListener, private juce::Button::Listener
{
public:
    explicit MeasurandSection (MenuBarContext context);
    ~MeasurandSection() override;
    void resized() override;
    LabeledImageButton& getButton (int index) { return *buttons[index]; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateFromModel(); }
    void buttonClicked (juce::Button* button) override;
    void updateFromModel();

    TableModel& model;
    juce::OwnedArray<LabeledImageButton> buttons;
};

/** The LU / LUFS switch: relative or absolute loudness values in the table. Its texts are
    the units of the current profile, as the model holds them. */
class UnitSection : public MenuBar::MenuSection, private juce::Button::Listener, private juce::ChangeListener
{
public:
    explicit UnitSection (MenuBarContext context);
    ~UnitSection() override;
    void resized() override;
    LabeledImageToogleButton& getUnitSwitch() noexcept { return unitSwitch; }

    /** The on tooltip: "switch to LU", "\nReference: " and the target loudness with its unit. */
    static juce::String makeRelativeTooltip (float targetLoudness, const juce::String& unit);

private:
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { updateFromModel(); }
    void updateFromModel();

    /** The model's relative unit over its absolute one; the section takes the switch's new
        width. */
    void takeUnitTexts();

    Core& core;
    TableModel& model;
    LabeledImageToogleButton unitSwitch{"LU", "LUFS", "Unit"};
};

/** "In" / "Out": input or output values in the table; both disabled in "Scan" mode. */
class InOutSection : public MenuBar::MenuSection,
                     private juce::Button::Listener,
                     private juce::ChangeListener,
                     private Core::ChangeListener
{
public:
    explicit InOutSection (MenuBarContext context);
    ~InOutSection() override;
    void resized() override;
    LabeledImageButton& getInButton() noexcept { return inButton; }
    LabeledImageButton& getOutButton() noexcept { return outButton; }

private:
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void coreChanged (int code) override;

    Core& core;
    TableModel& model;
    LabeledImageButton inButton{"In", {}};
    LabeledImageButton outButton{"Out", {}};
};

/** Appends the seven sections in their order. */
void addMenuBarSections (MenuBar& bar, MenuBarContext context);
} // namespace sonorell
