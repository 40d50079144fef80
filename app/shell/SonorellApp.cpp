#include "app/shell/SonorellApp.h"

#include "app/crash/CrashReporterClient.h"
#include "app/import/BackgroundTasks.h"
#include "app/shell/Peer.h"
#include "app/shell/QuitQuestions.h"
#include "app/shell/SonorellWindow.h"
#include "core/CommonHeaderConstants.h"
#include "dsp/Qrxf.h"

namespace sonorell
{
SonorellAppFoundation::SonorellAppFoundation()
    : instanceLock (SingleInstanceLock::getDefaultSettingsFolder())
{
    juce::Logger::setCurrentLogger (&logger);

    if (!instanceLock.isHeldElsewhere())
        settings = std::make_unique<ApplicationSettings>();
}

SonorellAppFoundation::~SonorellAppFoundation()
{
    if (juce::Logger::getCurrentLogger() == &logger)
        juce::Logger::setCurrentLogger (nullptr);
}

SonorellApp::SonorellApp()
    : ApplicationStateRoot (settings.get(), makeApplicationVersion (CommonHeaderConstants::getApplicationVersion()))
{
    if (instanceLock.isHeldElsewhere())
    {
        stopTimer();
        return;
    }

    ioProvider = std::make_unique<IOProvider>();
    core = std::make_unique<Core> (ioProvider.get(), settings.get());

    crashReporterStart (getDefaultCrashFolder());
    setProductCrashAnnotations();
    crashReporterStarted = true;
}

SonorellApp::~SonorellApp()
{
    if (crashReporterStarted)
        crashReporterStop();
}

const juce::String SonorellApp::getApplicationVersion()
{
    return makeApplicationVersion (CommonHeaderConstants::getApplicationVersion());
}

juce::String SonorellApp::makeApplicationVersion (const juce::String& versionText)
{
    return versionText + "." + versionText.fromFirstOccurrenceOf ("+", false, false);
}

void SonorellApp::initialise (const juce::String&)
{
    if (instanceLock.isHeldElsewhere())
    {
        juce::Logger::writeToLog ("Sonorell is already running.");
        setApplicationReturnValue (0);
        quit();
        return;
    }

    juce::Logger::writeToLog (getApplicationName() + " v" + getApplicationVersion());
    initialised = true;

    // Before any window shows: a SIGTERM from then on quits in order (the watcher only
    // posts to the message loop, which runs once initialise has returned).
    terminationWatcher = std::make_unique<TerminationSignalWatcher> ([]
                                                                     { quit(); });
    qrxfInit (-1);
    core->initialise();

    // Another program might take the same watch folder: without the lock it stays off.
    if (!instanceLock.isHeld())
    {
        juce::Logger::writeToLog ("Sonorell: no single-instance lock (" + instanceLock.getProblem() + "); the watch folder will not be started.");
        core->refuseWatchFolder ("Sonorell could not make sure that it is the only program of this user running (" + instanceLock.getProblem() + "), and another program might take the same files.");
    }

    addChild (core.get());
    addChild (ioProvider.get());

    mainWindow = std::make_unique<SonorellWindow> (*core, *this, [this]
                                                   { systemRequestedQuit(); });
    if (auto* peer = mainWindow->getPeerContent())
        peer->setUserSettings (settings->getUserSettings());
    sessionModule = std::make_unique<Session> (*core, mainWindow->getContentComponent());
    addChild (sessionModule.get());

    setMainWindow (mainWindow.get());
    mainWindow->setVisible (true);
    setProblemReporter ([this] (const juce::String& text)
                        {
        if (core != nullptr)
            core->postMessage ({DialogMessage::errorKind, "Settings", text}); });
    loadState();

    // The staging files that an earlier run left when it died, once the settings name the
    // output and report folders; on the sweeper's thread (the watch folder sweeps its own folders).
    const auto outputFolder = IOProvider::getOutputDir() != juce::File() ? IOProvider::getOutputDir() : IOProvider::getDefaultOutputDir();
    stagingSweeper = std::make_unique<StagingFileSweeper>();
    stagingSweeper->sweep (StagingFileSweeper::startFolders (outputFolder, core->getReportManager().getReportFolders()));

    // The job list is written once, at shutdown, not with every periodic save.
    sessionModule->setEnabled (false);
}

void SonorellApp::shutdown()
{
    if (!initialised)
        return;

    terminationWatcher.reset();
    stagingSweeper.reset();

    // An import or restore thread still running would go on using the Core.
    BackgroundTasks::getInstance().stopAndDeleteAll();
    sessionModule->setEnabled (true);

    if (!isInitialising())
    {
        core->stopProcessing (true);
        saveState();
    }

    removeChild (core.get());
    removeChild (sessionModule.get());
    removeChild (ioProvider.get());

    setMainWindow (nullptr);
    mainWindow.reset();
    sessionModule.reset();

    if (core->isUserBatchRunning())
        core->stopProcessing (true);

    core->shutdown();
}

void SonorellApp::systemRequestedQuit()
{
    if (core == nullptr)
    {
        quit();
        return;
    }

    QuitQuestions::askBeforeQuitting (*core, settings != nullptr ? settings->getUserSettings() : nullptr, getPeer(),
                                      []
                                      { quit(); });
}

} // namespace sonorell
