/*
 * Reads a regular file through its descriptor, bounded by the length noted at opening. Both
 * constructors end either with a descriptor and its version or with a closed stream. Reads keep
 * their own position and use pread, so the descriptor's offset plays no part. The first read that
 * falls short inside the opened length is recorded, which lets a caller tell a cut or broken file
 * from a normal end.
 */
#include "engine/io/TrackedFileInputStream.h"

#include "engine/formats/riff/SplicedInputStream.h"
#include "engine/fs/InputFileOpen.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

TrackedFileInputStream::TrackedFileInputStream (const juce::File& fileToOpen)
    : file (fileToOpen)
{
    if (file == juce::File())
        return;

    // Not blocking: a FIFO put in the file's place would otherwise wait for a writer here.
    // Reads of a regular file are not affected. A link is followed only to its owner's file.
    auto found = InputFileOpen::open (file);

    if (!found.isOpen())
    {
        openError = found.error;
        linkOfOtherUser = found.linkOfOtherUser;
        refusal = found.refusal;
        return;
    }

    // The opening itself succeeded here, so there is no system error to pass on and EINVAL stands
    // for the wrong kind of file.
    if (!S_ISREG (found.status.st_mode))
    {
        openError = EINVAL;
        return;
    }

    const auto status = found.status;
    descriptor.reset (found.release());
    opened = FileVersion::of (status);
}

TrackedFileInputStream::TrackedFileInputStream (const juce::File& fileOpened, int descriptorToOwn)
    : file (fileOpened)
{
    struct stat status;
    // Owned before anything is checked, so every early return closes the descriptor the caller has
    // given up.
    Fd owned (descriptorToOwn);

    if (!owned)
    {
        openError = EBADF;
        return;
    }

    const bool looked = ::fstat (owned.get(), &status) == 0;

    if (!looked || !S_ISREG (status.st_mode))
    {
        // When fstat worked, errno says nothing about the file's kind, so EINVAL is set; otherwise
        // errno holds the reason.
        openError = looked ? EINVAL : errno;
        return;
    }

    descriptor = std::move (owned);
    opened = FileVersion::of (status);
}

TrackedFileInputStream::~TrackedFileInputStream() = default;

std::unique_ptr<TrackedFileInputStream> TrackedFileInputStream::open (const juce::File& fileToOpen)
{
    auto stream = std::make_unique<TrackedFileInputStream> (fileToOpen);
    return stream->openedOk() ? std::move (stream) : nullptr;
}

// Looks through one layer of splicing at most. The pointer is borrowed and must not outlive the
// reader's input stream.
TrackedFileInputStream* TrackedFileInputStream::readBy (const juce::AudioFormatReader& reader)
{
    if (auto* tracked = dynamic_cast<TrackedFileInputStream*> (reader.input))
        return tracked;

    if (auto* spliced = dynamic_cast<SplicedInputStream*> (reader.input))
        return dynamic_cast<TrackedFileInputStream*> (spliced->getSource());

    return nullptr;
}

std::optional<FileVersion> TrackedFileInputStream::getCurrentVersion() const
{
    struct stat status;

    if (!descriptor || ::fstat (descriptor.get(), &status) != 0)
        return std::nullopt;

    return FileVersion::of (status);
}

int TrackedFileInputStream::duplicateDescriptor() const
{
    if (!descriptor)
    {
        errno = EBADF;
        return -1;
    }

    // The duplicate shares its offset with this descriptor, but a seek through it does not disturb
    // this stream, whose reads name their own offsets.
    return ::fcntl (descriptor.get(), F_DUPFD_CLOEXEC, 0);
}

int TrackedFileInputStream::read (void* destBuffer, int maxBytesToRead)
{
    // A read that starts at or beyond the opened length is a normal end and is not recorded as an
    // early one.
    if (!descriptor || maxBytesToRead <= 0 || position >= opened.sizeBytes)
        return 0;

    auto* dest = static_cast<char*> (destBuffer);
    // With 1000 bytes at opening, position 900 and 256 requested, 100 are wanted. Bytes appended
    // since then are thus left out.
    const auto wanted = (size_t)juce::jmin ((juce::int64)maxBytesToRead, opened.sizeBytes - position);
    size_t got = 0;

    while (got < wanted)
    {
        const auto count = ::pread (descriptor.get(), dest + got, wanted - got, (off_t)(position + (juce::int64)got));

        if (count > 0)
        {
            got += (size_t)count;
            continue;
        }

        if (count < 0 && errno == EINTR)
            continue;

        // The file held these bytes when it was opened: it was cut since, or broke.
        if (earlyEnd < 0)
        {
            // If that file was cut to 950 bytes, the first pread gives 50 and the next 0: the
            // early end is 950, the error 0, and 50 bytes are returned. Later short reads leave
            // this record unchanged.
            earlyEnd = position + (juce::int64)got;
            readError = count < 0 ? errno : 0;
        }

        break;
    }

    // Moves on by what was delivered, not by what was asked for, so the position stays at the
    // first missing byte.
    position += (juce::int64)got;
    return (int)got;
}

bool TrackedFileInputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0)
        return false;

    position = newPosition;
    return true;
}
