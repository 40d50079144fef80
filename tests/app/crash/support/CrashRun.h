#pragma once

// Runs the crash harness and other programs in child processes and reads what a crash
// left behind: the records in "Pending" and the calls of the stub reporter.

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace crashtest
{
/** How a program run ended. */
struct ProgramRun
{
    bool finished = false; ///< false when it was killed at the timeout
    int exitCode = -1;     ///< when it exited
    int signal = 0;        ///< the signal that ended it, 0 when it exited
    std::string output;    ///< stdout and stderr together
};

struct RunOptions
{
    juce::File workingDirectory;
    /** Variables to set (a value) or remove (no value). */
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    /** Called once when the output holds the line "ready". */
    std::function<void (pid_t)> onReady;
    int timeoutMs = 30000;
};

/** Runs a program without core dumps and waits until it has ended and its output pipe
    is closed, which includes every process that inherited the pipe (the reporter a
    crash starts), at most options.timeoutMs. */
ProgramRun runProgram (const std::vector<std::string>& arguments, const RunOptions& options = {});

/** A folder made with mkdtemp and deleted with its contents at the end. */
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    const juce::File& get() const { return root; }

private:
    juce::File root;
};

/** The harness copied into a folder of its own, with the stub reporter beside it or not,
    and a crash folder. */
class HarnessSetup
{
public:
    enum class Reporter
    {
        stub,
        none
    };

    explicit HarnessSetup (Reporter reporter = Reporter::stub, const juce::String& crashFolderName = "Crash Reports");

    /** Runs the harness with this kind of crash (in the folder "work"). */
    ProgramRun run (const juce::String& kind, RunOptions options = {}) const;

    /** Runs the harness under the tracer. */
    ProgramRun runTraced (const juce::String& kind) const;

    juce::File harness() const { return bin.getChildFile ("sonorell_crash_harness"); }
    juce::File crashFolder() const { return crash; }
    juce::File pending() const { return crash.getChildFile ("Pending"); }
    juce::File work() const { return scratch.get().getChildFile ("work"); }
    juce::File scratchRoot() const { return scratch.get(); }

    /** The crash records in "Pending", sorted. */
    juce::Array<juce::File> records() const;

    /** The argument lists the stub reporter was started with, argv[0] first. */
    std::vector<std::vector<std::string>> reporterCalls() const;

private:
    ScratchFolder scratch;
    juce::File bin, crash;
};

/** The keys of every annotation, in table order. */
const std::vector<std::string>& expectedAnnotationKeys();

/** Whether the text has the given form, character by character: '#' is one decimal
    digit, '*' one or more decimal digits, '^' one lower-case hexadecimal digit, and
    '|' separates alternative forms; every other character stands for itself. */
bool hasForm (const std::string& text, const std::string& form);

/** Splits "--annotation=key=\"value\"" into key and value; nullopt when it is not one. */
std::optional<std::pair<std::string, std::string>> splitAnnotationArgument (const std::string& argument);
} // namespace crashtest
