#include "app/import/ThreadedSessionRestorer.h"

#include "app/import/BackgroundTasks.h"
#include "app/import/ImportErrorList.h"
#include "toolkit/components/ComponentOwnedObjectDeleteHelper.h"
#include "ui/dialogs/OverlayHost.h"
#include "ui/look/SonorellLookAndFeel.h"

namespace sonorell
{
namespace
{
    constexpr int pollIntervalMs = 100;
    constexpr float noteLayoutWidth = 200.0f;
    constexpr int noteFieldExtraWidth = 30;
    constexpr int noteFieldExtraHeight = 10;
    const juce::Colour noteFieldBackground (0xff333333);
    const juce::Colour noteTextColour (0xffcdcdcd);

    /** The product look for the notes field, which is a flat dark area without the field
        artwork and without an outline. */
    class RestoreNotesFeel : public SonorellLookAndFeel
    {
    public:
        void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override
        {
            g.fillAll (editor.findColour (juce::TextEditor::backgroundColourId));
            juce::ignoreUnused (width, height);
        }
    };

    /** The alert window a restore shows while its thread runs: a title and nothing else, so the
        user cannot interrupt it. */
    std::unique_ptr<juce::Component> createRestoreWindow()
    {
        std::unique_ptr<juce::AlertWindow> window (juce::LookAndFeel::getDefaultLookAndFeel().createAlertWindow (
            "Restore session", {}, "Cancel", {}, {}, juce::MessageBoxIconType::NoIcon, 0, nullptr));
        window->setEscapeKeyCancels (false);
        window->enterModalState();
        return window;
    }
} // namespace

ThreadedSessionRestorer::ThreadedSessionRestorer (Core& core, const juce::XmlElement& sessionElement)
    : ThreadedSessionRestorer (std::make_unique<CoreRestoreTarget> (core), sessionElement)
{
}

ThreadedSessionRestorer::ThreadedSessionRestorer (std::unique_ptr<RestoreTarget> targetToUse,
                                                  const juce::XmlElement& sessionElement)
    : juce::Thread ("ThreadedSessionRestorer")
    , target (std::move (targetToUse))
    , session (sessionElement)
    , windowFactory (createRestoreWindow)
{
}

ThreadedSessionRestorer::~ThreadedSessionRestorer()
{
    stopTimer();

    // Never kill the thread in the middle of adding a job: ask it to stop and wait.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
    window.reset();
}

ThreadedSessionRestorer* ThreadedSessionRestorer::launch (std::unique_ptr<ThreadedSessionRestorer> task)
{
    auto* launched = task.get();
    launched->registryId = BackgroundTasks::getInstance().adopt (std::move (task));
    launched->startThread();
    launched->startTimer (pollIntervalMs);

    if (launched->windowFactory)
        launched->window = launched->windowFactory();

    return launched;
}

void ThreadedSessionRestorer::run()
{
    const int numElements = session.getNumChildElements();
    int numRead = 0;

    for (auto* element : session.getChildIterator())
    {
        if (threadShouldExit())
            break;

        if (!restoreJob (*element))
            errors.add (element->getTagName() + ": not a job");

        progress = (double)++numRead / (double)numElements;
    }

    target->jobListChanged();
}

bool ThreadedSessionRestorer::restoreJob (const juce::XmlElement& element)
{
    // Nothing may leave the thread: an element that cannot be read is one more note.
    try
    {
        auto job = ProcessingJob::fromXml (element, target->getGroupingRules());

        if (job == nullptr)
            return false;

        target->addJob (std::move (job));
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

void ThreadedSessionRestorer::timerCallback()
{
    if (isThreadRunning())
        return;

    stopTimer();

    if (window != nullptr)
    {
        window->exitModalState (1);
        window->setVisible (false);
        window.reset();
    }

    threadComplete();
}

void ThreadedSessionRestorer::threadComplete()
{
    if (!errors.isEmpty())
        if (auto* host = findOverlayHost())
            host->showOverlay (createRestoreErrorDialog (errors, getPrimaryDisplayArea()));

    if (registryId != 0)
        juce::MessageManager::callAsync ([id = registryId]
                                         { BackgroundTasks::getInstance().release (id); });
}

std::unique_ptr<Dialog> createRestoreErrorDialog (const juce::StringArray& errors, juce::Rectangle<int> displayArea)
{
    DialogMessage message;
    message.kind = DialogMessage::error;
    message.title = "Restore session";
    message.message = "Could not restore previous session.";
    auto dialog = createMessageDialog (message);

    auto notes = std::make_unique<juce::TextEditor>();
    quorix::setComponentOwnedLookAndFeel (std::make_unique<RestoreNotesFeel>(), *notes);
    notes->setMultiLine (true);
    notes->setReadOnly (true);
    notes->setScrollbarsShown (true);
    notes->setColour (juce::TextEditor::backgroundColourId, noteFieldBackground);
    notes->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    notes->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    notes->setColour (juce::TextEditor::textColourId, noteTextColour);

    const auto text = errors.joinIntoString ("\n");
    notes->setText (text, false);

    juce::AttributedString laidOut;
    laidOut.append (text, notes->getFont());
    juce::TextLayout layout;
    layout.createLayout (laidOut, noteLayoutWidth);

    // A long list must not push the dialog's button off the screen: the field scrolls.
    const int height = juce::jmin (juce::roundToInt (0.5 * displayArea.getHeight()),
                                   (int)std::ceil (layout.getHeight()) + noteFieldExtraHeight);
    // A name without spaces cannot wrap in the layout; the field breaks it instead.
    const int width = (int)std::ceil (juce::jmin (layout.getWidth(), noteLayoutWidth)) + noteFieldExtraWidth;

    dialog->setCustomComponent (std::move (notes), {0, 0, width, height});
    return dialog;
}
} // namespace sonorell
