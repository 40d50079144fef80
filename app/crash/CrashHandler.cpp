#include "app/crash/CrashHandler.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char** environ;

namespace crash
{
namespace
{
    constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    constexpr int maxStackFrames = 64;
    constexpr size_t maxPath = 4096;

    /** Everything the handler reads, written before it is published. */
    struct HandlerData
    {
        char reporterPath[maxPath];
        char recordFolder[maxPath];
        char dirArgument[maxPath + 16];
        Annotation annotations[maxAnnotations];
        int crashTimeIndex[maxAnnotations]; ///< index into crashTimeKeys, or -1
        int numAnnotations;
        char texts[32768];
    };

    HandlerData handlerData[2];
    std::atomic<int> publishedData{-1};
    std::atomic<int> crashingThread{0};
    RunBaseline runBaseline;

    // The handler's own working memory; only the first crashing thread uses it.
    CrashTimeValues crashTimeValues;
    Annotation finalAnnotations[maxAnnotations];
    char argumentTexts[65536];
    char* reporterArguments[maxAnnotations + 3];
    char recordPath[maxPath + 64];
    char copyBuffer[4096];

    alignas (16) char alternateStack[64 * 1024];

    static_assert (std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

    bool equalsIgnoringCase (const char* a, const char* b) noexcept
    {
        const auto lower = [] (char c)
        { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; };

        for (; *a != 0 && *b != 0; ++a, ++b)
            if (lower (*a) != lower (*b))
                return false;

        return *a == *b;
    }

    int findCrashTimeKey (const char* key) noexcept
    {
        for (int i = 0; i < numCrashTimeKeys; ++i)
            if (equalsIgnoringCase (key, crashTimeKeys[i]))
                return i;

        return -1;
    }

    const char* signalName (int signal) noexcept
    {
        switch (signal)
        {
            case SIGSEGV:
                return "SIGSEGV";
            case SIGBUS:
                return "SIGBUS";
            case SIGILL:
                return "SIGILL";
            case SIGFPE:
                return "SIGFPE";
            case SIGABRT:
                return "SIGABRT";
            default:
                return "unknown";
        }
    }

    /** Buffered writes to one descriptor; short writes and interruptions are retried. */
    class RecordWriter
    {
    public:
        explicit RecordWriter (int fileDescriptor) noexcept
            : fd (fileDescriptor)
        {
        }
        ~RecordWriter() { flush(); }

        RecordWriter& operator<< (const char* text) noexcept { return write (text, textLength (text)); }
        RecordWriter& operator<< (const SignalSafeText& text) noexcept { return write (text.get(), text.length()); }

        RecordWriter& write (const char* data, size_t numBytes) noexcept
        {
            for (size_t i = 0; i < numBytes; ++i)
            {
                if (used == sizeof (buffer))
                    flush();

                buffer[used++] = data[i];
            }

            return *this;
        }

        void flush() noexcept
        {
            size_t done = 0;

            while (done < used)
            {
                const auto written = ::write (fd, buffer + done, used - done);

                if (written < 0 && errno == EINTR)
                    continue;

                if (written <= 0)
                    break;

                done += (size_t)written;
            }

            used = 0;
        }

    private:
        int fd;
        char buffer[4096];
        size_t used = 0;
    };

    int64_t realTimeMilliseconds() noexcept
    {
        timespec now{};
        ::clock_gettime (CLOCK_REALTIME, &now);
        return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
    }

    /** The prepared annotations with the crash-time values put in, then the crash-time
        keys that the table did not hold yet. */
    int collectAnnotations (const HandlerData& data) noexcept
    {
        bool present[numCrashTimeKeys] = {};
        int count = 0;

        for (int i = 0; i < data.numAnnotations; ++i)
        {
            const int crashTimeIndex = data.crashTimeIndex[i];
            finalAnnotations[count++] = {data.annotations[i].key,
                                         crashTimeIndex >= 0 ? crashTimeValues.text[crashTimeIndex] : data.annotations[i].value};

            if (crashTimeIndex >= 0)
                present[crashTimeIndex] = true;
        }

        for (int i = 0; i < numCrashTimeKeys && count < maxAnnotations; ++i)
            if (!present[i])
                finalAnnotations[count++] = {crashTimeKeys[i], crashTimeValues.text[i]};

        return count;
    }

    void writeStack (RecordWriter& out, void* signalContext) noexcept
    {
        char lineBuffer[32];
        unw_cursor_t cursor;

        if (unw_init_local2 (&cursor, static_cast<unw_context_t*> (signalContext), UNW_INIT_SIGNAL_FRAME) != 0)
            return;

        for (int frame = 0; frame < maxStackFrames; ++frame)
        {
            unw_word_t instruction = 0;

            if (unw_get_reg (&cursor, UNW_REG_IP, &instruction) != 0 || instruction == 0)
                break;

            SignalSafeText line (lineBuffer, sizeof (lineBuffer));
            out << line.appendHex (instruction, 16).appendChar ('\n');

            if (unw_step (&cursor) <= 0)
                break;
        }
    }

    void copyFile (RecordWriter& out, const char* path) noexcept
    {
        const int fd = ::open (path, O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return;

        for (;;)
        {
            const auto numRead = ::read (fd, copyBuffer, sizeof (copyBuffer));

            if (numRead < 0 && errno == EINTR)
                continue;

            if (numRead <= 0)
                break;

            out.write (copyBuffer, (size_t)numRead);
        }

        ::close (fd);
    }

    void writeRecord (const HandlerData& data, int signal, const siginfo_t* info, void* signalContext,
                      int threadId, int numFinalAnnotations) noexcept
    {
        SignalSafeText path (recordPath, sizeof (recordPath));
        path.append (data.recordFolder).appendChar ('/').appendUnsigned ((uint64_t)::getpid()).appendChar ('-');
        path.appendUnsigned ((uint64_t)realTimeMilliseconds()).append (".crash");

        const int fd = ::open (path.get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (fd < 0)
            return;

        {
            char lineBuffer[128];
            SignalSafeText line (lineBuffer, sizeof (lineBuffer));
            RecordWriter out (fd);
            out << "Sonorell crash record\n";
            out << line.append ("signal=").appendUnsigned ((uint64_t)signal).appendChar (' ').append (signalName (signal)).appendChar ('\n');
            line.clear();
            out << line.append ("code=").append (info->si_code < 0 ? "-" : "").appendUnsigned ((uint64_t)(info->si_code < 0 ? -info->si_code : info->si_code)).appendChar ('\n');
            line.clear();

            // A positive code comes from the kernel, which then names the faulting
            // address; other codes mean the signal was sent by a process.
            if (info->si_code > 0)
                line.append ("address=").appendHex ((uint64_t)(uintptr_t)info->si_addr, 16);
            else
                line.append ("sender=").appendUnsigned ((uint64_t)info->si_pid);

            out << line.appendChar ('\n');
            line.clear();
            out << line.append ("thread=").appendUnsigned ((uint64_t)threadId).appendChar ('\n');
            line.clear();
            out << line.append ("process=").appendUnsigned ((uint64_t)::getpid()).appendChar ('\n');

            out << "[stack]\n";
            writeStack (out, signalContext);
            out << "[maps]\n";
            copyFile (out, "/proc/self/maps");
            out << "[annotations]\n";

            for (int i = 0; i < numFinalAnnotations; ++i)
                out << finalAnnotations[i].key << "=" << finalAnnotations[i].value << "\n";

            out << "[end]\n";
        }

        ::close (fd);
    }

    void buildReporterArguments (const HandlerData& data, int numFinalAnnotations) noexcept
    {
        int count = 0;
        reporterArguments[count++] = const_cast<char*> (data.reporterPath);
        reporterArguments[count++] = const_cast<char*> (data.dirArgument);

        SignalSafeText texts (argumentTexts, sizeof (argumentTexts));

        for (int i = 0; i < numFinalAnnotations; ++i)
        {
            const auto start = texts.length();
            texts.append ("--annotation=").append (finalAnnotations[i].key).append ("=\"").append (finalAnnotations[i].value).append ("\"").appendChar (0);

            if (texts.overflowed())
                break;

            reporterArguments[count++] = argumentTexts + start;
        }

        reporterArguments[count] = nullptr;
    }

    void closeDescriptorsAbove2() noexcept
    {
        if (::close_range (3, ~0U, 0) == 0)
            return;

        for (int fd = 3; fd < 65536; ++fd)
            ::close (fd);
    }

    /** Starts the reporter and does not wait for it. _Fork runs no fork handlers, so no
        lock of the crashed process is touched. */
    void startReporter (const HandlerData& data) noexcept
    {
        if (data.reporterPath[0] == 0)
            return;

        const pid_t child = ::_Fork();

        if (child != 0)
            return;

        struct sigaction defaultAction = {};
        defaultAction.sa_handler = SIG_DFL;
        sigemptyset (&defaultAction.sa_mask);

        for (const int signal : crashSignals)
            ::sigaction (signal, &defaultAction, nullptr);

        sigset_t none;
        sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);
        closeDescriptorsAbove2();
        ::setsid();
        ::execve (data.reporterPath, reporterArguments, environ);
        ::_exit (127);
    }

    /** Puts back the default action and sends the signal again, so that the process
        ends by it as it would without the handler (a fault returns to the faulting
        instruction and raises it anew anyway). */
    void endWithSignal (int signal) noexcept
    {
        struct sigaction defaultAction = {};
        defaultAction.sa_handler = SIG_DFL;
        sigemptyset (&defaultAction.sa_mask);
        ::sigaction (signal, &defaultAction, nullptr);
        ::raise (signal);
    }

    void waitForFirstCrash() noexcept
    {
        timespec remaining{5, 0};

        while (::nanosleep (&remaining, &remaining) != 0 && errno == EINTR)
        {
        }
    }

    void onCrashSignal (int signal, siginfo_t* info, void* signalContext)
    {
        const int savedErrno = errno;
        const auto threadId = (int)::syscall (SYS_gettid);
        int noThread = 0;

        if (!crashingThread.compare_exchange_strong (noThread, threadId))
        {
            // Another thread is writing the record; the process ends when it is done.
            if (noThread != threadId)
                waitForFirstCrash();

            endWithSignal (signal);
            errno = savedErrno;
            return;
        }

        const int current = publishedData.load (std::memory_order_acquire);

        if (current >= 0)
        {
            const auto& data = handlerData[current];
            measureCrashTimeValues (runBaseline, crashTimeValues);
            const int numFinalAnnotations = collectAnnotations (data);
            writeRecord (data, signal, info, signalContext, threadId, numFinalAnnotations);
            buildReporterArguments (data, numFinalAnnotations);
            startReporter (data);
        }

        endWithSignal (signal);
        errno = savedErrno;
    }
} // namespace

bool publishHandlerData (const char* reporterPath, const char* recordFolder, const char* crashFolder,
                         const Annotation* annotations, int numAnnotations) noexcept
{
    if (crashingThread.load() != 0)
        return false;

    const int idle = publishedData.load() == 0 ? 1 : 0;
    auto& data = handlerData[idle];

    SignalSafeText reporter (data.reporterPath, sizeof (data.reporterPath));
    SignalSafeText folder (data.recordFolder, sizeof (data.recordFolder));
    SignalSafeText dir (data.dirArgument, sizeof (data.dirArgument));
    reporter.append (reporterPath);
    folder.append (recordFolder);
    dir.append ("--dir=\"").append (crashFolder).append ("\"");
    bool complete = !reporter.overflowed() && !folder.overflowed() && !dir.overflowed();

    SignalSafeText texts (data.texts, sizeof (data.texts));
    data.numAnnotations = 0;

    for (int i = 0; i < numAnnotations; ++i)
    {
        const auto keyStart = texts.length();
        texts.append (annotations[i].key).appendChar (0);
        const auto valueStart = texts.length();
        texts.append (annotations[i].value).appendChar (0);

        if (texts.overflowed() || data.numAnnotations == maxAnnotations)
        {
            complete = false;
            break;
        }

        data.annotations[data.numAnnotations] = {data.texts + keyStart, data.texts + valueStart};
        data.crashTimeIndex[data.numAnnotations] = findCrashTimeKey (annotations[i].key);
        ++data.numAnnotations;
    }

    publishedData.store (idle, std::memory_order_release);
    return complete;
}

bool giveAlternateSignalStack() noexcept
{
    stack_t stack = {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof (alternateStack);
    stack.ss_flags = 0;
    return ::sigaltstack (&stack, nullptr) == 0;
}

bool installCrashHandler (const RunBaseline& baseline) noexcept
{
    runBaseline = baseline;

    struct sigaction action = {};
    action.sa_sigaction = onCrashSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;

    // While the handler runs, a further fault of the same thread ends the process at once.
    sigemptyset (&action.sa_mask);

    for (const int signal : crashSignals)
        sigaddset (&action.sa_mask, signal);

    bool installed = true;

    for (const int signal : crashSignals)
        installed = ::sigaction (signal, &action, nullptr) == 0 && installed;

    return installed;
}
} // namespace crash
