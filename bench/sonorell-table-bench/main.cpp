// sonorell-table-bench: measures the main window's job table and file import with the real
// window content, a real Core and a settings folder of its own. Run it under a display
// (xvfb-run -a -s "-screen 0 1920x1080x24"). For measuring only; not a user feature.
//
//   sonorell-table-bench [--jobs N]      import N links of one file, rebuild, scroll, run a batch
//   sonorell-table-bench --import FOLDER  import FOLDER through the window's import task
//
// Each run prints one JSON line on stdout; details of the phases go to stderr.

#include "app/import/BackgroundTasks.h"
#include "app/import/ImportErrorList.h"
#include "app/menubar/MenuBarSections.h"
#include "app/shell/ApplicationStateRoot.h"
#include "app/shell/CommandIds.h"
#include "app/shell/Peer.h"
#include "app/shell/SonorellWindow.h"
#include "app/table/Table.h"
#include "core/Core.h"
#include "core/settings/ApplicationSettings.h"
#include "core/settings/InternalStateMasterModul.h"
#include "core/settings/Session.h"
#include "core/workers/Worker.h"
#include "dsp/Qrxf.h"
#include "engine/io/FileProbe.h"
#include "engine/naming/IOProvider.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int exitBadArguments = 2;
constexpr int exitFailed = 1;
constexpr int defaultJobs = 10000;
constexpr int contentWidth = 1820;
constexpr int contentHeight = 980;
constexpr int probeIntervalMs = 10;
constexpr double slowPageMs = 60.0; // pages slower than this are listed on stderr
constexpr double slowTickMs = 30.0; // and ticks slower than this
constexpr double bytesPerMb = 1024.0 * 1024.0;

struct Options
{
    int jobs = defaultJobs;
    juce::File importFolder; // set: the import measurement instead of the table's
};

void printUsage (std::ostream& out)
{
    out << "usage: sonorell-table-bench [--jobs N]\n"
           "       sonorell-table-bench --import FOLDER\n"
           "Run under a display, for example xvfb-run -a -s \"-screen 0 1920x1080x24\". Prints one JSON line.\n";
}

std::optional<Options> parseArguments (const juce::StringArray& args, juce::String& problem)
{
    Options options;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        if (arg != "--jobs" && arg != "--import")
        {
            problem = "unknown argument " + arg;
            return std::nullopt;
        }

        if (i + 1 >= args.size())
        {
            problem = arg + " needs a value";
            return std::nullopt;
        }

        const auto value = args[++i];

        if (arg == "--jobs")
        {
            if (!value.containsOnly ("0123456789") || value.getIntValue() < 1)
            {
                problem = "--jobs needs a whole number of at least 1, not " + value;
                return std::nullopt;
            }

            options.jobs = value.getIntValue();
        }
        else
        {
            options.importFolder = juce::File::getCurrentWorkingDirectory().getChildFile (value);

            if (!options.importFolder.isDirectory())
            {
                problem = "--import needs a folder, not " + value;
                return std::nullopt;
            }
        }
    }

    return options;
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

/** The monotonic clock in seconds, to line a slow step up with a profile taken with
    perf record -k CLOCK_MONOTONIC. */
juce::String monotonicClockText()
{
    timespec time{};
    ::clock_gettime (CLOCK_MONOTONIC, &time);
    return juce::String ((double)time.tv_sec + (double)time.tv_nsec / 1.0e9, 6);
}

/** User and system CPU time of the calling thread in milliseconds: tells a slow step that
    worked from one that waited (for the processor on a loaded machine, or for the X
    server), and our code's work from the kernel's (page faults, memory reclaim). */
struct ThreadCpu
{
    ThreadCpu()
    {
        rusage usage{};
        ::getrusage (RUSAGE_THREAD, &usage);
        userMs = toMs (usage.ru_utime);
        systemMs = toMs (usage.ru_stime);
        pageFaults = usage.ru_minflt + usage.ru_majflt;
    }

    static double toMs (const timeval& time) { return (double)time.tv_sec * 1000.0 + (double)time.tv_usec / 1000.0; }

    double userMs = 0.0, systemMs = 0.0;
    long pageFaults = 0;
};

/** Resident memory of this process in bytes, from /proc/self/statm (0 when unreadable). */
double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long long sizePages = 0, residentPages = 0;

    if (!(statm >> sizePages >> residentPages))
        return 0.0;

    return (double)residentPages * (double)::sysconf (_SC_PAGESIZE);
}

