#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test_support
{
/** Programs run as other users, as on a station's machine where the program runs as one
    ordinary account and another account copies into a shared folder.

    Every process is started through `setpriv --reuid=N --regid=N --clear-groups`: from root
    that leaves it no capabilities at all (no CAP_LEASE, no CAP_DAC_OVERRIDE), so it is an
    ordinary user of that id. The ids are ones no account uses.

    Thread: the test's. */
namespace other_users
{
    /** Why programs cannot be run as other users here; empty when they can (root, with
        setpriv). A test skips with this text. */
    inline juce::String whyNot()
    {
        if (::geteuid() != 0)
            return "running programs as other users needs root";

        if (::access ("/usr/bin/setpriv", X_OK) != 0 && ::access ("/bin/setpriv", X_OK) != 0)
            return "setpriv (util-linux) is not installed";

        return {};
    }

    /** n user ids that no account of the password database has, from 61000 up, each with
        the group id of the same number. */
    inline std::vector<uid_t> unusedIds (int n)
    {
        std::vector<uid_t> ids;

        for (uid_t id = 61000; (int)ids.size() < n && id < 65000; ++id)
            if (::getpwuid (id) == nullptr)
                ids.push_back (id);

        return ids;
    }

    /** Two unused user ids, the program's and another user's, for a test whose program runs
        as one while the other writes or plants files. @returns why that cannot be done here
        (the test skips with it), empty when first and second are set. */
    inline juce::String takeTwoIds (uid_t& first, uid_t& second)
    {
        if (const auto why = whyNot(); why.isNotEmpty())
            return why;

        const auto ids = unusedIds (2);

        if (ids.size() < 2)
            return "no two unused user ids";

        first = ids[0];
        second = ids[1];
        return {};
    }

    /** Makes each folder, owned by uid (and its group). @returns false where one cannot be
        made or given. */
    inline bool makeFoldersOf (uid_t uid, std::initializer_list<juce::File> folders)
    {
        for (const auto& folder : folders)
            if (!folder.createDirectory() || ::chown (folder.getFullPathName().toRawUTF8(), uid, uid) != 0)
                return false;

        return true;
    }

    /** Polls another process's state every pollMs, at most timeoutMs, until the condition
        holds: such a process tells the test nothing it could wait on.
        @returns whether it held. */
    template <typename Condition>
    bool pollUntil (Condition condition, int timeoutMs, int pollMs = 20)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

        while (!condition())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
        }

        return true;
    }

    /** Takes CAP_LEASE out of the effective capabilities of the calling thread, and so of
        every thread it starts later (a thread inherits its maker's), while it exists: root
        then gets a read lease only on its own files, as an ordinary user does. Make it before
        the code under test starts its threads. Capabilities are per thread: threads started
        before keep theirs. */
    class LeaseCapabilityDropped
    {
    public:
        LeaseCapabilityDropped()
        {
            header.version = _LINUX_CAPABILITY_VERSION_3;
            header.pid = 0;

            if (::syscall (SYS_capget, &header, before) != 0)
                return;

            __user_cap_data_struct dropped[2] = {before[0], before[1]};
            dropped[CAP_LEASE / 32].effective &= ~(1u << (CAP_LEASE % 32));
            done = ::syscall (SYS_capset, &header, dropped) == 0;
        }

        ~LeaseCapabilityDropped()
        {
            if (done)
                ::syscall (SYS_capset, &header, before);
        }

        LeaseCapabilityDropped (const LeaseCapabilityDropped&) = delete;
        LeaseCapabilityDropped& operator= (const LeaseCapabilityDropped&) = delete;

        /** Whether it was dropped. */
        bool wasDropped() const noexcept { return done; }

    private:
        __user_cap_header_struct header{};
        __user_cap_data_struct before[2]{};
        bool done = false;
    };

    /** The arguments that run command as uid (group uid, no supplementary groups). */
    inline std::vector<std::string> asUser (uid_t uid, const std::vector<std::string>& command)
    {
        std::vector<std::string> arguments{"setpriv", "--reuid=" + std::to_string (uid), "--regid=" + std::to_string (uid),
                                           "--clear-groups", "--"};
        arguments.insert (arguments.end(), command.begin(), command.end());
        return arguments;
    }

    /** A process started as another user, its standard input a pipe of the test's, its
        output and errors kept in a file. Ended (SIGTERM, then SIGKILL) and reaped when it
        goes. */
    class Process
    {
    public:
        /** Starts command as uid. @param environment  "NAME=value" entries added to this
            process's environment (replacing those of the same name). */
        Process (uid_t uid, const std::vector<std::string>& command, const std::vector<std::string>& environment = {})
        {
            // A process that ended early breaks its input pipe: a failed write, not a signal.
            ::signal (SIGPIPE, SIG_IGN);

            char outputPattern[] = "/tmp/sonorell-user-output-XXXXXX";
            const int outputFd = ::mkstemp (outputPattern);
            outputFile = outputPattern;

            int input[2];

            if (outputFd < 0 || ::pipe2 (input, O_CLOEXEC) != 0)
                return;

            std::vector<std::string> arguments = asUser (uid, command);
            std::vector<char*> argv;

            for (auto& argument : arguments)
                argv.push_back (argument.data());

            argv.push_back (nullptr);

            std::vector<std::string> variables;

            for (char** e = environ; *e != nullptr; ++e)
            {
                const std::string entry (*e);
                const auto name = entry.substr (0, entry.find ('=') + 1);
                bool replaced = false;

                for (const auto& added : environment)
                    replaced = replaced || added.rfind (name, 0) == 0;

                if (!replaced)
                    variables.push_back (entry);
            }

            variables.insert (variables.end(), environment.begin(), environment.end());
            std::vector<char*> envp;

            for (auto& variable : variables)
                envp.push_back (variable.data());

            envp.push_back (nullptr);

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_adddup2 (&actions, input[0], 0);
            posix_spawn_file_actions_adddup2 (&actions, outputFd, 1);
            posix_spawn_file_actions_adddup2 (&actions, outputFd, 2);

            if (::posix_spawnp (&pid, "setpriv", &actions, nullptr, argv.data(), envp.data()) != 0)
                pid = -1;

            posix_spawn_file_actions_destroy (&actions);
            ::close (input[0]);
            ::close (outputFd);
            inputFd = input[1];
        }

        ~Process()
        {
            closeInput();
            terminate();
            ::unlink (outputFile.c_str());
        }

        Process (const Process&) = delete;
        Process& operator= (const Process&) = delete;

        bool started() const noexcept { return pid > 0; }

        /** Writes all the bytes to its standard input. @returns false when the pipe broke. */
        bool writeToInput (const void* data, size_t size)
        {
            const auto* bytes = static_cast<const char*> (data);

            while (size > 0)
            {
                const auto n = ::write (inputFd, bytes, size);

                if (n < 0 && errno == EINTR)
                    continue;

                if (n <= 0)
                    return false;

                bytes += n;
                size -= (size_t)n;
            }

            return true;
        }

        /** Ends its standard input. */
        void closeInput()
        {
            if (inputFd >= 0)
                ::close (inputFd);

            inputFd = -1;
        }

        /** Waits up to timeoutMs for it to end. @returns its exit code, -1 when it did not
            end in time or was ended by a signal. */
        int wait (int timeoutMs)
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

            while (pid > 0)
            {
                int status = 0;
                const auto done = ::waitpid (pid, &status, WNOHANG);

                if (done == pid)
                {
                    pid = -1;
                    exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
                    break;
                }

                if (done < 0 || std::chrono::steady_clock::now() > deadline)
                    return -1;

                std::this_thread::sleep_for (std::chrono::milliseconds (5)); // polling a child's end
            }

            return exitCode;
        }

        /** Sends SIGTERM, then SIGKILL after 5 s, and reaps it. */
        void terminate()
        {
            if (pid <= 0)
                return;

            ::kill (pid, SIGTERM);

            if (wait (5000) == -1 && pid > 0)
            {
                ::kill (pid, SIGKILL);
                wait (5000);
            }
        }

        /** What it printed so far (standard output and errors). */
        juce::String output() const { return juce::File (juce::String (outputFile)).loadFileAsString(); }

        pid_t processId() const noexcept { return pid; }

    private:
        pid_t pid = -1;
        int inputFd = -1;
        int exitCode = -1;
        std::string outputFile;
    };

    /** Runs command as uid to its end (at most timeoutMs). @returns its exit code, -1 when it
        could not run or end. */
    inline int run (uid_t uid, const std::vector<std::string>& command, int timeoutMs = 20000)
    {
        Process process (uid, command);
        process.closeInput();
        return process.started() ? process.wait (timeoutMs) : -1;
    }

    /** Whether uid may do what `test` checks of path (e.g. "-x" to pass through a folder,
        "-w" to write in it). */
    inline bool can (uid_t uid, const char* testFlag, const juce::File& path)
    {
        return run (uid, {"test", testFlag, path.getFullPathName().toStdString()}) == 0;
    }

    /** A file written by another user as a copy or a recorder that pauses writes it: one
        process of that user holds the file open and writes each piece it is handed, at the
        end or at an offset (a recorder that keeps its header's sizes current). The file stays
        open between pieces until close(); a writer that opens the file again for each piece
        calls close() after each.

        The writer is a few lines of Debian's /usr/bin/python3 (another user cannot reach a
        python of root's home), told by its standard input; it answers each piece with a line
        of its output once written. */
    class Writer
    {
    public:
        Writer (uid_t writerUid, const juce::File& fileToWrite)
            : uid (writerUid)
            , file (fileToWrite)
        {
        }

        /** Appends the bytes and waits until written (at most timeoutMs).
            @returns false when they were not. */
        bool write (const void* data, size_t size, int timeoutMs = 20000) { return writeAt (-1, data, size, timeoutMs); }

        /** Writes the bytes at the offset (-1: at the end) and waits until written. */
        bool writeAt (juce::int64 offset, const void* data, size_t size, int timeoutMs = 20000)
        {
            if (process == nullptr)
            {
                static const char* script = "import os, sys\n"
                                            "fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT, 0o644)\n"
                                            "source = sys.stdin.buffer\n"
                                            "for line in iter(source.readline, b''):\n"
                                            "    offset, size = map(int, line.split())\n"
                                            "    data = source.read(size)\n"
                                            "    if offset < 0:\n"
                                            "        os.lseek(fd, 0, os.SEEK_END)\n"
                                            "        os.write(fd, data)\n"
                                            "    else:\n"
                                            "        os.pwrite(fd, data, offset)\n"
                                            "    print('written', flush=True)\n"
                                            "os.close(fd)\n";
                process = std::make_unique<Process> (uid, std::vector<std::string>{"/usr/bin/python3", "-c", script, file.getFullPathName().toStdString()});
                answered = 0;
            }

            const auto command = std::to_string (offset) + " " + std::to_string (size) + "\n";

            if (!process->started() || !process->writeToInput (command.data(), command.size()) || !process->writeToInput (data, size))
                return false;

            ++answered;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);

            const auto answers = [this]
            {
                const auto text = process->output();
                int n = 0;

                for (int at = text.indexOf ("written"); at >= 0; at = text.indexOf (at + 1, "written"))
                    ++n;

                return n;
            };

            while (answers() < answered)
            {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;

                std::this_thread::sleep_for (std::chrono::milliseconds (2)); // waiting for another process's write
            }

            return true;
        }

        /** Closes the file (the writer ends). @returns whether it ended well. */
        bool close()
        {
            if (process == nullptr)
                return true;

            process->closeInput();
            const bool ended = process->wait (20000) == 0;
            process.reset();
            return ended;
        }

        /** Whether the writer holds the file open now. */
        bool isOpen() const noexcept { return process != nullptr; }

    private:
        const uid_t uid;
        const juce::File file;
        int answered = 0;
        std::unique_ptr<Process> process;
    };
} // namespace other_users
} // namespace test_support
