#pragma once

#include <juce_core/juce_core.h>

namespace sonorell
{
/** One running program per user: an exclusive advisory lock (flock) on a file in the
    user's settings folder, held for the object's lifetime and released by the system when
    the process ends, however it ends.

    The lock lives beside the settings, so a program started with another XDG_CONFIG_HOME
    (a test) never collides with the user's running program. Each object opens the file
    itself, so two objects in one process exclude each other as two processes would.

    Thread: any; the object is not shared between threads. */
class SingleInstanceLock
{
public:
    /** Creates the file's folder when needed and tries to take the lock without waiting.
        When the file cannot be opened at all (no writable settings folder), the program
        runs without the lock: isHeldElsewhere() is false. */
    explicit SingleInstanceLock (const juce::File& lockFile);

    /** Releases the lock. */
    ~SingleInstanceLock();

    /** True when another holder has the lock: this start must not go on. */
    bool isHeldElsewhere() const noexcept { return heldElsewhere; }

    /** True when this object holds the lock. */
    bool isHeld() const noexcept { return fileDescriptor >= 0 && !heldElsewhere; }

    /** "<settings base>/quorix/Sonorell/Sonorell.lock", the program's own lock file. */
    static juce::File getDefaultLockFile();

private:
    int fileDescriptor = -1;
    bool heldElsewhere = false;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceLock)
};
} // namespace sonorell