/** The most this process has held in memory (the kernel's high-water mark of its RSS). */
double peakResidentBytes()
{
    rusage usage{};
    ::getrusage (RUSAGE_SELF, &usage);
    return (double)usage.ru_maxrss * 1024.0;
}

/** Mean and maximum of a series of durations in milliseconds. */
struct Series
{
    void add (double ms)
    {
        values.push_back (ms);
    }

    double mean() const
    {
        double sum = 0.0;
        for (double v : values)
            sum += v;
        return values.empty() ? 0.0 : sum / (double)values.size();
    }

    double max() const { return values.empty() ? 0.0 : *std::max_element (values.begin(), values.end()); }

    void clear() { values.clear(); }

    std::vector<double> values;
};

/** One line of JSON with numbers written to a fixed number of decimals, keys in order. */
class JsonLine
{
public:
    JsonLine& add (const char* key, double value, int decimals = 1)
    {
        return addText (key, std::isfinite (value) ? juce::String (value, decimals) : juce::String ("null"));
    }

    JsonLine& add (const char* key, int value) { return addText (key, juce::String (value)); }

    void print() const { std::cout << "{" << text << "}" << std::endl; }

private:
    JsonLine& addText (const char* key, const juce::String& value)
    {
        text << (text.isEmpty() ? "" : ", ") << "\"" << key << "\": " << value;
        return *this;
    }

    juce::String text;
};

/** JUCE installs its X error handler, which ignores errors, only in a standalone
    application; without it the first harmless error ends the program (Xvfb has no window
    manager, so some window-manager atoms JUCE refers to do not exist). Declaring an
    application that is never created makes the program count as one. */
void declareStandaloneApplication()
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
    { return nullptr; };
}

//==============================================================================
/** The run's temporary folder (claimed with mkdtemp) with the settings' home and config
    folders, the audio links and the outputs; removed with everything in it at the end. */
class ScratchFolder
{
public:
    ScratchFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("sonorell-table-bench-XXXXXX")
                           .getFullPathName()
                           .toStdString();

        if (::mkdtemp (pattern.data()) != nullptr)
            root = juce::File (pattern);
    }

    ~ScratchFolder()
    {
        if (root != juce::File())
            root.deleteRecursively();
    }

    bool isValid() const { return root != juce::File(); }
    juce::File home() const { return root.getChildFile ("home"); }
    juce::File config() const { return root.getChildFile ("config"); }
    juce::File audio() const { return root.getChildFile ("audio"); }
    juce::File output() const { return root.getChildFile ("output"); }

    /** Points HOME and XDG_CONFIG_HOME here; call before JUCE starts. */
    void becomeHome() const
    {
        home().createDirectory();
        config().createDirectory();
        ::setenv ("HOME", home().getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", config().getFullPathName().toRawUTF8(), 1);
    }

private:
    juce::File root;

    JUCE_DECLARE_NON_COPYABLE (ScratchFolder)
};

/** Writes one second of a 1 kHz tone, 48 kHz stereo 24-bit, at -30 dBFS: far below every
    standard profile's target, so a scan copies nothing as compliant. */
bool writeTone (const juce::File& file)
{
    constexpr double sampleRate = 48000.0;
    constexpr int numFrames = 48000;
    const float amplitude = juce::Decibels::decibelsToGain (-30.0f);

    juce::AudioBuffer<float> buffer (2, numFrames);

    for (int i = 0; i < numFrames; ++i)
    {
        const auto value = amplitude * (float)std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / sampleRate);
        buffer.setSample (0, i, value);
        buffer.setSample (1, i, value);
    }

    auto stream = file.createOutputStream();

    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // owned by the writer now
    return writer->writeFromAudioSampleBuffer (buffer, 0, numFrames);
}

constexpr int linksPerTone = 50000;

/** The tone hard-linked count times into the folder; the paths, or nothing on failure. */
std::optional<juce::Array<juce::File>> makeLinks (const juce::File& folder, int count)
{
    folder.createDirectory();
    juce::Array<juce::File> links;
    juce::File source;

    for (int i = 0; i < count; ++i)
    {
        // A file has at most 65,000 links on ext4: a tone of its own for every 50,000.
        if (i % linksPerTone == 0)
        {
            source = folder.getParentDirectory().getChildFile ("tone" + juce::String (i / linksPerTone) + ".wav");

            if (!writeTone (source))
                return std::nullopt;
        }

        const auto link = folder.getChildFile ("take_" + juce::String (i).paddedLeft ('0', 6) + ".wav");

        if (::link (source.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) != 0)
            return std::nullopt;

        links.add (link);
    }

    return links;
}

