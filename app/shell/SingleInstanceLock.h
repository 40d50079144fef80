#pragma once

#include <juce_core/juce_core.h>

namespace sonorell
{
/** One running program per user and settings folder, by locks that a settings folder made
    read-only or deleted cannot defeat, both released by the system when the process ends,
    however it ends:

    - where XDG_RUNTIME_DIR names a folder only this user can reach (its own, mode 0700),
      an exclusive advisory lock (flock) on "<runtime folder>/sonorell-<key>.lock";
    - an abstract Unix socket "sonorell-<uid>-<key>", bound and listened on. A start that
      finds the name bound connects and asks the holder's user (SO_PEERCRED): the same user
      means the program runs. It is the lock where XDG_RUNTIME_DIR is not set, and is taken
      beside the file where it is, so that a start with and one without see each other.

    <key> is a hash of the settings folder's path, so that a program started with another
    XDG_CONFIG_HOME (a test) never collides with the user's running program. Each object
    takes the locks itself, so two objects in one process exclude each other as two
    processes would. No descriptor is passed on to programs this one starts.

    Thread: any; the object is not shared between threads. */
class SingleInstanceLock
{
public:
    /** Tries to take the lock for the settings folder without waiting. */
    explicit SingleInstanceLock (const juce::File& settingsFolder);

    /** Releases the lock. */
    ~SingleInstanceLock();

    /** True when a program of this user holds the lock: this start must not go on. */
    bool isHeldElsewhere() const noexcept { return heldElsewhere; }

    /** True when this object holds the lock. */
    bool isHeld() const noexcept { return held; }

    /** Why the lock could be neither taken nor found held by this user (a runtime folder
        whose lock file cannot be made, a socket name that another user holds); empty
        otherwise. A program without the lock runs, but must not start the watch folder. */
    const juce::String& getProblem() const noexcept { return problem; }

    /** "<settings base>/quorix/Sonorell", the program's own settings folder. */
    static juce::File getDefaultSettingsFolder();

    /** The abstract socket's name for the settings folder, without its leading zero byte. */
    static std::string getSocketName (const juce::File& settingsFolder);

private:
    enum class Claim
    {
        taken,
        heldBySameUser,
        failed
    };

    Claim takeFile (const juce::File& file);
    Claim takeSocket (const std::string& name);
    void release();

    int fileDescriptor = -1;
    int socketDescriptor = -1;
    bool held = false;
    bool heldElsewhere = false;
    juce::String problem;

    JUCE_DECLARE_NON_COPYABLE (SingleInstanceLock)
};
} // namespace sonorell
