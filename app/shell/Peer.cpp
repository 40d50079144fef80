#include "app/shell/Peer.h"

#include "app/import/ImportFilesTask.h"
#include "app/menubar/MenuBarSections.h"
#include "app/shell/CommandIds.h"
#include "ui/InterfaceConstants.h"
#include "ui/access/AccessManager.h"
#include "ui/access/AccessPreferencesPanel.h"
#include "ui/dialogs/Dialog.h"
#include "ui/preferences/CustomPreferencesPanel.h"
#include "ui/widgets/AlphaTransitionEffect.h"

namespace sonorell
{
namespace
{
    constexpr auto ctrl = juce::ModifierKeys::commandModifier;

    /** The columns commands 9 to 13 show and hide, by command id. */
    juce::String titleOfToggledColumn (int commandId)
    {
        static const char* const titles[] = {"Integrated", "Max. Momentary", "Max. Short-Term", "Loudness Range",
                                             "Max. True Peak"};
        return titles[commandId - CommandIds::toggleIntegrated];
    }
} // namespace

Peer::Peer (juce::Component* mainWindow, Core& coreToUse)
    : InternalStateModul ("Peer")
    , core (coreToUse)
    , window (mainWindow)
{
    setName ("Peer");
    menuBar.setName ("MenuBar");
    tableModel.addChangeListener (&toolFrame);

    core.addListener (this);
    core.setMessageSink (this);
    commandManager.setFirstCommandTarget (this);

    setWantsKeyboardFocus (true);
    toFront (true);
    setOpaque (false);

    if (window != nullptr)
        window->addKeyListener (commandManager.getKeyMappings());
}

Peer::~Peer()
{
    // A message posted by a worker must never reach a Peer being destroyed.
    if (core.getMessageSink() == this)
        core.setMessageSink (nullptr);

    core.removeListener (this);
    tableModel.removeChangeListener (&toolFrame);

    if (window != nullptr)
        window->removeKeyListener (commandManager.getKeyMappings());

    commandManager.setFirstCommandTarget (nullptr);
    preferencesPanel.reset();
    overlay.reset();
}

void Peer::initialiseComponents()
{
    if (auto* application = juce::JUCEApplication::getInstance())
        commandManager.registerAllCommandsForTarget (application);
    commandManager.registerAllCommandsForTarget (this);

    addAndMakeVisible (menuBar);
    addMenuBarSections (menuBar, {core, tableModel, commandManager});

    titleLogo.setVisible (false);
    componentSwitcher.addComponent (&titleLogo);
    componentSwitcher.showComponent (0);
    addAndMakeVisible (componentSwitcher);

    // Owns itself; fades the logo in over one second once the Peer first shows.
    new AlphaTransitionEffect (&titleLogo, 0.0f, 1.0f, 1.0f, this);

    addTable();
    addAndMakeVisible (toolFrame);
    addChild (&tableModel);
    addChild (&AccessManager::getInstance());
}

void Peer::addTable()
{
    // Every column is as wide as the widest title in the table's header font, plus 8;
    // the file and status columns a fifth wider.
    static const char* const titles[] = {"Files to Process", "\b     Scan Status     \b",
                                         "\b   Normalisation Status  \b", "Integrated", "Max. Momentary",
                                         "Max. Short-Term", "Loudness Range", "Max. True Peak"};
    const auto font = TextStyles::light16Bright.getFont();
    float widest = 0.0f;

    for (auto* title : titles)
        widest = juce::jmax (widest, std::ceil (font.getStringWidthFloat (title)));

    const int w = 8 + (int)widest;
    toolFrame.setTable (std::make_unique<Table>());
    auto& header = toolFrame.getTable()->getHeader();

    for (int id = 0; id < 8; ++id)
        header.addColumn (titles[id], id, id < 3 ? (int)(w * 1.2) : w, id == 0);

    toolFrame.getTable()->setModel (&tableModel);
}

//==============================================================================
bool Peer::isOverlayShown() const
{
    return overlay != nullptr && overlay->getParentComponent() == this;
}

void Peer::showOverlay (std::unique_ptr<OverlayContainer::Content> content)
{
    if (content == nullptr)
        return;

    // A question is answered first; the message it covers is shown again after it.
    if (shownMessage.has_value() && isOverlayShown())
    {
        // What of its cause came while it was shown joins it, now that it waits again.
        auto again = *shownMessage;

        for (auto waiting = waitingMessages.begin(); waiting != waitingMessages.end();)
        {
            if (again.joinsWith (*waiting))
            {
                again.join (*waiting);
                waiting = waitingMessages.erase (waiting);
            }
            else
            {
                ++waiting;
            }
        }

        waitingMessages.push_front (again);
    }

    shownMessage.reset();
    placeOverlay (std::move (content));
}

void Peer::placeOverlay (std::unique_ptr<OverlayContainer::Content> content)
{
    // Closing only takes the container off the screen; it stays owned until the next one.
    // The next message follows once the click that closed it has returned: its dialog is
    // still running then, and showing another deletes it.
    auto container = std::make_unique<OverlayContainer> (std::move (content),
                                                         [this]
                                                         {
                                                             if (overlay != nullptr)
                                                                 removeChildComponent (overlay.get());

                                                             shownMessage.reset();
                                                             postNextMessage();
                                                         });
    overlay = std::move (container);
    addAndMakeVisible (*overlay);
    overlay->toFront (true);
    resized();
}

void Peer::postNextMessage()
{
    if (!waitingMessages.empty())
        juce::MessageManager::callAsync ([peer = juce::Component::SafePointer<Peer> (this)]
                                         {
                                             if (peer != nullptr)
                                                 peer->showNextMessage(); });
}

void Peer::showNextMessage()
{
    if (isOverlayShown() || waitingMessages.empty())
        return;

    shownMessage = waitingMessages.front();
    waitingMessages.pop_front();
    placeOverlay (createMessageDialog (*shownMessage));
}

void Peer::setPreferencesPanel (std::unique_ptr<juce::Component> panel)
{
    // A dialog still shown answers what came before (the refusal of the last "OK", say).
    // The new panel would cover it, and it would show again, as if new, once the panel
    // closes: it is closed as its own button would close it. Messages still waiting follow
    // over the panel.
    if (panel != nullptr && overlay != nullptr)
    {
        removeChildComponent (overlay.get());
        shownMessage.reset();
        postNextMessage();
    }

    preferencesPanel = std::move (panel);

    if (preferencesPanel != nullptr)
        addAndMakeVisible (*preferencesPanel);

    resized();
}

void Peer::showMessage (const DialogMessage& message)
{
    // A cause that hits file after file, turn after turn, is one message: what comes while
    // its message waits joins it. The message shown is left as the user reads it.
    for (auto& waiting : waitingMessages)
    {
        if (waiting.joinsWith (message))
        {
            waiting.join (message);
            return;
        }
    }

    waitingMessages.push_back (message);
    showNextMessage();
}

void Peer::coreChanged (int code)
{
    if (code == Core::processingStateChanged)
        commandManager.commandStatusChanged();
}

//==============================================================================
void Peer::getAllCommands (juce::Array<juce::CommandID>& commands)
{
    using namespace CommandIds;
    const juce::CommandID ids[] = {selectAll, removeSelected, openFiles, startStopProcessing,
                                   toggleIntegrated, toggleMaxMomentary, toggleMaxShortTerm, toggleLoudnessRange,
                                   toggleMaxTruePeak, showDetails, hideDetails, clearJobStates,
                                   toggleInputOutputValues, searchRow, openPreferences, createSummaryReport,
                                   testCommand};
    commands.addArray (ids, juce::numElementsInArray (ids));
}

void Peer::getCommandInfo (juce::CommandID commandId, juce::ApplicationCommandInfo& result)
{
    using namespace CommandIds;

    switch (commandId)
    {
        case openFiles:
            result.setInfo ("open file(s)", "shows the file dialog to import files into the application", "peer", 0);
            result.addDefaultKeypress ('o', ctrl);
            break;
        case selectAll:
            result.setInfo ("select all", "select all rows in the table", "table", 0);
            result.addDefaultKeypress ('a', ctrl);
            break;
        case removeSelected:
            result.setInfo ("remove selected", " remove all selected rows in the table", "table", 0);
            result.addDefaultKeypress (juce::KeyPress::deleteKey, juce::ModifierKeys::noModifiers);
            break;
        case startStopProcessing:
            result.setInfo ("starts/stops processing", "start/stops the processing of the job queue", "core", 0);
            result.addDefaultKeypress ('s', ctrl);
            break;
        case toggleIntegrated:
        case toggleMaxMomentary:
        case toggleMaxShortTerm:
        case toggleLoudnessRange:
        case toggleMaxTruePeak:
        {
            const auto name = "show/hide " + titleOfToggledColumn (commandId);
            result.setInfo (name, name, "table", 0);
            result.addDefaultKeypress ('1' + (commandId - toggleIntegrated), ctrl);
            break;
        }
        case showDetails:
            result.setInfo ("show details", "show details", "table", 0);
            // "+" needs Shift on common layouts and JUCE compares modifiers exactly: the
            // shifted key and the unshifted "=" that carries "+" work too.
            result.addDefaultKeypress ('+', ctrl);
            result.addDefaultKeypress ('+', ctrl | juce::ModifierKeys::shiftModifier);
            result.addDefaultKeypress ('=', ctrl);
            break;
        case hideDetails:
            result.setInfo ("hide details", "hide details", "table", 0);
            result.addDefaultKeypress ('-', ctrl);
            break;
        case clearJobStates:
            result.setInfo ("clear jobs states", "clear the status of all jobs", "core", 0);
            result.addDefaultKeypress ('c', ctrl | juce::ModifierKeys::shiftModifier);
            break;
        case toggleInputOutputValues:
            result.setInfo ("toggle to switch between input and output values",
                            "toggle to switch between input and output values", "core", 0);
            result.addDefaultKeypress ('d', ctrl);
            break;
        case searchRow:
            result.setInfo ("search row", "search rows", "core", 0);
            result.addDefaultKeypress ('f', ctrl);
            break;
        case openPreferences:
            result.setInfo ("open preference panel", "open preference panel", "core", 0);
            result.addDefaultKeypress ('p', ctrl);
            break;
        case createSummaryReport:
            result.setInfo ("creates summary report", "creates summary report", "core", 0);
            result.addDefaultKeypress ('r', ctrl);
            result.setActive (canCreateSummaryReport());
            break;
        case testCommand:
            result.setInfo ("test command", "test command", "core", 0);
            result.addDefaultKeypress ('t', ctrl);
            break;
        default:
            break;
    }
}

bool Peer::perform (const InvocationInfo& info)
{
    using namespace CommandIds;

    switch (info.commandID)
    {
        case openFiles:
            showImportFileChooser();
            break;
        case startStopProcessing:
            if (core.isUserBatchRunning())
                core.stopProcessing (true);
            else
                core.startProcessing (true);
            break;
        case toggleIntegrated:
        case toggleMaxMomentary:
        case toggleMaxShortTerm:
        case toggleLoudnessRange:
        case toggleMaxTruePeak:
        {
            const int column = columnOfToggleCommand (info.commandID);
            tableModel.setColumnVisible (column, !tableModel.isColumnVisible (column));
            break;
        }
        case removeSelected:
            performRemoveSelected();
            break;
        case selectAll:
            if (auto* table = toolFrame.getTable())
                table->selectAll();
            break;
        case showDetails:
        case hideDetails:
            if (auto* table = toolFrame.getTable())
                table->getBody().setAllDetailsHidden (info.commandID == hideDetails);
            break;
        case createSummaryReport:
            if (canCreateSummaryReport())
                tableModel.createSummaryReport (!tableModel.getBoolProperty (TableModel::showInputValues));
            break;
        case clearJobStates:
            performClearJobStates();
            break;
        case toggleInputOutputValues:
            performToggleInputOutputValues();
            break;
        case openPreferences:
            // The administrator lock asks for the password first where one is set.
            AccessPreferencesPanel::requestOpen();
            break;
        default:
            // Search and the test command do nothing; the table, import and report
            // actions are performed by the components that own them.
            break;
    }

    return true;
}

void Peer::refuseWhileProcessing (int kind, const juce::String& title, const juce::String& text)
{
    DialogMessage message;
    message.kind = kind;
    message.title = title;
    message.message = text;
    showOverlay (createMessageDialog (message));
}

void Peer::performRemoveSelected()
{
    if (core.isUserBatchRunning())
    {
        const juce::String word = tableModel.getNumSelectedRows() <= 1 ? "entry" : "entries";
        refuseWhileProcessing (DialogMessage::error, "Remove " + word, "Cannot remove " + word + " while processing.");
    }
    else
        toolFrame.confirmRemoveSelected();
}

void Peer::performClearJobStates()
{
    if (core.isUserBatchRunning())
        refuseWhileProcessing (DialogMessage::information, "Reset entries", "Cannot reset entries while processing.");
    else
        core.resetJobStates();
}

void Peer::performToggleInputOutputValues()
{
    const bool showingInput = tableModel.getBoolProperty (TableModel::showInputValues);
    const bool showInput = !(showingInput && core.isProcessingWithNormalizing());
    tableModel.setBoolProperty (TableModel::showInputValues, showInput, true);
}

bool Peer::canCreateSummaryReport() const
{
    if (core.isUserBatchRunning())
        return false;

    const auto summary = core.getJobListSummary();
    return core.isProcessingWithNormalizing() ? summary.numNormalised > 0 : summary.numAnalysed > 0;
}

//==============================================================================
void Peer::showImportFileChooser()
{
    const auto startFolder = ImportFileChooser::getStartFolder (userSettings);
    const auto chosen = fileChooser ? fileChooser (startFolder) : ImportFileChooser::runBrowser (startFolder);

    if (chosen.has_value())
        runImportTask (*chosen, true);
}

void Peer::runImportTask (const juce::StringArray& paths, bool rememberFolder)
{
    auto task = std::make_unique<ImportFilesTask> (std::make_unique<CoreImportTarget> (core), paths);

    if (rememberFolder)
        task->onFinished = [settings = userSettings] (const juce::String& folder)
        {
            if (settings != nullptr)
                settings->setValue (ImportFileChooser::lastRootPathKey, folder);
        };

    ImportFilesTask::launch (std::move (task));
}

//==============================================================================
int Peer::getBandHeight() const
{
    return juce::jmin (getHeight(), juce::jmax (menuBar.getHeight(), titleLogo.getHeight()) + 8);
}

void Peer::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (SharedColours::contentBackground));
    g.fillRect (0, 0, getWidth(), getBandHeight());
}

void Peer::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    const auto logo = titleLogo.getLogicalImageBounds();

    const int top = juce::jmin (height, logo.getHeight() + 8);
    const int inner = juce::jmax (width - 40, 0);
    const int bar = juce::jmax (top - 8, 0);

    if (overlay != nullptr)
        overlay->setBounds (0, 0, width, height);

    if (preferencesPanel != nullptr)
        preferencesPanel->setBounds (CustomPreferencesPanel::getBoundsInHost (getLocalBounds()));

    const int logoWidth = juce::jmin (inner, logo.getWidth());
    componentSwitcher.setBounds (inner - logoWidth + 20, 4, logoWidth, bar);
    menuBar.setBounds (20, 4, inner - logoWidth, bar);
    toolFrame.setBounds (0, top + 20, juce::jmax (width, 0), juce::jmax (height - top - 40, 0));
}

//==============================================================================
Peer* getPeer()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::ResizableWindow*> (desktop.getComponent (i)))
            if (auto* peer = dynamic_cast<Peer*> (window->getContentComponent()))
                return peer;

    return nullptr;
}
} // namespace sonorell
