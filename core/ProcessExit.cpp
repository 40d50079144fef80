#include "core/ProcessExit.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

void ProcessExit::leavingThreads (int exitStatus)
{
    // The log goes to standard error (StderrLogger) or to a file written line by line.
    std::cout.flush();
    std::cerr.flush();
    std::fflush (nullptr);
    std::_Exit (exitStatus);
}
