/*
 * Turns a failed file operation into a value that can be compared and classified. of() records
 * step, path and errno; isSameCause() compares folders through getFolder(), so failures on two
 * files in one folder can match. The errno tests need no such value: nameRefusedBy() probes the
 * disk, while isRefusalOfTheSystem() looks at the number alone.
 */
#include "engine/fs/FailedStep.h"

#include "engine/fs/Fd.h"
#include "engine/naming/StagingFileName.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

juce::File FailedStep::getFolder() const
{
    // An empty or relative path gives a default File, so two such failures with equal step and
    // number count as one cause.
    if (!juce::File::isAbsolutePath (path))
        return {};

    const juce::File file (path);
    return step == Step::makeFolder || folderStep ? file : file.getParentDirectory();
}

bool FailedStep::isSameCause (const FailedStep& other) const
{
    return step == other.step && errorNumber == other.errorNumber && getFolder() == other.getFolder();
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
    // Where even this plain name cannot be made, the refused name is not blamed.
    if (!Fd (::open (plain.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600)))
        return false;

    ::unlink (plain.getFullPathName().toRawUTF8());
    return true;
}

bool FailedStep::isRefusalOfTheSystem (int errorNumber) noexcept
{
    switch (errorNumber)
    {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOTCONN:
        case ECONNABORTED:
        case ESTALE:
        case EAGAIN:
            return true;
        default:
            return false;
    }
}

FailedStep FailedStep::of (Step step, const juce::File& file, int errorNumber)
{
    // folderStep stays false here: a sync of /out/a yields the folder /out unless the caller sets
    // it.
    FailedStep failure;
    failure.step = step;
    failure.path = file.getFullPathName();
    failure.errorNumber = errorNumber;
    return failure;
}
