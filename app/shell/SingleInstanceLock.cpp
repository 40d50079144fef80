#include "app/shell/SingleInstanceLock.h"

#include "core/settings/ApplicationSettings.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace sonorell
{
SingleInstanceLock::SingleInstanceLock (const juce::File& lockFile)
{
    lockFile.getParentDirectory().createDirectory();
    fileDescriptor = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    if (fileDescriptor < 0)
    {
        juce::Logger::writeToLog ("Sonorell: cannot open the lock file " + lockFile.getFullPathName() + "; running without the single-instance check.");
        return;
    }

    int result = 0;
    do
        result = ::flock (fileDescriptor, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);

    if (result != 0)
    {
        heldElsewhere = (errno == EWOULDBLOCK);
        ::close (fileDescriptor);
        fileDescriptor = -1;
    }
}

SingleInstanceLock::~SingleInstanceLock()
{
    if (fileDescriptor >= 0)
        ::close (fileDescriptor); // closing the last descriptor releases the lock
}

juce::File SingleInstanceLock::getDefaultLockFile()
{
    return ApplicationSettings::getSettingsBaseFolder().getChildFile ("quorix").getChildFile ("Sonorell").getChildFile ("Sonorell.lock");
}
} // namespace sonorell
