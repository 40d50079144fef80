#pragma once

#include "app/shell/ApplicationStateRoot.h"
#include "app/shell/SingleInstanceLock.h"
#include "app/shell/TerminationSignalWatcher.h"
#include "core/Core.h"
#include "core/StderrLogger.h"
#include "core/settings/ApplicationSettings.h"
#include "core/settings/Session.h"
#include "engine/fs/StagingFileSweeper.h"
#include "engine/naming/IOProvider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace sonorell
{
class SonorellWindow;

/** What the application object builds before anything else: the log on standard error
    (its names' controls escaped), the single-instance lock and, only when it was gained, the
    settings (whose construction moves an older settings file). A base of the application
    object, so the state root can be handed the settings, and the log outlives the rest. */
struct SonorellAppFoundation
{
    SonorellAppFoundation();
    ~SonorellAppFoundation();

    StderrLogger logger;
    SingleInstanceLock instanceLock;
    std::unique_ptr<ApplicationSettings> settings;
};

/** The application object: root of ownership (settings, I/O provider, Core, main window,
    Session module) and root of the state tree "Sonorell" in the settings file (ApplicationStateRoot).

    Only one program runs per user: a start that finds the lock held builds nothing else,
    writes "Sonorell is already running." and quits with exit code 0, leaving the running
    program, its settings and its crash folder untouched. A start that can neither take the
    lock nor find it held by this user runs without the watch folder, and says why.

    Thread: message thread. */
class SonorellApp : public juce::JUCEApplication,
                    private SonorellAppFoundation,
                    public ApplicationStateRoot
{
public:
    /** Takes the lock; when gained, the settings, the Core and the crash reporter. */
    SonorellApp();
    ~SonorellApp() override;

    const juce::String getApplicationName() override { return "Sonorell"; }

    /** The version text, "." and the revision: "1.0.0+a1b2c3d.a1b2c3d". */
    const juce::String getApplicationVersion() override;

    /** The single-instance rule is our own lock, per user and settings folder. */
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String&) override {}

    /** Asks the quit questions (see QuitQuestions) before quitting. */
    void systemRequestedQuit() override;

    /** The version text followed by "." and its revision (the text after "+"). */
    static juce::String makeApplicationVersion (const juce::String& versionText);

private:
    std::unique_ptr<IOProvider> ioProvider;
    std::unique_ptr<Core> core;
    std::unique_ptr<SonorellWindow> mainWindow;
    std::unique_ptr<Session> sessionModule;
    std::unique_ptr<TerminationSignalWatcher> terminationWatcher;
    std::unique_ptr<StagingFileSweeper> stagingSweeper;
    bool crashReporterStarted = false;
    bool initialised = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SonorellApp)
};
} // namespace sonorell
