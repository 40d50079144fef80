/*
 * Checks who owns a file descriptor as Fd objects are moved, released and closed, by asking the
 * kernel with fcntl whether the number is still open. Each test opens "/" to get real descriptors
 * and follows their numbers from owner to owner. A closed number must not be reused before it is
 * checked, so nothing else may open files meanwhile.
 */
#include "engine/fs/Fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace
{
bool isOpenInProcess (int fd)
{
    return fd >= 0 && ::fcntl (fd, F_GETFD) != -1;
}

int openSomething()
{
    return ::open ("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}
} // namespace

TEST (Fd, EachDescriptorIsClosedOnceByItsLastOwner)
{
    const int first = openSomething();
    const int second = openSomething();
    ASSERT_TRUE (isOpenInProcess (first) && isOpenInProcess (second));

    {
        Fd owner (first);
        Fd moved (std::move (owner));
        EXPECT_FALSE (owner.isOpen());
        EXPECT_EQ (moved.get(), first);

        Fd other (second);
        other = std::move (moved); // the second closes here, the first changes hands
        EXPECT_FALSE (isOpenInProcess (second));
        EXPECT_TRUE (isOpenInProcess (first));
    }

    EXPECT_FALSE (isOpenInProcess (first));
}

TEST (Fd, ReleaseHandsTheDescriptorOverAndCloseReportsWhatItDid)
{
    Fd owner (openSomething());
    const int fd = owner.release();
    EXPECT_FALSE (owner.isOpen());
    EXPECT_TRUE (isOpenInProcess (fd));
    // An Fd that holds nothing closes as a success, unlike the stale number below, which gives
    // EBADF.
    EXPECT_EQ (owner.close(), 0);

    Fd again (fd);
    EXPECT_EQ (again.procPath(), "/proc/self/fd/" + std::to_string (fd));
    EXPECT_EQ (again.close(), 0);
    EXPECT_FALSE (isOpenInProcess (fd));

    // A number that names no open file: close says so and nothing else is touched.
    Fd stale (fd);
    EXPECT_EQ (stale.close(), EBADF);
}
