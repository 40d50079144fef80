#include "app/crash/support/CrashRun.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace crashtest
{
namespace
{
    [[noreturn]] void execInChild (const std::vector<std::string>& arguments, const RunOptions& options, int outputFd)
    {
        ::dup2 (outputFd, STDOUT_FILENO);
        ::dup2 (outputFd, STDERR_FILENO);

        // Crashing on purpose must not leave core files in the working folder.
        const rlimit noCore{0, 0};
        ::setrlimit (RLIMIT_CORE, &noCore);

        if (options.workingDirectory != juce::File() && ::chdir (options.workingDirectory.getFullPathName().toRawUTF8()) != 0)
            ::_exit (126);

        for (const auto& [name, value] : options.environment)
        {
            if (value)
                ::setenv (name.c_str(), value->c_str(), 1);
            else
                ::unsetenv (name.c_str());
        }

        std::vector<char*> argv;

        for (const auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));

        argv.push_back (nullptr);
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    int remainingMs (juce::uint32 deadline)
    {
        const auto now = juce::Time::getMillisecondCounter();
        return deadline > now ? (int)(deadline - now) : 0;
    }
} // namespace

ProgramRun runProgram (const std::vector<std::string>& arguments, const RunOptions& options)
{
    ProgramRun run;
    int pipeFds[2];

    if (::pipe2 (pipeFds, O_CLOEXEC) != 0)
        return run;

    const pid_t child = ::fork();

    if (child == 0)
        execInChild (arguments, options, pipeFds[1]);

    ::close (pipeFds[1]);

    if (child < 0)
    {
        ::close (pipeFds[0]);
        return run;
    }

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)options.timeoutMs;
    bool readyCalled = false;
    bool closed = false;

    while (!closed)
    {
        pollfd waitFor{pipeFds[0], POLLIN, 0};
        const int polled = ::poll (&waitFor, 1, remainingMs (deadline));

        if (polled < 0 && errno == EINTR)
            continue;

        if (polled <= 0)
            break;

        char buffer[4096];
        const auto numRead = ::read (pipeFds[0], buffer, sizeof (buffer));

        if (numRead < 0 && errno == EINTR)
            continue;

        if (numRead <= 0)
        {
            closed = true;
            continue;
        }

        run.output.append (buffer, (size_t)numRead);

        if (!readyCalled && options.onReady && run.output.find ("ready\n") != std::string::npos)
        {
            readyCalled = true;
            options.onReady (child);
        }
    }

    ::close (pipeFds[0]);

    if (!closed)
        ::kill (child, SIGKILL);

    int status = 0;

    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }

    run.finished = closed;

    if (WIFEXITED (status))
        run.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        run.signal = WTERMSIG (status);

    return run;
}

ScratchFolder::ScratchFolder()
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sonorell-crash-XXXXXX").getFullPathName().toStdString();

    if (::mkdtemp (pattern.data()) != nullptr)
        root = juce::File (pattern);
}

ScratchFolder::~ScratchFolder()
{
    if (root != juce::File())
        root.deleteRecursively();
}

namespace
{
    // Stands in for the crash-report program: keeps its arguments NUL-separated in a
    // file of its own beside it, written whole before it appears.
    constexpr const char* stubReporter = R"(#!/bin/sh
out="$(dirname "$0")/reporter-call-$$"
printf '%s\0' "$0" "$@" > "$out.part" && mv "$out.part" "$out"
)";
} // namespace

HarnessSetup::HarnessSetup (Reporter reporter, const juce::String& crashFolderName)
    : bin (scratch.get().getChildFile ("bin"))
    , crash (scratch.get().getChildFile (crashFolderName))
{
    bin.createDirectory();
    work().createDirectory();
    const juce::File built (SONORELL_CRASH_HARNESS);
    built.copyFileTo (harness());
    harness().setExecutePermission (true);

    if (reporter == Reporter::stub)
    {
        const auto stub = bin.getChildFile ("CrashReporter");
        stub.replaceWithText (stubReporter, false, false, "\n");
        stub.setExecutePermission (true);
    }
}

