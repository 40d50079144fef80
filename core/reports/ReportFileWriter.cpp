#include "core/reports/ReportFileWriter.h"

#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/Fd.h"
#include "engine/naming/AudioFileLocationSet.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Writes every byte, going on after a short write. @returns 0 or the error number.
int writeAllReportBytes (int fd, const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto written = ::write (fd, data, numBytes);

        if (written < 0)
        {
            if (errno == EINTR)
                continue;

            return errno;
        }

        data += written;
        numBytes -= (size_t)written;
    }

    return 0;
}

// The bytes into a new file, synced, then closed. @returns 0 or the error number.
int writeReportBytesAndSync (Fd fd, const void* data, size_t numBytes)
{
    auto error = writeAllReportBytes (fd.get(), static_cast<const char*> (data), numBytes);

    // A file system that allocates late tells a full disk only here.
    if (error == 0 && ::fsync (fd.get()) != 0)
        error = errno;

    if (const auto closeError = fd.close(); error == 0)
        error = closeError;

    return error;
}
} // namespace

juce::String ReportFileWriter::describeError (int errorNumber)
{
    char buffer[256] = {};
    return juce::String (::strerror_r (errorNumber, buffer, sizeof (buffer)));
}

ReportFileWriter::Result ReportFileWriter::write (const juce::File& target, const void* data, size_t numBytes,
                                                  bool replaceExisting, const juce::String& writeFailureText, int folderDescriptor)
{
    const auto failedBecause = [&writeFailureText] (int error)
    {
        return Result{Outcome::failed, writeFailureText + " " + describeError (error)};
    };

    if (target == juce::File())
        return {Outcome::failed, writeFailureText};

    struct stat status;

    // A dangling link has the name too.
    if (!replaceExisting && (folderDescriptor >= 0 ? ::fstatat (folderDescriptor, target.getFileName().toRawUTF8(), &status, AT_SYMLINK_NOFOLLOW) : ::lstat (target.getFullPathName().toRawUTF8(), &status)) == 0)
        return {Outcome::nameTaken, {}};

    AudioFileLocationSet::removeStagingLeftovers();
    auto folder = juce::Result::ok();
    // The report is made and moved through the folder's handle, never its name again.
    const Fd heldFolder (folderDescriptor >= 0 ? ::fcntl (folderDescriptor, F_DUPFD_CLOEXEC, 0) : ConfiguredFolders::openFolder (target.getParentDirectory(), folder));
    const int folderFd = heldFolder.get();

    if (folderDescriptor >= 0 && !heldFolder)
        return failedBecause (errno);

    // A configured folder that went away: whatever is at its path now is not it. A link at
    // a folder's name inside one is never written through.
    if (folder.failed() && (target.getParentDirectory().isDirectory() || target.getParentDirectory().isSymbolicLink()))
        return {Outcome::failed, folder.getErrorMessage()};

    const auto made = AudioFileLocationSet::createStagingFileFor (target, folderFd);
    const auto& staging = made.file;
    Fd fd (made.descriptor);

    if (!fd)
    {
        // A folder that could not be made, or may not be (a configured folder that went
        // away), says why better than the missing folder does.
        const auto error = made.errorNumber;
        return {Outcome::failed, error == ENOENT && folder.failed() ? folder.getErrorMessage() : describeError (error)};
    }

    if (const auto error = writeReportBytesAndSync (std::move (fd), data, numBytes); error != 0)
    {
        AudioFileLocationSet::removeStagingFile (staging, folderFd);
        return failedBecause (error);
    }

    const auto error = AudioFileLocationSet::moveStagingFileIntoPlace (staging, target, replaceExisting, folderFd);

    if (error == 0)
        return {Outcome::written, {}};

    AudioFileLocationSet::removeStagingFile (staging, folderFd);

    // With replaceExisting: a report this batch placed answers to the name (a disk that
    // ignores case).
    if (error == EEXIST)
        return {Outcome::nameTaken, {}};

    return failedBecause (error);
}
