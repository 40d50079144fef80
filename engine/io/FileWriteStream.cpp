/*
 * Collects written bytes in a buffer and passes them to an owned descriptor, writing on after a
 * short write until the system reports an error. Opening ends either with an open descriptor or
 * with a noted error, and write() refuses everything after the first error. The logical position
 * runs ahead of the descriptor's offset by the bytes still buffered, so a seek empties the buffer
 * first. A caller that needs to know whether the last bytes arrived must call sync() before the
 * stream is destroyed.
 */
#include "engine/io/FileWriteStream.h"

#include "engine/fs/NewFile.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileWriteStream::FileWriteStream (const juce::File& file, Mode mode, size_t bufferBytes)
    : buffer (juce::jmax ((size_t)1, bufferBytes))
    , bufferSize (juce::jmax ((size_t)1, bufferBytes))
{
    // The pointer goes into the string held by file itself, so it stays valid throughout the
    // constructor.
    const auto* path = file.getFullPathName().toRawUTF8();

    if (mode == Mode::reuseOwn)
    {
        descriptor = openOwn (path);

        // Only a missing name goes on to the creation below; any other failure of openOwn is
        // final, so a file that is not ours is not replaced.
        if (descriptor || errno != ENOENT)
        {
            if (!descriptor)
                noteError (errno);

            return;
        }
    }

    descriptor.reset (NewFile::create (AT_FDCWD, path, 0644)); // as juce::FileOutputStream makes files

    if (!descriptor)
        noteError (errno);
}

// The descriptor is owned before the buffer is made: when memory runs out it is closed, not leaked.
FileWriteStream::FileWriteStream (int descriptorToEmpty, size_t bufferBytes)
    : descriptor (descriptorToEmpty)
    , buffer (juce::jmax ((size_t)1, bufferBytes))
    , bufferSize (juce::jmax ((size_t)1, bufferBytes))
{
    if (!descriptor)
    {
        noteError (errno);
        return;
    }

    // ftruncate leaves the offset where it was: after a pass of 1000 bytes the next write would
    // land at byte 1000, behind a gap of zeros, were it not for the seek.
    if (::ftruncate (descriptor.get(), 0) != 0 || ::lseek (descriptor.get(), 0, SEEK_SET) < 0)
    {
        noteError (errno);
        descriptor.reset();
    }
}

int FileWriteStream::duplicateDescriptor() const noexcept
{
    if (!descriptor)
    {
        errno = EBADF;
        return -1;
    }

    // The duplicate shares the file offset with this stream, so a seek or write through it also
    // moves the place where this stream writes next.
    return ::fcntl (descriptor.get(), F_DUPFD_CLOEXEC, 0);
}

Fd FileWriteStream::openOwn (const char* path)
{
    int opened;

    // O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK makes a FIFO without a reader fail
    // with ENXIO instead of waiting. O_TRUNC is absent because the file must not be emptied before
    // the checks below.
    do
        opened = ::open (path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (opened < 0 && errno == EINTR);

    if (opened < 0)
    {
        if (errno == ELOOP || errno == ENXIO) // a link, or a FIFO nobody reads
            errno = EEXIST;

        return {};
    }

    Fd fd (opened);
    struct stat status;
    // The checks look at the open descriptor, not the name, so a rename in between cannot swap the
    // file they judge. A link count above 1 is refused since emptying the file would empty it
    // under its other names too.
    const bool own = ::fstat (fd.get(), &status) == 0 && S_ISREG (status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1;

    if (!own || ::ftruncate (fd.get(), 0) != 0)
    {
        // The number is saved before the close, which may overwrite errno. A file that fails the
        // checks gives EEXIST; one that passes them gives the error of ftruncate.
        const auto error = own ? errno : EEXIST;
        fd.reset();
        errno = error;
        return {};
    }

    return fd;
}

FileWriteStream::~FileWriteStream()
{
    // The close's error is dropped: a writer that cares has synced first.
    if (descriptor)
        writeBuffer();
}

// Keeps the first error, since later ones are often only its consequences. The number is set
// before status because both tests read status: the other way round it would stay 0.
void FileWriteStream::noteError (int errorNumberToKeep)
{
    if (status.wasOk())
        errorNumber = errorNumberToKeep;

    if (status.wasOk())
        status = juce::Result::fail (std::generic_category().message (errorNumberToKeep));
}

// With room for 3000 bytes and 8192 to write, the first call writes 3000 and the next, for the
// remaining 5192, fails with ENOSPC. The descriptor must be open.
bool FileWriteStream::writeAll (const char* data, size_t numBytes)
{
    // A short write is no error: the next one tells why it was short.
    while (numBytes > 0)
    {
        const auto written = ::write (descriptor.get(), data, numBytes);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            noteError (errno);
            return false;
        }

        data += written;
        numBytes -= (size_t)written;
    }

    return true;
}

// The count is reset before writing, so bytes that failed are dropped and not sent a second time
// by a later flush or the destructor.
bool FileWriteStream::writeBuffer()
{
    const auto count = bytesInBuffer;
    bytesInBuffer = 0;
    return count == 0 || writeAll (buffer.get(), count);
}

// fsync runs only once the buffer has gone out. An error noted earlier is still returned even when
// this fsync succeeds.
juce::Result FileWriteStream::sync()
{
    if (descriptor && writeBuffer() && ::fsync (descriptor.get()) != 0)
        noteError (errno);

    return status;
}

void FileWriteStream::flush()
{
    if (descriptor)
        writeBuffer();
}

juce::int64 FileWriteStream::getPosition()
{
    return position;
}

bool FileWriteStream::setPosition (juce::int64 newPosition)
{
    if (!descriptor || newPosition < 0)
        return false;

    if (newPosition == position)
        return true;

    // The buffered bytes belong at the old offset, so they must leave before the descriptor moves.
    if (!writeBuffer())
        return false;

    if (::lseek (descriptor.get(), (off_t)newPosition, SEEK_SET) < 0)
    {
        noteError (errno);
        return false;
    }

    position = newPosition;
    return true;
}

bool FileWriteStream::write (const void* data, size_t numBytes)
{
    if (!descriptor || status.failed())
        return false;

    const auto* bytes = static_cast<const char*> (data);

    // A buffer may be filled exactly: with 32768 bytes of room and 30000 used, 2768 more are
    // copied, while 2769 empty the buffer first.
    if (bytesInBuffer + numBytes > bufferSize)
    {
        if (!writeBuffer())
            return false;

        // What the buffer cannot hold goes to the file at once.
        if (numBytes >= bufferSize)
        {
            if (!writeAll (bytes, numBytes))
                return false;

            position += (juce::int64)numBytes;
            return true;
        }
    }

    std::memcpy (buffer.get() + bytesInBuffer, bytes, numBytes);
    bytesInBuffer += numBytes;
    position += (juce::int64)numBytes;
    return true;
}
