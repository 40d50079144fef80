// Runs a program under ptrace, as a debugger does, and passes every signal on to it:
//
//     sonorell_crash_tracer <program> [arguments...]
//
// Exit code: the program's own, or 128 + the signal that ended it.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: sonorell_crash_tracer <program> [arguments...]\n");
        return 2;
    }

    const pid_t child = ::fork();

    if (child < 0)
        return 125;

    if (child == 0)
    {
        ::ptrace (PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execv (argv[1], argv + 1);
        ::_exit (127);
    }

    for (;;)
    {
        int status = 0;

        if (::waitpid (child, &status, 0) < 0)
        {
            if (errno == EINTR)
                continue;

            return 125;
        }

        if (WIFEXITED (status))
            return WEXITSTATUS (status);

        if (WIFSIGNALED (status))
            return 128 + WTERMSIG (status);

        if (WIFSTOPPED (status))
        {
            // The stop after execv is the tracer's own; every other signal goes on.
            const int signal = WSTOPSIG (status) == SIGTRAP ? 0 : WSTOPSIG (status);
            ::ptrace (PTRACE_CONT, child, nullptr, (void*)(long)signal);
        }
    }
}
