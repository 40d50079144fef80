#include "engine/fs/FileTransfer.h"

#include "engine/fs/Fd.h"
#include "engine/fs/InputFileOpen.h"
#include "engine/fs/NewFile.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileTransfer
{
namespace
{
    juce::Result failure (int errorNumber)
    {
        return juce::Result::fail (describeError (errorNumber));
    }

    int openRetrying (const juce::File& file, int flags, mode_t mode = 0)
    {
        int fd;

        do
            fd = ::open (file.getFullPathName().toRawUTF8(), flags | O_NOCTTY | O_CLOEXEC, mode);
        while (fd < 0 && errno == EINTR);

        return fd;
    }

    /** Copies the bytes from..to of in to the same place in out (pread and pwrite, so
        that no shared file offset matters). @returns 0 or the error number; reading tells
        whether reading in failed, endedEarly that in ended before to. */
    int copyRange (int in, int out, off_t from, off_t to, char* block, size_t blockBytes, bool& reading, bool& endedEarly)
    {
        while (from < to)
        {
            const auto got = ::pread (in, block, (size_t)juce::jmin ((off_t)blockBytes, to - from), from);

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
            {
                reading = true;
                endedEarly = got == 0;
                return got == 0 ? EIO : errno;
            }

            for (ssize_t done = 0; done < got;)
            {
                const auto written = ::pwrite (out, block + done, (size_t)(got - done), from + done);

                if (written < 0 && errno == EINTR)
                    continue;

                if (written < 0)
                    return errno;

                done += written;
            }

            from += got;
        }

        return 0;
    }

    /** Copies the first numBytes of in into out, an empty file, leaving its holes holes:
        only the data the file system reports (SEEK_DATA, SEEK_HOLE) is read and written, and
        the length set at the end. A file system that cannot tell holes has its file copied
        whole. @returns 0 or the error number; reading tells whether reading in failed,
        endedEarly that in held fewer bytes than numBytes. */
    int copyKeepingHoles (int in, int out, off_t numBytes, bool& reading, bool& endedEarly)
    {
        constexpr size_t blockBytes = 1 << 20;
        juce::HeapBlock<char> block (blockBytes);
        off_t offset = 0;

        while (offset < numBytes)
        {
            auto data = ::lseek (in, offset, SEEK_DATA);
            off_t hole = numBytes;

            if (data < 0 && errno == ENXIO)
                break; // nothing but a hole up to the end

            if (data < 0)
                data = offset; // holes cannot be told here
            else if (const auto end = ::lseek (in, data, SEEK_HOLE); end >= 0)
                hole = juce::jmin (end, numBytes);

            if (data >= numBytes)
                break;

            if (const auto error = copyRange (in, out, data, hole, block.get(), blockBytes, reading, endedEarly); error != 0)
                return error;

            offset = hole;
        }

        // The hole at the end, if any, is the length alone.
        while (::ftruncate (out, numBytes) != 0)
            if (errno != EINTR)
                return errno;

        return 0;
    }

    /** fsync of the file opened with flags. @returns 0 or the error number. */
    int syncOpened (const juce::File& file, int flags)
    {
        const Fd fd (openRetrying (file, flags));

        if (fd.get() < 0 || ::fsync (fd.get()) != 0)
            return errno;

        return 0;
    }
} // namespace

juce::String describeError (int errorNumber)
{
    return std::generic_category().message (errorNumber);
}

namespace
{
    /** Copies the file open as in (named source in what is told) into the new file name in
        folder (AT_FDCWD: name is a path); target names it in what is told. */
    juce::Result copyOpenedToNew (int in, const juce::File& source, int folder, const char* name, const juce::File& target, FailedStep* failed)
    {
        const auto fail = [failed] (FailedStep::Step step, const juce::File& file, int error)
        {
            if (failed != nullptr)
                *failed = FailedStep::of (step, file, error);

            return failure (error);
        };

        struct stat status;

        if (::fstat (in, &status) != 0)
            return fail (FailedStep::Step::read, source, errno);

        if (!S_ISREG (status.st_mode))
            return fail (FailedStep::Step::read, source, EINVAL);

        Fd out (NewFile::create (folder, name, 0644));

        if (out.get() < 0)
            return fail (FailedStep::Step::copy, target, errno);

        bool reading = false, endedEarly = false;
        auto error = copyKeepingHoles (in, out.get(), status.st_size, reading, endedEarly);
        const auto closeError = out.close();

        if (error == 0)
            error = closeError;

        if (error == 0)
            return juce::Result::ok();

        ::unlinkat (folder, name, 0);

        if (endedEarly)
        {
            if (failed != nullptr)
                *failed = FailedStep::of (FailedStep::Step::read, source, 0);

            return juce::Result::fail (source.getFileName() + " changed while it was copied");
        }

        return reading ? fail (FailedStep::Step::read, source, error) : fail (FailedStep::Step::copy, target, error);
    }

    /** Copies source, opened as an input, as copyOpenedToNew does. */
    juce::Result copyToNew (const juce::File& source, int folder, const char* name, const juce::File& target, FailedStep* failed)
    {
        // A source is an input: a link is followed only to its owner's file, and nothing but a
        // regular file is read.
        auto opened = InputFileOpen::open (source);

        if (!opened.isOpen())
        {
            if (failed != nullptr)
                *failed = FailedStep::of (FailedStep::Step::read, source, opened.error);

            return failure (opened.error);
        }

        return copyOpenedToNew (opened.descriptor, source, folder, name, target, failed);
    }
} // namespace

juce::Result copy (const juce::File& source, const juce::File& target, FailedStep* failed)
{
    return copyToNew (source, AT_FDCWD, target.getFullPathName().toRawUTF8(), target, failed);
}

juce::Result copyOpened (int sourceDescriptor, const juce::File& source, const juce::File& target, FailedStep* failed)
{
    return copyOpenedToNew (sourceDescriptor, source, AT_FDCWD, target.getFullPathName().toRawUTF8(), target, failed);
}

juce::Result copyInto (const juce::File& source, int folderDescriptor, const juce::File& target, FailedStep* failed)
{
    return copyToNew (source, folderDescriptor, target.getFileName().toRawUTF8(), target, failed);
}

juce::Result copyOpenedInto (int sourceDescriptor, const juce::File& source, int folderDescriptor, const juce::File& target, FailedStep* failed)
{
    return copyOpenedToNew (sourceDescriptor, source, folderDescriptor, target.getFileName().toRawUTF8(), target, failed);
}

int moveKeepingTarget (int fromFolder, const char* from, int toFolder, const char* to)
{
    if (::renameat2 (fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
        return 0;

    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return errno;

    if (::linkat (fromFolder, from, toFolder, to, 0) == 0)
    {
        ::unlinkat (fromFolder, from, 0);
        return 0;
    }

    if (errno == EEXIST)
        return EEXIST;

    // Neither exists here (FAT): the claim of the name must do.
    struct stat status;

    if (::fstatat (toFolder, to, &status, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;

    return ::renameat (fromFolder, from, toFolder, to) == 0 ? 0 : errno;
}

juce::Result syncFile (const juce::File& file, FailedStep* failed)
{
    const auto error = syncOpened (file, O_RDONLY);

    if (error != 0 && failed != nullptr)
        *failed = FailedStep::of (FailedStep::Step::sync, file, error);

    return error == 0 ? juce::Result::ok() : failure (error);
}

juce::Result syncFolder (const juce::File& folder, FailedStep* failed)
{
    const auto error = syncOpened (folder, O_RDONLY | O_DIRECTORY);

    if (error == 0 || error == EINVAL)
        return juce::Result::ok();

    if (failed != nullptr)
    {
        *failed = FailedStep::of (FailedStep::Step::sync, folder, error);
        failed->folderStep = true;
    }

    return failure (error);
}

bool isOnSameDevice (const juce::File& a, const juce::File& b)
{
    struct stat statA, statB;
    return ::stat (a.getFullPathName().toRawUTF8(), &statA) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &statB) == 0 && statA.st_dev == statB.st_dev;
}
} // namespace FileTransfer