ProgramRun HarnessSetup::run (const juce::String& kind, RunOptions options) const
{
    if (options.workingDirectory == juce::File())
        options.workingDirectory = work();

    return runProgram ({harness().getFullPathName().toStdString(), crash.getFullPathName().toStdString(), kind.toStdString()}, options);
}

ProgramRun HarnessSetup::runTraced (const juce::String& kind) const
{
    RunOptions options;
    options.workingDirectory = work();
    return runProgram ({SONORELL_CRASH_TRACER, harness().getFullPathName().toStdString(), crash.getFullPathName().toStdString(), kind.toStdString()}, options);
}

juce::Array<juce::File> HarnessSetup::records() const
{
    auto found = pending().findChildFiles (juce::File::findFiles, false, "*.crash");
    found.sort();
    return found;
}

std::vector<std::vector<std::string>> HarnessSetup::reporterCalls() const
{
    std::vector<std::vector<std::string>> calls;

    for (const auto& file : bin.findChildFiles (juce::File::findFiles, false, "reporter-call-*"))
    {
        if (file.getFileName().endsWith (".part"))
            continue;

        juce::MemoryBlock data;
        file.loadFileAsData (data);
        std::vector<std::string> arguments;
        std::string current;

        for (size_t i = 0; i < data.getSize(); ++i)
        {
            const char c = static_cast<const char*> (data.getData())[i];

            if (c == 0)
                arguments.push_back (std::exchange (current, {}));
            else
                current += c;
        }

        calls.push_back (arguments);
    }

    return calls;
}

const std::vector<std::string>& expectedAnnotationKeys()
{
    static const std::vector<std::string> keys{
        "os", "cpu", "memory", "JUCE", "is64Bit", "prodId", "prod", "prodVersion", "prodRevision", "processUptime",
        "crashTime", "totalVirtualMem", "virtualMemUsed", "virtualMemUsedByMe", "totalPhysMem", "physMemUsed",
        "physMemUsedByMe", "cpuUsed", "cpuUsedByMe"};
    return keys;
}

namespace
{
    bool isDigit (char c) { return c >= '0' && c <= '9'; }

    bool matchesOneForm (const std::string& text, const std::string& form)
    {
        size_t t = 0;

        for (const char f : form)
        {
            if (f == '*')
            {
                if (t >= text.size() || !isDigit (text[t]))
                    return false;

                while (t < text.size() && isDigit (text[t]))
                    ++t;

                continue;
            }

            if (t >= text.size())
                return false;

            const char c = text[t++];
            const bool fits = f == '#' ? isDigit (c) : f == '^' ? (isDigit (c) || (c >= 'a' && c <= 'f'))
                                                                : c == f;

            if (!fits)
                return false;
        }

        return t == text.size();
    }
} // namespace

bool hasForm (const std::string& text, const std::string& form)
{
    size_t start = 0;

    for (;;)
    {
        const auto end = form.find ('|', start);

        if (matchesOneForm (text, form.substr (start, end == std::string::npos ? std::string::npos : end - start)))
            return true;

        if (end == std::string::npos)
            return false;

        start = end + 1;
    }
}

std::optional<std::pair<std::string, std::string>> splitAnnotationArgument (const std::string& argument)
{
    const std::string prefix = "--annotation=";

    if (argument.rfind (prefix, 0) != 0)
        return std::nullopt;

    const auto rest = argument.substr (prefix.size());
    const auto equals = rest.find ('=');

    if (equals == std::string::npos || rest.size() < equals + 3 || rest[equals + 1] != '"' || rest.back() != '"')
        return std::nullopt;

    return std::make_pair (rest.substr (0, equals), rest.substr (equals + 2, rest.size() - equals - 3));
}
} // namespace crashtest