//==============================================================================
/** A step that took too long, with its wall-clock interval, to be listed on stderr. */
struct SlowStep
{
    juce::String what;
    double startMs, endMs;
};

//==============================================================================
/** A thread of its own that sleeps 1 ms at a time and records when it wakes late. The
    table's work does not run on it, so a late wake-up that coincides with a slow page or
    tick tells that the machine itself stood still (a virtual machine whose processors
    the host takes away), not our code. */
class MachineStallProbe
{
public:
    MachineStallProbe()
        : thread ([this]
                  { run(); })
    {
    }

    ~MachineStallProbe()
    {
        stopping = true;
        thread.join();
    }

    /** The longest late wake-up that overlaps the interval, in ms (0 without one). */
    double longestStallWithin (double startMs, double endMs) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        double longest = 0.0;

        for (const auto& stall : stalls)
            if (stall.startMs < endMs && stall.startMs + stall.lengthMs > startMs)
                longest = std::max (longest, stall.lengthMs);

        return longest;
    }

    /** How many late wake-ups began in the interval. */
    int countWithin (double startMs, double endMs) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return (int)std::count_if (stalls.begin(), stalls.end(), [=] (const Stall& stall)
                                   { return stall.startMs >= startMs && stall.startMs < endMs; });
    }

private:
    struct Stall
    {
        double startMs, lengthMs;
    };

    static constexpr double sleepMs = 1.0;
    static constexpr double recordedLatenessMs = 20.0;

    void run()
    {
        while (!stopping)
        {
            const double before = nowMs();
            std::this_thread::sleep_for (std::chrono::milliseconds ((int)sleepMs));
            const double lateness = nowMs() - before - sleepMs;

            if (lateness > recordedLatenessMs)
            {
                const std::lock_guard<std::mutex> lock (mutex);
                stalls.push_back ({before + sleepMs, lateness});
            }
        }
    }

    mutable std::mutex mutex;
    std::vector<Stall> stalls;
    std::atomic<bool> stopping{false};
    std::thread thread; // last: starts once the members above exist
};

/** Lists the slow steps, each with the longest stall of the machine probe within it, and
    how often the probe found the machine standing still over the whole phase. */
void reportSlowSteps (const char* phase, const std::vector<SlowStep>& steps, const MachineStallProbe& machine,
                      double phaseStartMs, double phaseEndMs)
{
    for (const auto& step : steps)
        std::cerr << "  " << step.what << "; the machine probe stood still up to "
                  << machine.longestStallWithin (step.startMs, step.endMs) << " ms meanwhile\n";

    std::cerr << phase << ": the machine probe woke over 20 ms late " << machine.countWithin (phaseStartMs, phaseEndMs)
              << " times, at most " << machine.longestStallWithin (phaseStartMs, phaseEndMs) << " ms\n";
}

//==============================================================================
/** A 10 ms timer on the message thread that records how late it comes. */
class ProbeTimer : private juce::Timer
{
public:
    ~ProbeTimer() override { stopTimer(); }

    void start()
    {
        longestLatenessMs = 0.0;
        lastMs = startMs = nowMs();
        startTimer (probeIntervalMs);
    }

    void stop() { stopTimer(); }

    /** The longest time beyond 10 ms between two callbacks since start. */
    double getLongestLatenessMs() const noexcept { return longestLatenessMs; }

    /** The callbacks that came more than 100 ms late. */
    const std::vector<SlowStep>& getLateSteps() const noexcept { return lateSteps; }

private:
    void timerCallback() override
    {
        const double now = nowMs();
        const double latenessMs = now - lastMs - probeIntervalMs;
        longestLatenessMs = std::max (longestLatenessMs, latenessMs);

        const ThreadCpu cpu;

        // The thread's own time tells whether it worked through the gap or waited.
        if (latenessMs > reportedLatenessMs)
            lateSteps.push_back ({"late by " + juce::String (juce::roundToInt (latenessMs)) + " ms at " + juce::String (juce::roundToInt (lastMs - startMs)) + " ms (clock " + juce::String (lastMs / 1000.0, 3) + " s), the message thread working " + juce::String (cpu.userMs - lastCpu.userMs, 1) + " ms (user) and " + juce::String (cpu.systemMs - lastCpu.systemMs, 1) + " ms (system) meanwhile",
                                  lastMs, now});

        lastMs = now;
        lastCpu = cpu;
    }

