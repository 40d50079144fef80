#include "engine/fs/NewFile.h"

#include <cerrno>

#include <fcntl.h>

namespace NewFile
{
int create (int folderDescriptor, const char* name, mode_t mode)
{
    int fd;

    do
        fd = ::openat (folderDescriptor, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);

    return fd;
}

Created createUnderFreeName (const juce::File& folder, const std::function<juce::String()>& nextName, mode_t mode, int folderDescriptor)
{
    static_assert (AT_FDCWD == -100, "the default argument spells AT_FDCWD");

    // Names carry a counter (and the process), so that only names someone planted on purpose
    // are ever taken; a folder full of them is no reason to loop for ever.
    constexpr int maxTakenInARow = 1000;
    Created made;
    made.errorNumber = EEXIST;

    for (int attempt = 0; attempt < maxTakenInARow; ++attempt)
    {
        const auto name = nextName();
        const auto file = folder.getChildFile (name);
        const auto fd = folderDescriptor == AT_FDCWD ? create (AT_FDCWD, file.getFullPathName().toRawUTF8(), mode)
                                                     : create (folderDescriptor, name.toRawUTF8(), mode);

        if (fd >= 0)
            return {file, fd, 0};

        if (errno != EEXIST)
        {
            made.errorNumber = errno;
            return made;
        }
    }

    return made;
}
} // namespace NewFile
