/*
 * Reads small files and link targets into strings, sorting a failure into gone or unknown by
 * errno, with the descriptor closed by its Fd on return.
 */
#include "engine/fs/ProcFiles.h"

#include "engine/fs/Fd.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace ProcFiles
{
Read read (const char* path, size_t maxBytes)
{
    Fd fd (::open (path, O_RDONLY | O_CLOEXEC));

    if (!fd)
        return {errno == ENOENT || errno == ESRCH ? Read::Found::gone : Read::Found::unknown, {}};

    Read result{Read::Found::text, {}};
    char buffer[4096];

    while (result.text.size() < maxBytes)
    {
        // Never asks for more than is left: with maxBytes 5000, at most 4096 bytes first, then at
        // most 904 after a full read.
        const auto numRead = ::read (fd.get(), buffer, std::min (sizeof (buffer), maxBytes - result.text.size()));

        if (numRead == 0)
            break;

        if (numRead < 0)
        {
            if (errno == EINTR)
                continue;

            // A process that ended between open and read; what was read before stands.
            if (result.text.empty())
                result.found = errno == ESRCH ? Read::Found::gone : Read::Found::unknown;

            break;
        }

        result.text.append (buffer, (size_t)numRead);
    }

    return result;
}

std::string readLink (const char* path)
{
    char target[256];
    // readlink writes no terminating zero, so the length bounds the string; a target over 256
    // bytes is cut.
    const auto length = ::readlink (path, target, sizeof (target));
    return length > 0 ? std::string (target, (size_t)length) : std::string();
}
} // namespace ProcFiles
