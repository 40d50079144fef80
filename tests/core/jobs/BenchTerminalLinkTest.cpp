// A batch folder holding a link to a pseudo-terminal, run by sonorell-bench as a session
// leader (as a service is): no open may make that terminal the program's controlling one,
// so the terminal's ^C (the interrupt character written to its master) changes nothing,
// and the run ends as any other. Run as root, a link of another user to a private file of
// the program's user is refused without that file ever being opened.

#include "core/support/WorkerFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace bench_terminal_link
{
// An id no account uses on a test machine: the member who planted the link.
constexpr uid_t memberUser = 61997;

/** A descriptor that closes itself. */
struct Owned
{
    int fd = -1;
    ~Owned()
    {
        if (fd >= 0)
            ::close (fd);
    }
};

/** Reads what is there without waiting. */
void drain (int fd, juce::MemoryOutputStream* into)
{
    char buffer[4096];

    for (ssize_t got; (got = ::read (fd, buffer, sizeof (buffer))) > 0;)
        if (into != nullptr)
            into->write (buffer, (size_t)got);
}

TEST (BenchTerminalLink, ALinkToATerminalInABatchFolderNeverBecomesTheProgramsTerminal)
{
    WorkerFixtures::TempFolder temp;
    const auto batch = temp.file ("batch");
    ASSERT_TRUE (batch.createDirectory());

    Owned master, slave;
    char slaveName[256] = {};
    ASSERT_EQ (::openpty (&master.fd, &slave.fd, slaveName, nullptr, nullptr), 0);
    ASSERT_EQ (::fcntl (master.fd, F_SETFL, ::fcntl (master.fd, F_GETFL) | O_NONBLOCK), 0);
    struct termios modes;
    ASSERT_EQ (::tcgetattr (slave.fd, &modes), 0);
    ASSERT_TRUE ((modes.c_lflag & ISIG) != 0);
    const char interrupt = (char)modes.c_cc[VINTR];

    // The link sorts first, so that the take is scanned after it was refused: a minute of
    // audio keeps the program running while the terminal's ^C comes.
    ASSERT_TRUE (juce::File (slaveName).createSymbolicLink (batch.getChildFile ("a-terminal.wav"), false));
    ASSERT_TRUE (WorkerFixtures::writeWav (batch.getChildFile ("take.wav"), 0x3, 48000.0, 16, 60 * 48000,
                                           WorkerFixtures::sine (48000.0, 997.0, -20.0f)));

    // A link of another user to the program's private file, where the test may give it away.
    const auto privateFolder = temp.file ("private");
    ASSERT_TRUE (privateFolder.createDirectory());
    ASSERT_EQ (::chmod (privateFolder.getFullPathName().toRawUTF8(), 0700), 0);
    const auto privateFile = privateFolder.getChildFile ("master.wav");
    ASSERT_TRUE (WorkerFixtures::writeWav (privateFile, 0x3, 48000.0, 16, 48000, WorkerFixtures::sine (48000.0, 997.0, -20.0f)));
    ASSERT_EQ (::chmod (privateFile.getFullPathName().toRawUTF8(), 0600), 0);
    const auto privateLink = batch.getChildFile ("a-private.wav");
    const bool asRoot = ::geteuid() == 0;

    if (asRoot)
    {
        ASSERT_TRUE (privateFile.createSymbolicLink (privateLink, false));
        ASSERT_EQ (::lchown (privateLink.getFullPathName().toRawUTF8(), memberUser, memberUser), 0);
    }

    Owned opens;
    opens.fd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE (opens.fd, 0);
    ASSERT_GE (::inotify_add_watch (opens.fd, privateFolder.getFullPathName().toRawUTF8(), IN_OPEN), 0);

    int output[2];
    ASSERT_EQ (::pipe2 (output, O_CLOEXEC), 0);
    const auto program = juce::String (SONORELL_BENCH_PROGRAM).toStdString();
    const auto outputFolder = temp.file ("out").getFullPathName().toStdString();
    const auto batchFolder = batch.getFullPathName().toStdString();
    const char* const argv[] = {program.c_str(), "--mode", "scan", "--workers", "1", "--output", outputFolder.c_str(), batchFolder.c_str(), nullptr};

    // The program in a session of its own, without a controlling terminal.
    const pid_t child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        ::setsid();
        ::dup2 (output[1], STDOUT_FILENO);
        ::dup2 (output[1], STDERR_FILENO);
        const int nothing = ::open ("/dev/null", O_RDONLY);
        ::dup2 (nothing, STDIN_FILENO);
        ::execv (argv[0], const_cast<char* const*> (argv));
        ::_exit (127);
    }

    ::close (output[1]);
    Owned fromProgram;
    fromProgram.fd = output[0];
    ASSERT_EQ (::fcntl (fromProgram.fd, F_SETFL, ::fcntl (fromProgram.fd, F_GETFL) | O_NONBLOCK), 0);

    // ^C on the terminal until the program ends: it would end the program had any open made
    // the terminal its controlling one. Two minutes bound a program that hangs.
    juce::MemoryOutputStream told;
    int status = 0;
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (2);

    while (!ended && std::chrono::steady_clock::now() < deadline)
    {
        ASSERT_EQ (::write (master.fd, &interrupt, 1), 1);
        pollfd ready[] = {{fromProgram.fd, POLLIN, 0}, {master.fd, POLLIN, 0}};
        ::poll (ready, 2, 20);
        drain (fromProgram.fd, &told);
        drain (master.fd, nullptr);
        ended = ::waitpid (child, &status, WNOHANG) == child;
    }

    if (!ended)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, &status, 0);
    }

    drain (fromProgram.fd, &told);
    const auto text = told.toString();
    ASSERT_TRUE (ended) << text;
    ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status) << "\n"
                                     << text;
    EXPECT_EQ (WEXITSTATUS (status), 0) << text;

    bool takeMeasured = false;

    for (const auto& line : juce::StringArray::fromLines (text))
        if (const auto parsed = juce::JSON::parse (line); parsed.hasProperty ("file") && parsed["file"].toString().endsWith ("take.wav"))
            takeMeasured = parsed["error"].isVoid();

    EXPECT_TRUE (takeMeasured) << text;

    // (Without root there is no link to it: nothing the program does opens it then either.)
    char events[4096];
    EXPECT_LE (::read (opens.fd, events, sizeof (events)), 0) << "the private file was opened";
}
} // namespace bench_terminal_link
