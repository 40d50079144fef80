#pragma once

#include "core/Core.h"
#include "ui/dialogs/Dialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace sonorell
{
/** Where a restored session's jobs go: the Core, or a stand-in in tests. */
class RestoreTarget
{
public:
    virtual ~RestoreTarget() = default;

    /** The rules a restored job groups split-mono files by. Thread: the restorer's own. */
    virtual const FileGroupingRuleList& getGroupingRules() = 0;

    /** Appends a restored job to the job list. Thread: the restorer's own. */
    virtual void addJob (std::unique_ptr<ProcessingJob> job) = 0;

    /** Announces that the job list changed; must not block. Thread: the restorer's own. */
    virtual void jobListChanged() = 0;
};

/** The Core as restore target: Core::addJob (job, true) and an asynchronous change code 3. */
class CoreRestoreTarget : public RestoreTarget
{
public:
    explicit CoreRestoreTarget (Core& coreToUse)
        : core (coreToUse)
    {
    }

    const FileGroupingRuleList& getGroupingRules() override { return core.getFileGroupingRules(); }
    void addJob (std::unique_ptr<ProcessingJob> job) override { core.addJob (std::move (job), true); }
    void jobListChanged() override { core.notifyListeners (Core::jobListChanged, true); }

private:
    Core& core;
};

/** Reads a stored session (the "Session" element of the settings tree) back into the job
    list on a thread of its own, behind the modal window "Restore session" (no progress
    bar, no button). Every child element becomes a job, in order; an element that is no job
    is skipped and noted as "<element name>: not a job", and reading goes on. After the last
    element the job list is announced once more. When the thread has ended, the notes are
    shown in the "Restore session" dialog in the overlay of the main content, and the task
    deletes itself.

    Start it with launch: the task is then held by BackgroundTasks, which stops it and waits
    for its thread when the program quits in the middle of a restore. The thread is never
    killed, and the message thread never waits for it.

    Thread: construction, launch and threadComplete on the message thread; run on the
    task's own thread. */
class ThreadedSessionRestorer : public juce::Thread, private juce::Timer
{
public:
    /** Makes and shows the window that stays up while the thread runs; it is deleted when
        the thread has ended. May return null (no window). */
    using WindowFactory = std::function<std::unique_ptr<juce::Component>()>;

    /** Restores into the Core, which must outlive the task. */
    ThreadedSessionRestorer (Core& core, const juce::XmlElement& sessionElement);

    /** Restores into target; sessionElement is copied. */
    ThreadedSessionRestorer (std::unique_ptr<RestoreTarget> target, const juce::XmlElement& sessionElement);

    /** Asks the thread to stop and waits for it to end. */
    ~ThreadedSessionRestorer() override;

    /** Replaces the window shown while the thread runs (by default the modal alert window
        "Restore session"). Call before launch. */
    void setWindowFactory (WindowFactory factory) { windowFactory = std::move (factory); }

    /** Hands the task to BackgroundTasks, starts its thread and shows its window; returns at
        once. The task deletes itself after threadComplete. */
    static ThreadedSessionRestorer* launch (std::unique_ptr<ThreadedSessionRestorer> task);

    /** Reads the session's elements into the target, stopping early when the thread is told
        to exit, then announces the job list once. Thread: the task's own (tests may call it
        on theirs). */
    void run() override;

    /** Shows the "Restore session" dialog when there are notes, then posts the task's
        deletion when it was launched. Thread: message thread, after the thread has ended. */
    void threadComplete();

    /** The notes of the elements that were no job; read them after the thread has ended. */
    const juce::StringArray& getErrors() const noexcept { return errors; }

    /** Elements read / elements in the session, from 0 to 1. Thread: any. */
    double getProgress() const noexcept { return progress.load(); }

private:
    /** Builds the job of one element and adds it; false when the element is no job. */
    bool restoreJob (const juce::XmlElement& element);

    /** Waits for the thread to end, then closes the window and completes. */
    void timerCallback() override;

    std::unique_ptr<RestoreTarget> target;
    const juce::XmlElement session;
    juce::StringArray errors;
    std::atomic<double> progress{0.0};
    WindowFactory windowFactory;
    std::unique_ptr<juce::Component> window;
    int registryId = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThreadedSessionRestorer)
};

/** The "Restore session" message dialog (kind error, one "OK" button): "Could not restore
    previous session." over a read-only multi-line text field (dark 0xff333333, no outline)
    holding the notes one per line. The field is the notes laid out 200 pixels wide, plus 30
    in width and 10 in height, and at most half the display's height high (it scrolls beyond).
    @param displayArea  the user area of the primary display
    Thread: message thread. */
std::unique_ptr<Dialog> createRestoreErrorDialog (const juce::StringArray& errors, juce::Rectangle<int> displayArea);
} // namespace sonorell
