// Takes the program's single-instance lock as a start of Sonorell does (settings folder from
// XDG_CONFIG_HOME, runtime folder from XDG_RUNTIME_DIR), prints one line, "held",
// "elsewhere" or "unavailable: <why>", and holds the lock until its standard input ends.

#include "app/shell/SingleInstanceLock.h"

#include <cerrno>
#include <cstdio>

#include <unistd.h>

int main()
{
    const sonorell::SingleInstanceLock lock (sonorell::SingleInstanceLock::getDefaultSettingsFolder());

    if (lock.isHeld())
        std::printf ("held\n");
    else if (lock.isHeldElsewhere())
        std::printf ("elsewhere\n");
    else
        std::printf ("unavailable: %s\n", lock.getProblem().toRawUTF8());

    std::fflush (stdout);

    char byte = 0;

    while (::read (STDIN_FILENO, &byte, 1) != 0 && errno == EINTR)
    {
    }

    return 0;
}
