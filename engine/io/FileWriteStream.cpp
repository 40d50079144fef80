#include "engine/io/FileWriteStream.h"

#include "engine/fs/NewFile.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileWriteStream::FileWriteStream (const juce::File& file, Mode mode, size_t bufferBytes)
    : buffer (juce::jmax ((size_t)1, bufferBytes))
    , bufferSize (juce::jmax ((size_t)1, bufferBytes))
{
    const auto* path = file.getFullPathName().toRawUTF8();

    if (mode == Mode::reuseOwn)
    {
        descriptor = openOwn (path);

        if (descriptor >= 0 || errno != ENOENT)
        {
            if (descriptor < 0)
                noteError (errno);

            return;
        }
    }

    descriptor = NewFile::create (AT_FDCWD, path, 0644); // as juce::FileOutputStream makes files

    if (descriptor < 0)
        noteError (errno);
}

FileWriteStream::FileWriteStream (int descriptorToEmpty, size_t bufferBytes)
try : buffer (juce::jmax ((size_t)1, bufferBytes)), bufferSize (juce::jmax ((size_t)1, bufferBytes))
{
    if (descriptorToEmpty < 0)
    {
        noteError (errno);
        return;
    }

    descriptor = descriptorToEmpty;

    if (::ftruncate (descriptor, 0) != 0 || ::lseek (descriptor, 0, SEEK_SET) < 0)
    {
        noteError (errno);
        ::close (std::exchange (descriptor, -1));
    }
}
catch (...)
{
    // No buffer (memory ran out): the descriptor taken over is closed, not leaked.
    if (descriptorToEmpty >= 0)
        ::close (descriptorToEmpty);
}

int FileWriteStream::duplicateDescriptor() const noexcept
{
    if (descriptor < 0)
    {
        errno = EBADF;
        return -1;
    }

    return ::fcntl (descriptor, F_DUPFD_CLOEXEC, 0);
}

int FileWriteStream::openOwn (const char* path)
{
    int fd;

    do
        fd = ::open (path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);

    if (fd < 0)
        return errno == ELOOP || errno == ENXIO ? (errno = EEXIST, -1) : -1; // a link, or a FIFO nobody reads

    struct stat status;
    const bool own = ::fstat (fd, &status) == 0 && S_ISREG (status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1;

    if (!own || ::ftruncate (fd, 0) != 0)
    {
        const auto error = own ? errno : EEXIST;
        ::close (fd);
        errno = error;
        return -1;
    }

    return fd;
}

FileWriteStream::~FileWriteStream()
{
    if (descriptor < 0)
        return;

    writeBuffer();
    ::close (descriptor);
}

void FileWriteStream::noteError (int errorNumberToKeep)
{
    if (status.wasOk())
        errorNumber = errorNumberToKeep;

    if (status.wasOk())
        status = juce::Result::fail (std::generic_category().message (errorNumberToKeep));
}

bool FileWriteStream::writeAll (const char* data, size_t numBytes)
{
    // A short write is no error: the next one tells why it was short.
    while (numBytes > 0)
    {
        const auto written = ::write (descriptor, data, numBytes);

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

bool FileWriteStream::writeBuffer()
{
    const auto count = bytesInBuffer;
    bytesInBuffer = 0;
    return count == 0 || writeAll (buffer.get(), count);
}

juce::Result FileWriteStream::sync()
{
    if (descriptor >= 0 && writeBuffer() && ::fsync (descriptor) != 0)
        noteError (errno);

    return status;
}

void FileWriteStream::flush()
{
    if (descriptor >= 0)
        writeBuffer();
}

juce::int64 FileWriteStream::getPosition()
{
    return position;
}

bool FileWriteStream::setPosition (juce::int64 newPosition)
{
    if (descriptor < 0 || newPosition < 0)
        return false;

    if (newPosition == position)
        return true;

    if (!writeBuffer())
        return false;

    if (::lseek (descriptor, (off_t)newPosition, SEEK_SET) < 0)
    {
        noteError (errno);
        return false;
    }

    position = newPosition;
    return true;
}

bool FileWriteStream::write (const void* data, size_t numBytes)
{
    if (descriptor < 0 || status.failed())
        return false;

    const auto* bytes = static_cast<const char*> (data);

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
