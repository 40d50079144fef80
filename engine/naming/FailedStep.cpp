#include "engine/naming/FailedStep.h"

#include "engine/naming/FileTransfer.h"
#include "engine/naming/StagingFileName.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

const char* FailedStep::nameOf (Step step) noexcept
{
    switch (step)
    {
        case Step::read:
            return "read";
        case Step::write:
            return "write";
        case Step::copy:
            return "copy";
        case Step::move:
            return "move";
        case Step::sync:
            return "sync";
        case Step::makeFolder:
            return "make folder";
        case Step::remove:
            return "delete";
        case Step::none:
            break;
    }

    return "";
}

juce::File FailedStep::getFolder() const
{
    if (!juce::File::isAbsolutePath (path))
        return {};

    const juce::File file (path);
    return step == Step::makeFolder || folderStep ? file : file.getParentDirectory();
}

bool FailedStep::isSameCause (const FailedStep& other) const
{
    return step == other.step && errorNumber == other.errorNumber && getFolder() == other.getFolder();
}

juce::String FailedStep::describeError() const
{
    return errorNumber != 0 ? FileTransfer::describeError (errorNumber) : juce::String();
}

juce::String FailedStep::refusedNameText (const juce::File& folder)
{
    return "the disk of " + folder.getFullPathName() + " does not accept this name (too long, or characters such as : ? * \" < > | or a trailing dot or space)";
}

bool FailedStep::nameRefusedBy (const juce::File& file, int errorNumber)
{
    if (errorNumber != EINVAL && errorNumber != ENOENT && errorNumber != ENAMETOOLONG)
        return false;

    // A plain hidden name of this process (the start's sweep removes it should the program
    // die right here): made, the folder is there and writable, and only the name was refused.
    const auto plain = file.getSiblingFile (StagingFileName::makeStagingCopyName ("name"));
    const int fd = ::open (plain.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);

    if (fd < 0)
        return false;

    ::close (fd);
    ::unlink (plain.getFullPathName().toRawUTF8());
    return true;
}

FailedStep FailedStep::of (Step step, const juce::File& file, int errorNumber)
{
    FailedStep failure;
    failure.step = step;
    failure.path = file.getFullPathName();
    failure.errorNumber = errorNumber;
    return failure;
}
