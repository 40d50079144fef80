// sonorell-bench: runs the real Core headless on files and folders and prints one JSON
// line per job and a summary line. For measuring whole batches; not a user feature.

#include "bench/sonorell-bench/FinishedJobPrinter.h"
#include "bench/sonorell-bench/JobLine.h"
#include "core/Core.h"
#include "core/ProcessExit.h"
#include "core/StderrLogger.h"
#include "core/watch/WatchFolder.h"
#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/FolderWalk.h"
#include "engine/fs/StagingFileSweeper.h"
#include "engine/io/FileProbe.h"
#include "engine/naming/ControlCharacters.h"
#include "engine/naming/IOProvider.h"
#include "engine/naming/PathBytes.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace juce
{
// JUCE's own step of its message loop (juce_events): delivers the next message, or returns
// false at once when none is waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr int exitBadArguments = 2;
constexpr int exitStoppedBatch = 3; // a batch stopped by SIGTERM or SIGINT before its end

// The first SIGTERM or SIGINT: the run stops in order. Lock-free, so the handler may set it.
std::atomic<int> stopSignal{0};

/** The first signal asks the run to stop; a second one ends the process at once, with the
    status of a process the signal ended (128 + its number). Only the signal-safe _exit. */
extern "C" void onStopSignal (int signalNumber)
{
    if (stopSignal.exchange (signalNumber) != 0)
        ::_exit (128 + signalNumber);
}

void catchStopSignals()
{
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction (SIGTERM, &action, nullptr);
    ::sigaction (SIGINT, &action, nullptr);
}

bool stopAsked() noexcept
{
    return stopSignal.load() != 0;
}

constexpr const char* defaultProfile = "EBU R128 (2011)";

struct Options
{
    bool normalize = false;
    juce::String profile{defaultProfile};
    int workers = 0; // 0: no limit
    juce::File output;
    juce::File reports;
    juce::StringArray paths;

    // --watch INPUT OUTPUT --seconds S
    juce::File watchInput;
    juce::File watchOutput;
    double watchSeconds = 0.0;
};

void printUsage (std::ostream& out)
{
    out << "usage: sonorell-bench [--mode scan|normalize] [--profile NAME] [--workers N] [--output DIR]"
           " [--reports DIR] PATH...\n"
           "       sonorell-bench [--mode scan|normalize] [--profile NAME] [--workers N] --watch INPUT OUTPUT"
           " --seconds S\n"
           "Prints one JSON line per job and a summary line. NAME is a standard profile (default \""
        << defaultProfile
        << "\"). Without --output, outputs go to a temporary folder that is removed when the run ends.\n";
}

juce::File absoluteFile (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** The options, or nothing with the problem described in problem. */
std::optional<Options> parseArguments (const juce::StringArray& args, juce::String& problem)
{
    static const juce::StringArray knownOptions{"--mode", "--profile", "--workers", "--output",
                                                "--reports", "--watch", "--seconds"};
    Options options;

    auto fail = [&problem] (const juce::String& text)
    {
        problem = text;
        return std::nullopt;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (!arg.startsWith ("--"))
        {
            options.paths.add (arg);
            continue;
        }

        if (!knownOptions.contains (arg))
            return fail ("unknown option " + arg);

        if (i + 1 >= args.size() || (arg == "--watch" && i + 2 >= args.size()))
            return fail (arg + " needs " + (arg == "--watch" ? "two values" : "a value"));

        const auto value = args[++i];

        // A folder is made into a juce::File only when its bytes are UTF-8.
        const bool namesFolders = arg == "--output" || arg == "--reports" || arg == "--watch";
        const auto folders = value + (arg == "--watch" ? " " + args[i + 1] : juce::String());

        if (namesFolders && !PathBytes::isUtf8 (folders))
            return fail (arg + " needs folders whose names are UTF-8, not " + PathBytes::escaped (folders));

        if (arg == "--mode")
        {
            if (value != "scan" && value != "normalize")
                return fail ("--mode is scan or normalize, not " + value);

            options.normalize = value == "normalize";
        }
        else if (arg == "--profile")
        {
            options.profile = value;
        }
        else if (arg == "--workers")
        {
            if (!value.containsOnly ("0123456789") || value.getIntValue() < 1)
                return fail ("--workers needs a whole number of at least 1, not " + value);

            options.workers = value.getIntValue();
        }
        else if (arg == "--output")
        {
            options.output = absoluteFile (value);
        }
        else if (arg == "--reports")
        {
            options.reports = absoluteFile (value);
        }
        // Watch-folder run
        else if (arg == "--watch")
        {
            options.watchInput = absoluteFile (value);
            options.watchOutput = absoluteFile (args[++i]);
        }
        else if (arg == "--seconds")
        {
            options.watchSeconds = value.getDoubleValue();

            if (!(options.watchSeconds > 0.0) || !value.containsOnly ("0123456789."))
                return fail ("--seconds needs a positive number, not " + value);
        }
    }

    const bool watching = options.watchInput != juce::File();

    if (watching != (options.watchSeconds > 0.0))
        return fail ("--watch and --seconds go together");

    if (watching && !options.paths.isEmpty())
        return fail ("--watch takes no PATH");

    if (!watching && options.paths.isEmpty())
        return fail ("no PATH to process");

    return options;
}

/** Writes the line whole, with its line end, straight to standard output: a run that is
    ended a moment later leaves every line it printed complete. */
void printLine (const juce::DynamicObject::Ptr& line)
{
    std::cout.flush();
    const auto text = JobLine::toText (line).toStdString() + "\n";
    size_t written = 0;

    while (written < text.size())
    {
        const auto n = ::write (STDOUT_FILENO, text.data() + written, text.size() - written);

        if (n < 0 && errno == EINTR)
            continue;

        // Standard output left non-blocking by whoever started us: wait until it takes more.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            pollfd out{STDOUT_FILENO, POLLOUT, 0};

            if (::poll (&out, 1, -1) >= 0 || errno == EINTR)
                continue;
        }

        if (n <= 0)
            return;

        written += (size_t)n;
    }
}

void printJob (const ProcessingJob& job)
{
    printLine (JobLine::forJob (job));
}

/** The files a PATH argument stands for, resolved from "/" by the rule for links: a folder's
    files, or the path itself (a missing path is kept so that the import reports it; a
    refused one gives nothing, its refusal is in the walk). One walk serves every argument and
    lives through the run, so that a folder that links into another argument's folder does
    not give its files twice, and each input is reached through the folder it was found in. */
juce::Array<juce::File> filesFor (const juce::String& path, FolderWalk& walk)
{
    const auto file = path.isEmpty() ? juce::File() : absoluteFile (path);
    juce::Array<juce::File> files;

    if (file == juce::File() || walk.add (file, files) == FolderWalk::Found::missing)
        files.add (file);

    return files;
}

/** The error line of a path whose bytes are not UTF-8, which is never made into a file. */
void printNameNotUtf8 (const juce::String& path)
{
    printLine (JobLine::forImportError (PathBytes::escaped (path), ImportError::fromProbe (FileProbeError::forNameNotUtf8 (path))));
}

void useReportFolder (Core& core, const juce::File& folder)
{
    auto& reports = core.getReportManager();
    reports.setCreateReportPerFile (true);
    reports.setUseReportPerFileCollectionPath (true);
    reports.setReportPerFileCollectionPath (folder);
    reports.setCreateSummaryReport (true);
    reports.setSummaryReportPath (folder);
}

/** Starts the Core with the options' profile, mode and worker limit; nothing is ever
    opened for the user. @returns false (with a message) for an unknown profile. */
bool setUpCore (Core& core, const Options& options)
{
    core.initialise();
    core.setDocumentOpener (nullptr);
    core.setOpenSummaryWhenProcessingHasFinished (false);

    auto& profiles = core.getDSPSettings();

    if (!profiles.setCurrentProfile (options.profile))
    {
        std::cerr << "sonorell-bench: no profile named \"" << ControlCharacters::escape (options.profile) << "\"; the profiles are:\n";
        for (int i = 0; i < profiles.getNumProfiles(); ++i)
            std::cerr << "  \"" << ControlCharacters::escape (profiles.getProfileAt (i)->getName()) << "\"\n";
        return false;
    }

    core.setProcessingWithNormalizing (options.normalize);

    if (options.workers > 0)
    {
        core.setNumOfWorkersAreRestricted (true);
        core.setNumParallelWorkers (options.workers);
    }

    return true;
}

/** Messages of the Core (a refused watch folder, failed reports) go to stderr. */
struct StderrMessages : public MessageSink
{
    void showMessage (const DialogMessage& message) override
    {
        // The names in it are escaped already; a control character left would reach the terminal.
        // One write, so that a JSON line printed meanwhile is never cut into.
        const auto line = ("sonorell-bench: " + ControlCharacters::escapeControls (message.title, false) + ": " + ControlCharacters::escapeControls (message.message, true) + "\n")
                              .toStdString();
        std::cerr.write (line.data(), (std::streamsize)line.size());
        std::cerr.flush();
        ++numShown;
    }

    // The log is standard error too: a message is written once, here.
    bool showsOnTheLog() const override { return true; }

    int numShown = 0;
};

/** Runs the message loop for about `milliseconds`, timed with the monotonic clock, so that a
    wall clock stepped forward or back changes nothing but the times printed (JUCE's
    runDispatchLoopUntil times its slice with the wall clock). */
void runMessageLoopFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    // JUCE starts its timer thread once; where memory was short then, no timer would ever
    // run. Asking for the timers due now also starts the thread again when it is missing.
    static double nextTimerCheck = 0.0;

    if (juce::Time::getMillisecondCounterHiRes() >= nextTimerCheck)
    {
        nextTimerCheck = juce::Time::getMillisecondCounterHiRes() + 100.0;
        juce::Timer::callPendingTimersSynchronously();
    }

    do
    {
        // A message whose callback ran out of memory is dropped; the loop goes on.
        try
        {
            if (!juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }
        catch (const std::bad_alloc&)
        {
        }
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}

/** Runs the message loop until what was posted before this call has been delivered: the
    Core's messages of a run that just ended (a summary that could not be written). */
void deliverPostedMessages()
{
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    bool posted = false;

    // Posted again until it is: while memory is short the queue may refuse it.
    while (!delivered->load())
    {
        try
        {
            posted = posted || juce::MessageManager::callAsync ([delivered]
                                                                { *delivered = true; });
        }
        catch (const std::bad_alloc&)
        {
        }

        runMessageLoopFor (5);
    }
}

/** Whether the job has ended its work, its reports included. */
bool isDone (Core& core, const ProcessingJob& job)
{
    return !job.isRunning() && !core.isJobInWork (job.getJobId()) && (job.isProcessed() || job.hasErrorsOccured());
}

/** Prints the listed jobs not printed yet: only those done, or all. Memory that runs out
    is waited for until every job could be looked at. */
void printListed (Core& core, FinishedJobPrinter& printer, bool onlyDone)
{
    for (;;)
    {
        try
        {
            printer.printListed (core.getJobList().getSharedJobs(), [&core, onlyDone] (const ProcessingJob& job)
                                 { return !onlyDone || isDone (core, job); });
            return;
        }
        catch (const std::bad_alloc&)
        {
            runMessageLoopFor (5);
        }
    }
}

/** Runs the message loop until no worker holds a job, for at most Core::workerStopWaitMs
    (a worker held by a disk or share that stopped answering is left), then delivers what
    the workers that ended posted (the jobs they ended among them). */
void waitForWorkersToEnd (Core& core)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + Core::workerStopWaitMs;

    while (core.getNumBusyWorkers() > 0 && juce::Time::getMillisecondCounterHiRes() < deadline)
        runMessageLoopFor (5);

    deliverPostedMessages();
}

/** Stops the workers, waiting for them up to Core::workerStopWaitMs; where one is held in the
    kernel (a disk or share that stopped answering), the process ends here with the status,
    its output written out, without destroying what that thread still uses. */
void endWorkersOrExit (Core& core, int exitStatus)
{
    if (!core.stopAndJoinAllWorkers (Core::workerStopWaitMs))
        ProcessExit::leavingThreads (exitStatus);
}

int runBatch (const Options& options, const juce::File& scratchOutput)
{
    StderrMessages messages; // outlives the Core, which may still report while it ends
    IOProvider ioProvider;
    Core core (&ioProvider, nullptr);
    core.setMessageSink (&messages);
    // Scan mode measures only: no copies of compliant inputs.
    core.setDisableSavingCompliantsOnScan (true);

    if (!setUpCore (core, options))
        return exitBadArguments;

    // Default: a folder inside the run's own temporary folder, removed when the run ends.
    const auto output = options.output != juce::File() ? options.output : scratchOutput;
    ioProvider.setOutputDir (output);
    ioProvider.setOutputPathGenerationType (IOProvider::customNormalizedFolderWithModifiedFileName);

    if (options.reports != juce::File())
        useReportFolder (core, options.reports);

    // Held for the run (made where missing): a folder that cannot be is told by each job.
    ConfiguredFolders::hold (output);

    if (options.reports != juce::File())
        ConfiguredFolders::hold (options.reports);

    FolderWalk walk;

    for (const auto& path : options.paths)
    {
        if (stopAsked())
            break;

        if (!PathBytes::isUtf8 (path))
        {
            printNameNotUtf8 (path);
            continue;
        }

        const int numRefusedBefore = walk.getRefusedPaths().size();
        const auto numRefusalsBefore = walk.getRefusals().size();

        for (const auto& file : filesFor (path, walk))
            if (const auto error = core.importFiles (file, false); error.isError())
                printLine (JobLine::forImportError (file == juce::File() ? path : PathBytes::escaped (file.getFullPathName()), error));

        for (int i = numRefusedBefore; i < walk.getRefusedPaths().size(); ++i)
            printNameNotUtf8 (walk.getRefusedPaths()[i]);

        // Told on stderr too: nothing of it is read.
        for (auto i = numRefusalsBefore; i < walk.getRefusals().size(); ++i)
        {
            const auto& refusal = walk.getRefusals()[i];
            std::cerr << "sonorell-bench: " << ControlCharacters::escapeControls (refusal.why, false) << "\n";
            printLine (JobLine::forImportError (PathBytes::escaped (refusal.path.getFullPathName()), ImportError::fromProbe (FileProbeError::forRefusedPath (refusal.path, refusal.why))));
        }
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    FinishedJobPrinter printer (printJob);
    core.addListener (&printer);

    if (!stopAsked())
        core.startProcessing (true);

    while (core.isUserBatchRunning() && !stopAsked())
        runMessageLoopFor (5);

    // Stopped before its end: the jobs in work are told to stop, and those that finish
    // meanwhile are printed; the others are not.
    const bool stopped = stopAsked();

    if (stopped)
    {
        core.stopProcessing (true);
        waitForWorkersToEnd (core);
    }

    // The jobs that ended meanwhile are handed over with the messages posted; then every
    // job done (one that failed in an earlier run) and, unless stopped, the rest.
    deliverPostedMessages();
    printListed (core, printer, true);

    if (!stopped)
        printListed (core, printer, false);

    core.removeListener (&printer);

    const double wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
    const double audioSeconds = printer.getAudioSeconds();

    juce::DynamicObject::Ptr summary (new juce::DynamicObject());
    summary->setProperty ("jobs", printer.getNumPrinted());
    summary->setProperty ("audioSeconds", audioSeconds);
    summary->setProperty ("wallSeconds", wallSeconds);
    summary->setProperty ("realtime", wallSeconds > 0.0 ? juce::var (audioSeconds / wallSeconds) : juce::var());
    printLine (summary);

    core.shutdown();
    const auto status = stopped ? exitStoppedBatch : 0;
    endWorkersOrExit (core, status);
    return status;
}

//==============================================================================
// Watch-folder run: the watch folder feeds the Core for a fixed time, after which no job
// starts; every job that finished is printed once.

/** Ends a watch run once its time is up or a stop signal came: from then on no file is
    taken and no job started, so the jobs not started stay in the input; the jobs in work
    are told to stop (one already placing its output completes it). Checked by a timer too:
    the message loop delivers every queued message in one go, and a busy run keeps queueing,
    so a check between two turns of the loop alone could come only when the run is out of
    jobs. */
class WatchRunEnd : private juce::Timer
{
public:
    WatchRunEnd (Core& coreToStop, double deadlineMs)
        : core (coreToStop)
        , deadline (deadlineMs)
    {
        startTimer (checkIntervalMs);
    }

    ~WatchRunEnd() override { stopTimer(); }

    /** Ends the run when it is due. @returns whether it has ended. */
    bool endIfDue()
    {
        if (!ended && (juce::Time::getMillisecondCounterHiRes() >= deadline || stopAsked()))
        {
            ended = true;
            stopTimer();
            // The workers first: the watch folder's stop may wait for its listing.
            core.stopProcessing (false);
            core.setWatchfolderEnabled (false);
        }

        return ended;
    }

private:
    void timerCallback() override { endIfDue(); }

    static constexpr int checkIntervalMs = 20;
    Core& core;
    const double deadline;
    bool ended = false;
};

int runWatch (const Options& options)
{
    StderrMessages messages; // outlives the Core, which may still report while it ends
    IOProvider ioProvider;
    Core core (&ioProvider, nullptr);
    core.setMessageSink (&messages);

    if (!setUpCore (core, options))
        return exitBadArguments;

    // Made by the rule for links, from its parent's descriptor, never by its path; one that
    // cannot be is told by the watch as a missing output folder.
    ConfiguredFolders::createFolder (options.watchOutput);

    ioProvider.setWatchfolderInputDir (options.watchInput);
    ioProvider.setWatchfolderOutputDir (options.watchOutput);

    if (options.reports != juce::File())
        useReportFolder (core, options.reports);

    FinishedJobPrinter printer (printJob);
    core.addListener (&printer);

    auto watchFolder = std::make_unique<WatchFolder> (core);
    auto& watch = *watchFolder;
    watch.setNewFolderAdvice ("It waits for that folder; restart the watch to use the new one.");

    // A file moved to "Unreadable" has a line of its own, naming where it went.
    watch.onMovedToUnreadable = [] (const juce::File& file, const juce::File& movedTo, const ImportError& error)
    {
        const auto line = JobLine::forImportError (PathBytes::escaped (file.getFullPathName()), error);
        line->setProperty ("output", PathBytes::escaped (movedTo.getFullPathName()));
        printLine (line);
    };

    core.setWatchFolder (std::move (watchFolder));
    core.setWatchfolderEnabled (true);

    if (!watch.isWatching())
    {
        core.removeListener (&printer);
        std::cerr << "sonorell-bench: the watch folder did not start\n";
        return exitBadArguments;
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto deadline = started + options.watchSeconds * 1000.0;

    // SIGTERM or SIGINT end the run as its time does.
    WatchRunEnd runEnd (core, deadline);

    while (!runEnd.endIfDue())
        runMessageLoopFor (5);

    // Every job that ends meanwhile is printed, also one that placed its output as it was
    // told to stop.
    waitForWorkersToEnd (core);
    watch.waitForStagingSweep (std::numeric_limits<int>::max());
    deliverPostedMessages();
    printListed (core, printer, true);

    const double wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) * 0.001;
    const double audioSeconds = printer.getAudioSeconds();

    // The takes the next run takes up, told once (null where the folder did not answer).
    const auto left = watch.countTakesLeft();

    if (left.has_value() && *left > 0)
        messages.showMessage ({DialogMessage::errorKind, WatchFolder::messageTitle,
                               juce::String (*left) + (*left == 1 ? " file was" : " files were") + " left in the input folder unprocessed when the run ended; the next run takes " + (*left == 1 ? "it" : "them") + "."});

    juce::DynamicObject::Ptr summary (new juce::DynamicObject());
    summary->setProperty ("jobs", printer.getNumPrinted());
    summary->setProperty ("left", left.has_value() ? juce::var (*left) : juce::var());
    summary->setProperty ("audioSeconds", audioSeconds);
    summary->setProperty ("wallSeconds", wallSeconds);
    summary->setProperty ("realtime", wallSeconds > 0.0 ? juce::var (audioSeconds / wallSeconds) : juce::var());
    printLine (summary);

    core.removeListener (&printer);
    core.shutdown();
    endWorkersOrExit (core, 0);

    // A count of the files left that the input's disk or share did not answer may still be
    // held in the kernel: nothing it uses is destroyed under it.
    if (!left.has_value())
        ProcessExit::leavingThreads (0);

    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // Caught before any thread starts, so that every thread shares the handler.
    catchStopSignals();

    // The log goes to stderr with its controls escaped, from the first line to the last.
    StderrLogger logger;
    juce::Logger::setCurrentLogger (&logger);

    struct LoggerRemoval
    {
        ~LoggerRemoval() { juce::Logger::setCurrentLogger (nullptr); }
    } const loggerRemoval;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::CharPointer_UTF8 (argv[i]));

    if (args.contains ("--help") || args.contains ("-h"))
    {
        printUsage (std::cout);
        return 0;
    }

    juce::String problem;
    const auto options = parseArguments (args, problem);

    if (!options.has_value())
    {
        std::cerr << "sonorell-bench: " << ControlCharacters::escapeControls (problem, false) << "\n";
        printUsage (std::cerr);
        return exitBadArguments;
    }

    // A settings folder of its own: the user's settings are never read or written. Made
    // under a fresh name (0700), never one that another user could have made first.
    auto scratchTemplate = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sonorell-bench-XXXXXX").getFullPathName().toStdString();

    if (::mkdtemp (scratchTemplate.data()) == nullptr)
    {
        std::cerr << "sonorell-bench: no scratch folder could be made in " << juce::File (scratchTemplate).getParentDirectory().getFullPathName() << ": " << std::strerror (errno) << "\n";
        return exitBadArguments;
    }

    const juce::File scratch (scratchTemplate);
    scratch.getChildFile ("config").createDirectory();
    ::setenv ("XDG_CONFIG_HOME", scratch.getChildFile ("config").getFullPathName().toRawUTF8(), 1);

    int result = 0;

    {
        const juce::ScopedJuceInitialiser_GUI juce;

        // The staging files an earlier run left when it died, swept beside this run. The run
        // waits for the sweep: a short batch must not leave them for yet another start.
        StagingFileSweeper stagingSweeper;
        const auto reportFolders = options->reports != juce::File() ? juce::Array<juce::File>{options->reports, options->reports.getChildFile ("Compliant")}
                                                                    : juce::Array<juce::File>();
        stagingSweeper.sweep (StagingFileSweeper::startFolders (options->output, reportFolders));

        result = options->watchInput != juce::File() ? runWatch (*options)
                                                     : runBatch (*options, scratch.getChildFile ("output"));
        stagingSweeper.waitUntilIdle (std::numeric_limits<int>::max());
    }

    scratch.deleteRecursively();

    return result;
}
