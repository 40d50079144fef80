#include "core/watch/OpenForWriting.h"

#include "core/support/WorkerFixtures.h"

#include <csignal>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

// A read lease tells whether any descriptor of a file is open for writing: this process's own
// ones count as much as another program's.

namespace open_for_writing_test
{
using namespace WorkerFixtures;

/** Whether the file system of the folder grants leases to this user (root, or the owner). */
bool leasesWork (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    const bool granted = fd >= 0 && ::fcntl (fd, F_SETLEASE, F_RDLCK) == 0;

    if (fd >= 0)
        ::close (fd);

    return granted;
}
} // namespace open_for_writing_test

using namespace open_for_writing_test;

TEST (OpenForWriting, ToldWhileADescriptorIsOpenForWritingAndNotOnceClosed)
{
    TempFolder temp;
    const auto file = temp.file ("take.wav");
    ASSERT_TRUE (file.replaceWithText ("bytes"));

    if (!leasesWork (file))
        GTEST_SKIP() << "this file system or user takes no leases";

    EXPECT_EQ (OpenForWriting::check (file), OpenForWriting::State::notHeld);

    struct Opening
    {
        const char* name;
        int flags;
        OpenForWriting::State expected;
    };

    const Opening openings[] = {
        {"read only", O_RDONLY, OpenForWriting::State::notHeld},
        {"write only", O_WRONLY, OpenForWriting::State::held},
        {"read and write", O_RDWR, OpenForWriting::State::held},
        {"appending", O_WRONLY | O_APPEND, OpenForWriting::State::held},
    };

    for (const auto& opening : openings)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), opening.flags);
        ASSERT_GE (fd, 0);
        EXPECT_EQ (OpenForWriting::check (file), opening.expected) << opening.name;
        ::close (fd);
        EXPECT_EQ (OpenForWriting::check (file), OpenForWriting::State::notHeld) << "after " << opening.name;
    }

    const auto fifo = temp.file ("pipe");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_EQ (OpenForWriting::check (fifo), OpenForWriting::State::unknown) << "a FIFO is never leased";
    EXPECT_EQ (OpenForWriting::check (temp.file ("missing.wav")), OpenForWriting::State::unknown);

    // A writer that opens a file while a lease is held sends SIGIO, whose default action ends
    // the program: after a check it is ignored.
    EXPECT_EQ (::raise (SIGIO), 0);
}
