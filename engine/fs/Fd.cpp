/*
 * Destruction and move assignment both go through reset(), which closes by way of release(), so
 * the member is already -1 when the system call runs.
 */
#include "engine/fs/Fd.h"

#include <cerrno>
#include <unistd.h>

Fd::~Fd()
{
    reset();
}

Fd::Fd (Fd&& other) noexcept
    : descriptor (other.release())
{
}

Fd& Fd::operator= (Fd&& other) noexcept
{
    if (this != &other)
        reset (other.release());

    return *this;
}

int Fd::release() noexcept
{
    const auto fd = descriptor;
    descriptor = -1;
    return fd;
}

int Fd::close() noexcept
{
    const auto fd = release();

    if (fd < 0)
        return 0;

    // Kept so that a destructor's close cannot overwrite an errno the caller has yet to read.
    const auto savedErrno = errno;
    const auto failed = ::close (fd) != 0;
    const auto error = failed ? errno : 0;
    errno = savedErrno;
    // EINTR leaves the descriptor freed on Linux: it is not an error of the file.
    return error == EINTR ? 0 : error;
}

void Fd::reset (int fd) noexcept
{
    // Holding 5, reset (5) must not close 5 and then store the dead number.
    if (fd != descriptor)
        close();

    descriptor = fd;
}

std::string Fd::procPathOf (int fd)
{
    return "/proc/self/fd/" + std::to_string (fd);
}
