#pragma once

#include "app/import/ImportFileChooser.h"
#include "app/menubar/MenuBar.h"
#include "app/table/TableFilterComponent.h"
#include "app/table/TableModel.h"
#include "app/table/TableToolFrame.h"
#include "core/Core.h"
#include "core/MessageSink.h"
#include "engine/state/InternalStateModul.h"
#include "ui/dialogs/OverlayHost.h"
#include "ui/widgets/ComponentSwitcher.h"
#include "ui/widgets/TitleLogo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <memory>
#include <optional>

namespace sonorell
{
/** The main window's content and the hub of the interface: it owns the command manager and
    its key mappings, the menu bar, the title logo in its switcher, the job table's frame with
    the table model, the one overlay through which every dialog is shown, and the slot of the
    preferences panel. It is the Core's message sink, follows the Core's processing state for
    the commands' enabled states, and is the state module "Peer" that holds the table model's
    settings.

    Layout (W x H the Peer's size, lw x lh the logo's logical size): a band 0xff2d2d2d at the
    top, min (H, lh + 8) high; the menu bar at (20, 4) beside the logo switcher at the right;
    the table frame 20 pixels below the band down to 20 pixels above the bottom; the overlay
    over everything; the preferences panel 600 x 450 in the middle.

    Messages (showMessage: the Core's, the watch folder's, the reports') never cover one
    another: one that arrives while a dialog is shown waits, and the waiting ones are shown
    one at a time in the order they came, each once the dialog before it closed; one of a
    cause that a waiting message tells already joins it (DialogMessage::join). A question
    or warning shown through showOverlay (the quit question, the Preferences' own checks)
    is shown at once; a message it covers waits again, first in line.

    Thread: message thread. */
class Peer : public juce::Component,
             public juce::FileDragAndDropTarget,
             public juce::ApplicationCommandTarget,
             public InternalStateModul,
             public Core::ChangeListener,
             public MessageSink,
             public OverlayHost
{
public:
    /** The tooltip delay in milliseconds. */
    static constexpr int tooltipDelayMs = 2000;

    /** Builds the members, registers with the Core as listener and message sink and, when a
        window is given, gives it the key mappings, so keys anywhere in it reach the commands.
        @param window  the main window, or null (tests); must outlive the Peer when given
        @param core    must outlive the Peer */
    Peer (juce::Component* window, Core& core);

    /** Leaves the Core as message sink, then as listener; releases the members in an order
        that removes every table-model listener before the model. */
    ~Peer() override;

    /** Second step of construction: registers the application's and the Peer's commands,
        puts the logo into its switcher with its fade-in, adds the children and makes the
        table model a child state module. Call once. */
    void initialiseComponents();

    //==============================================================================
    // OverlayHost
    /** Shows the content at once, in place of the overlay shown (deleted with its content);
        a message it replaces waits to be shown again, first in line (see the class comment).
        A null pointer does nothing. */
    void showOverlay (std::unique_ptr<OverlayContainer::Content> content) override;
    /** As OverlayHost's; a panel that arrives also closes the dialog shown in the overlay
        (seen already); messages still waiting are then shown over the panel. */
    void setPreferencesPanel (std::unique_ptr<juce::Component> panel) override;
    Core* getCore() override { return &core; }

    /** The current overlay container (shown or closed), or null. */
    OverlayContainer* getOverlay() const noexcept { return overlay.get(); }

    /** The panel in the preferences slot, or null. */
    juce::Component* getPreferencesPanel() const noexcept { return preferencesPanel.get(); }

    //==============================================================================
    /** Shows the message as a message dialog in the overlay, or, while a dialog is shown,
        keeps it to be shown after the messages waiting before it, or joins it to a waiting
        message of its cause (see the class comment). */
    void showMessage (const DialogMessage& message) override;

    /** The messages waiting to be shown, first the next. */
    const std::deque<DialogMessage>& getWaitingMessages() const noexcept { return waitingMessages; }

    /** Code 2 refreshes the commands' enabled states; other codes do nothing. */
    void coreChanged (int code) override;

    //==============================================================================
    // ApplicationCommandTarget
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandId, juce::ApplicationCommandInfo& result) override;

    /** Performs the command; true for every id, also for those that do nothing. */
    bool perform (const InvocationInfo& info) override;

    //==============================================================================
    // Import
    /** Every drop of files or folders is taken. */
    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }

    /** Imports the dropped files and folders (see runImportTask). */
    void filesDropped (const juce::StringArray& paths, int, int) override { runImportTask (paths); }

    /** Runs the file chooser at the remembered folder and imports what was chosen; a
        cancelled chooser does nothing. Command 1. */
    void showImportFileChooser();

    /** Imports the paths (folders are expanded to their visible files) on a thread of its
        own behind the modal progress window; returns at once. When rememberFolder is true,
        the folder of the last imported file is stored for the next chooser. */
    void runImportTask (const juce::StringArray& paths, bool rememberFolder = false);

    /** Replaces the file chooser (tests); an empty one restores JUCE's browser. */
    void setFileChooser (ImportFileChooser::Chooser chooserToUse) { fileChooser = std::move (chooserToUse); }

    /** The settings that remember the chooser's folder (may be null: nothing remembered). */
    void setUserSettings (juce::PropertySet* settings) { userSettings = settings; }

    //==============================================================================
    // InternalStateModul: the element "Peer" only carries its children's elements.
    void restoreState (const juce::XmlElement&) override {}
    void storeState (juce::XmlElement&) override {}

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The height of the dark band at the top. */
    int getBandHeight() const;

    juce::ApplicationCommandManager& getCommandManager() noexcept { return commandManager; }
    TableModel& getTableModel() noexcept { return tableModel; }
    TitleLogo& getTitleLogo() noexcept { return titleLogo; }
    ComponentSwitcher& getComponentSwitcher() noexcept { return componentSwitcher; }
    MenuBar& getMenuBar() noexcept { return menuBar; }
    TableToolFrame& getToolFrame() noexcept { return toolFrame; }
    TableFilterComponent& getFilterComponent() noexcept { return filterComponent; }

private:
    void addTable();
    void refuseWhileProcessing (int kind, const juce::String& title, const juce::String& text);
    void performRemoveSelected();
    void performClearJobStates();
    void performToggleInputOutputValues();
    bool canCreateSummaryReport() const;
    bool isOverlayShown() const;
    void placeOverlay (std::unique_ptr<OverlayContainer::Content> content);
    void showNextMessage();
    void postNextMessage();

    Core& core;
    juce::Component::SafePointer<juce::Component> window;
    ImportFileChooser::Chooser fileChooser;
    juce::PropertySet* userSettings = nullptr;

    // Destroyed in reverse order: every listener of the table model (frame, menu bar)
    // goes before the model, and the command manager last.
    juce::ApplicationCommandManager commandManager;
    juce::TooltipWindow tooltipWindow{this, tooltipDelayMs};
    TableModel tableModel{core};
    TitleLogo titleLogo{commandManager};
    TableToolFrame toolFrame{commandManager};
    TableFilterComponent filterComponent{tableModel}; // built, never shown
    MenuBar menuBar;
    ComponentSwitcher componentSwitcher;
    std::unique_ptr<OverlayContainer> overlay;
    std::unique_ptr<juce::Component> preferencesPanel;
    std::deque<DialogMessage> waitingMessages;
    std::optional<DialogMessage> shownMessage; // the message the overlay shows, while shown

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Peer)
};

/** The content of the first top-level window on the desktop that shows a Peer; null when
    there is none. Thread: message thread. */
Peer* getPeer();
} // namespace sonorell