    /** Longer stalls are listed on stderr with the time they began, since start. */
    static constexpr double reportedLatenessMs = 100.0;

    double startMs = 0.0;
    double lastMs = 0.0;
    double longestLatenessMs = 0.0;
    ThreadCpu lastCpu;
    std::vector<SlowStep> lateSteps;
};

/** The window's table with its 50 ms refresh timed: each tick is the refresh and the
    painting of what it invalidated, done at once so that the tick's whole cost is counted.
    It also counts its paints: the window paints nothing while the X server has not yet
    confirmed the previous paint (shared-memory images), so a caller can see whether a
    paint request was served. */
class TimedTable : public Table
{
public:
    Series ticks;
    std::vector<SlowStep> slowTicks; // over the 30 ms a tick may take
    int ticksWithoutPaint = 0;
    int numPaints = 0;

    void paintOverChildren (juce::Graphics& g) override
    {
        Table::paintOverChildren (g);
        ++numPaints;
    }

private:
    void timerCallback() override
    {
        const double start = nowMs();
        refreshTick();
        const int paintsBefore = numPaints;

        if (auto* windowPeer = getPeer())
            windowPeer->performAnyPendingRepaintsNow();

        const double end = nowMs();
        ticks.add (end - start);
        ticksWithoutPaint += numPaints == paintsBefore ? 1 : 0;

        if (end - start > slowTickMs)
            slowTicks.push_back ({"tick " + juce::String (ticks.values.size()) + ": " + juce::String (end - start, 1) + " ms", start, end});
    }
};

/** Replaces the frame's table by a timed one with the same columns and model. */
TimedTable& installTimedTable (sonorell::Peer& peer)
{
    auto& frame = peer.getToolFrame();
    auto timed = std::make_unique<TimedTable>();
    auto& oldHeader = frame.getTable()->getHeader();

    for (int i = 0; i < oldHeader.getNumColumns(); ++i)
    {
        auto* cell = oldHeader.getHeaderCell (i);
        timed->getHeader().addColumn (cell->getTitle(), cell->getColumnId(), cell->getInitialWidth(), cell->isStretchable());
    }

    auto& table = *timed;
    frame.setTable (std::move (timed));
    table.setModel (&peer.getTableModel());
    return table;
}

/** Runs the message loop until the condition holds or the time is up; false on time-out. */
bool dispatchUntil (const std::function<bool()>& condition, double timeoutMs)
{
    const double end = nowMs() + timeoutMs;

    while (!condition())
    {
        if (nowMs() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

/** Delivers what is waiting in the message queue (about the given time). */
void dispatchFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

//==============================================================================
/** The program's objects as the application builds them: settings, I/O provider, Core and
    the main window at 1820 x 980 content, shown. */
class BenchWindow
{
public:
    explicit BenchWindow (const juce::File& outputFolder)
    {
        qrxfInit (-1);
        core.initialise();
        core.setDocumentOpener (nullptr); // reports are never opened during a measurement
        outputFolder.createDirectory();
        ioProvider.setOutputDir (outputFolder);

        window = std::make_unique<sonorell::SonorellWindow> (core, stateRoot, [] {});
        peer().setUserSettings (settings.getUserSettings());
        window->setContentComponentSize (contentWidth, contentHeight);
        window->setTopLeftPosition (20, 20);
        window->setVisible (true);
    }

    ~BenchWindow()
    {
        sonorell::BackgroundTasks::getInstance().stopAndDeleteAll();

        if (core.isUserBatchRunning())
            core.stopProcessing (true);

        window.reset();
        core.shutdown();
    }

    /** Waits until the window is on the screen and its first messages are delivered. */
    bool waitUntilShown()
    {
        const bool shown = dispatchUntil ([this]
                                          { return window->getPeer() != nullptr && window->isShowing(); },
                                          5000.0);
        dispatchFor (200);
        return shown;
    }

    sonorell::Peer& peer() { return *window->getPeerContent(); }

    /** Paints what is invalidated now, first waiting (delivering events) for the X server
        to confirm an earlier paint where one is outstanding: waits until the table has been
        painted. */
    void paintNow (TimedTable& table)
    {
        const int paintsBefore = table.numPaints;
        const double end = nowMs() + 2000.0;

        while (table.numPaints == paintsBefore && nowMs() < end)
        {
            if (auto* windowPeer = window->getPeer())
                windowPeer->performAnyPendingRepaintsNow();

            if (table.numPaints == paintsBefore)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    }

    ApplicationSettings settings;
    IOProvider ioProvider;
    Core core{&ioProvider, &settings};

private:
    sonorell::ApplicationStateRoot stateRoot{nullptr, "sonorell-table-bench"};
    std::unique_ptr<sonorell::SonorellWindow> window;
};

//==============================================================================
// The table: import, rebuild, scroll through every page, run a scan batch.

struct SessionSave
{
    double milliseconds = 0.0;
    double megabytes = 0.0; // the settings' text
};

/** Saves the settings with the session of every job listed, as quitting does (the tree of
    a root with the session module, into the run's own settings file). */
SessionSave measureSessionSave (BenchWindow& bench)
{
    // As the program: the session is left out of the tree until the end.
    InternalStateMasterModul root (&bench.settings, "Sonorell");
    Session session (bench.core, nullptr);
    session.setEnabled (false);
    root.addChild (&session);
    root.loadState();
    session.setEnabled (true);

    const double start = nowMs();
    root.saveState();
    SessionSave save;
    save.milliseconds = nowMs() - start;
    save.megabytes = bench.settings.getUserSettings()->getValue ("Sonorell").getNumBytesAsUTF8() / bytesPerMb;
    root.removeChild (&session);
    std::cerr << "session saved in " << save.milliseconds << " ms, " << save.megabytes << " MB of settings text\n";
    return save;
}

/** The code-3 handling: the model's rebuild, the view's and the first paint. */
double measureRebuild (BenchWindow& bench, TimedTable& table)
{
    auto& model = bench.peer().getTableModel();
    const double start = nowMs();
    bench.core.notifyListeners (Core::jobListChanged, false);
    const double modelDone = nowMs();
    model.dispatchPendingMessages();
    table.dispatchPendingMessages();
    const double viewDone = nowMs();
    bench.paintNow (table);
    const double end = nowMs();
    std::cerr << "rebuild (ended at " << monotonicClockText() << "): model "
              << modelDone - start << " ms, view " << viewDone - modelDone << " ms, paint " << end - viewDone << " ms\n";
    return end - start;
}

/** Scrolls page by page from the second page to the end, painting each at once; the
    first page was painted by the rebuild. */
Series scrollThroughPages (BenchWindow& bench, TimedTable& table, std::vector<SlowStep>& slowPages)
{
    auto& viewport = table.getViewport();
    const int page = juce::jmax (1, viewport.getViewHeight());
    const int end = table.getBody().getHeight();
    Series pages;

    for (int y = page; y < end; y += page)
    {
        const double start = nowMs();
        const ThreadCpu startCpu;
        viewport.setViewPosition (0, y);
        bench.paintNow (table);
        const double ms = nowMs() - start;
        pages.add (ms);

        if (ms > slowPageMs)
        {
            const ThreadCpu endCpu;
            slowPages.push_back ({"page " + juce::String (pages.values.size()) + " (ended at " + monotonicClockText() + "): " + juce::String (ms, 1) + " ms, of which user " + juce::String (endCpu.userMs - startCpu.userMs, 1) + " ms, system " + juce::String (endCpu.systemMs - startCpu.systemMs, 1) + " ms, " + juce::String (endCpu.pageFaults - startCpu.pageFaults) + " page faults",
                                  start, start + ms});
        }

        dispatchFor (1);
    }

    return pages;
}

bool selectSortKey (sonorell::Peer& peer, const juce::String& keyName)
{
    for (auto* section : peer.getMenuBar().getSections())
    {
        if (auto* sortSection = dynamic_cast<sonorell::SortListSection*> (section))
        {
            auto& box = sortSection->getSortBox();

            for (int i = 0; i < box.getNumItems(); ++i)
            {
                if (box.getItemText (i) == keyName)
                {
                    box.setSelectedId (box.getItemId (i), juce::sendNotificationSync);
                    return true;
                }
            }
        }
    }

    return false;
}

int runTableBench (const ScratchFolder& scratch, int numJobs)
{
    const auto links = makeLinks (scratch.audio(), numJobs);

    if (!links.has_value())
    {
        std::cerr << "sonorell-table-bench: could not write the audio links in " << scratch.audio().getFullPathName() << "\n";
        return exitFailed;
    }

    BenchWindow bench (scratch.output());

    if (!bench.waitUntilShown())
    {
        std::cerr << "sonorell-table-bench: the window did not show (is there a display?)\n";
        return exitFailed;
    }

    auto& table = installTimedTable (bench.peer());
    dispatchFor (50);

    const double rssBefore = residentBytes();
    const double importStart = nowMs();
    int refused = 0;

    for (auto& file : *links)
        refused += bench.core.importFiles (file, false, -1, false).isError() ? 1 : 0;

    const double importMs = nowMs() - importStart;
    const double rebuildMs = measureRebuild (bench, table);
    std::cerr << "import " << importMs << " ms (" << refused << " refused), rebuild " << rebuildMs << " ms, "
              << table.getBody().getNumRows() << " rows\n";
    dispatchFor (100);
    const double rssAfterImport = residentBytes();

    const MachineStallProbe machine;
    std::vector<SlowStep> slowPages;
    const double pagesStart = nowMs();
    const ThreadCpu pagesCpu;
    const auto pages = scrollThroughPages (bench, table, slowPages);
    std::cerr << "pages: " << ThreadCpu().pageFaults - pagesCpu.pageFaults << " page faults on the message thread\n";
    reportSlowSteps ("pages", slowPages, machine, pagesStart, nowMs());
    std::cerr << "content " << bench.peer().getWidth() << " x " << bench.peer().getHeight() << ", "
              << pages.values.size() << " pages of " << table.getViewport().getViewHeight() << " pixels\n";

    table.getViewport().setViewPosition (0, 0);

    if (!selectSortKey (bench.peer(), "Processing Status"))
        std::cerr << "sonorell-table-bench: no sort key \"Processing Status\"\n";

    dispatchFor (200);

    // A user "Scan" batch on every core, started as the start button's command starts it.
    bench.core.setProcessingWithNormalizing (false);
    bench.core.setNumOfWorkersAreRestricted (false);
    dispatchFor (50);

    ProbeTimer probe;
    table.ticks.clear();
    probe.start();
    bench.core.resetMessageThreadCallTiming();
    const double batchStart = nowMs();
    bench.peer().getCommandManager().invokeDirectly (sonorell::CommandIds::startStopProcessing, false);
    dispatchUntil ([&bench]
                   { return !bench.core.isUserBatchRunning(); },
                   3600.0 * 1000.0);
    const double batchSeconds = (nowMs() - batchStart) / 1000.0;
    probe.stop();
    auto slowBatchSteps = table.slowTicks;
    slowBatchSteps.insert (slowBatchSteps.end(), probe.getLateSteps().begin(), probe.getLateSteps().end());
    reportSlowSteps ("batch", slowBatchSteps, machine, batchStart, batchStart + batchSeconds * 1000.0);
    const auto longestCoreCall = bench.core.getLongestMessageThreadCall();
    std::cerr << "longest Core call on the message thread: " << longestCoreCall.longestCall << " "
              << longestCoreCall.longestMs << " ms\n";
    const int numAnalysed = bench.core.getJobListSummary().numAnalysed;
    std::cerr << table.ticks.values.size() << " ticks (" << table.ticksWithoutPaint << " found the window still painting), " << bench.core.getNumCpus() << " cores, "
              << numAnalysed << " jobs analysed\n";

    // At rest: the workers, without a job for a while, have given back what they kept.
    dispatchFor (Worker::keptBlocksIdleMs + 1000);
    const double rssAtRest = residentBytes();
    std::cerr << "resident: " << rssBefore / bytesPerMb << " MB before the import, " << rssAfterImport / bytesPerMb
              << " MB after it, " << rssAtRest / bytesPerMb << " MB at rest after the batch, " << peakResidentBytes() / bytesPerMb
              << " MB at most\n";

    const auto session = measureSessionSave (bench);

    JsonLine()
        .add ("jobs", numJobs)
        .add ("rebuildMs", rebuildMs)
        .add ("pageMsMean", pages.mean())
        .add ("pageMsMax", pages.max())
        .add ("rssGrowthMb", (rssAtRest - rssBefore) / bytesPerMb)
        .add ("importKbPerJob", (rssAfterImport - rssBefore) / 1024.0 / numJobs)
        .add ("rssAtRestMb", rssAtRest / bytesPerMb)
        .add ("peakRssMb", peakResidentBytes() / bytesPerMb)
        .add ("sessionSaveMs", session.milliseconds)
        .add ("sessionMb", session.megabytes)
        .add ("tickMsMean", table.ticks.mean())
        .add ("tickMsMax", table.ticks.max())
        .add ("tickMsPerJobEnd", table.ticks.mean() * (double)table.ticks.values.size() / juce::jmax (1, numAnalysed))
        .add ("stallMsMax", probe.getLongestLatenessMs())
        .add ("batchSeconds", batchSeconds)
        .print();
    return 0;
}

//==============================================================================
// The import: the folder through the window's own import command.

/** The refused files listed by the "Import Error" dialog on show; 0 without one. */
int countListedErrors (sonorell::Peer& peer)
{
    auto* overlay = peer.getOverlay();
    auto* dialog = overlay != nullptr ? dynamic_cast<sonorell::Dialog*> (overlay->getContent()) : nullptr;
    auto* list = dialog != nullptr ? dynamic_cast<juce::ListBox*> (dialog->getCustomComponent()) : nullptr;
    auto* model = list != nullptr ? dynamic_cast<sonorell::ErrorListBoxModel*> (list->getModel()) : nullptr;

    if (model == nullptr)
        return 0;

    const auto& entries = model->getEntries();
    return (int)std::count_if (entries.begin(), entries.end(), [] (const sonorell::ErrorListEntry& entry)
                               { return !entry.isHeading; });
}

int runImportBench (const ScratchFolder& scratch, const juce::File& folder)
{
    const int numFiles = expandFilePaths ({folder.getFullPathName()}).size();
    BenchWindow bench (scratch.output());

    if (!bench.waitUntilShown())
    {
        std::cerr << "sonorell-table-bench: the window did not show (is there a display?)\n";
        return exitFailed;
    }

    auto& peer = bench.peer();
    auto& table = installTimedTable (peer);
    auto& body = table.getBody();
    peer.setFileChooser ([folder] (const juce::File&)
                         { return std::optional<juce::StringArray> (juce::StringArray (folder.getFullPathName())); });

    const MachineStallProbe machine;
    ProbeTimer probe;
    probe.start();
    const double start = nowMs();
    peer.getCommandManager().invokeDirectly (sonorell::CommandIds::openFiles, false);

    // Done when the task has gone and the table shows the whole job list.
    const bool finished = dispatchUntil ([&bench, &body]
                                         { return sonorell::BackgroundTasks::getInstance().getNumTasks() == 0 && body.getNumRows() == bench.core.getNumJobs(); },
                                         3600.0 * 1000.0);
    bench.paintNow (table);
    const double importSeconds = (nowMs() - start) / 1000.0;
    probe.stop();
    reportSlowSteps ("import", probe.getLateSteps(), machine, start, start + importSeconds * 1000.0);

    if (!finished)
        std::cerr << "sonorell-table-bench: the import did not finish\n";

    JsonLine()
        .add ("files", numFiles)
        .add ("importSeconds", importSeconds, 2)
        .add ("stallMsMax", probe.getLongestLatenessMs())
        .add ("rows", body.getNumRows())
        .add ("errors", countListedErrors (peer))
        .print();
    return finished ? 0 : exitFailed;
}
} // namespace

int main (int argc, char* argv[])
{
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
        std::cerr << "sonorell-table-bench: " << problem << "\n";
        printUsage (std::cerr);
        return exitBadArguments;
    }

    // The settings folder is the run's own: set before JUCE reads HOME or the config folder.
    ScratchFolder scratch;

    if (!scratch.isValid())
    {
        std::cerr << "sonorell-table-bench: could not create a temporary folder\n";
        return exitFailed;
    }

    scratch.becomeHome();
    declareStandaloneApplication();
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    return options->importFolder != juce::File() ? runImportBench (scratch, options->importFolder)
                                                 : runTableBench (scratch, options->jobs);
}
