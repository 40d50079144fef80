#include "app/shell/SingleInstanceLock.h"

#include "core/settings/ApplicationSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace sonorell
{
namespace
{
    juce::String errorText (int errorNumber)
    {
        char buffer[256] = {};
        return ::strerror_r (errorNumber, buffer, sizeof (buffer));
    }

    // FNV-1a over the path's bytes: short, and the same in every start.
    juce::String keyOf (const juce::File& settingsFolder)
    {
        juce::uint64 hash = 14695981039346656037ull;

        for (const auto* byte = settingsFolder.getFullPathName().toRawUTF8(); *byte != 0; ++byte)
            hash = (hash ^ (juce::uint8)*byte) * 1099511628211ull;

        return juce::String::toHexString ((juce::int64)hash).paddedLeft ('0', 16);
    }

    // XDG_RUNTIME_DIR when it names a folder of this user that no one else can reach; else
    // why not (empty when it is not set).
    juce::File privateRuntimeFolder (juce::String& whyNot)
    {
        const auto* value = std::getenv ("XDG_RUNTIME_DIR");

        if (value == nullptr || *value == 0)
            return {};

        struct stat info;

        if (value[0] != '/' || ::stat (value, &info) != 0)
            whyNot = "XDG_RUNTIME_DIR (" + juce::String (value) + ") is not a folder";
        else if (!S_ISDIR (info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
            whyNot = "XDG_RUNTIME_DIR (" + juce::String (value) + ") is not a folder only this user can reach";
        else
            return juce::File (value);

        return {};
    }
} // namespace

SingleInstanceLock::SingleInstanceLock (const juce::File& settingsFolder)
{
    const auto key = keyOf (settingsFolder);
    const auto socketClaim = takeSocket (getSocketName (settingsFolder));

    juce::String runtimeProblem;
    const auto runtimeFolder = privateRuntimeFolder (runtimeProblem);
    auto fileClaim = Claim::failed;

    if (runtimeFolder != juce::File() && socketClaim != Claim::heldBySameUser)
        fileClaim = takeFile (runtimeFolder.getChildFile ("sonorell-" + key + ".lock"));

    heldElsewhere = socketClaim == Claim::heldBySameUser || fileClaim == Claim::heldBySameUser;

    // Either lock taken is seen by every later start: those with a runtime folder look at
    // both, those without at the socket.
    held = !heldElsewhere && (socketClaim == Claim::taken || fileClaim == Claim::taken);

    if (!held)
        release();

    if (held || heldElsewhere)
        problem.clear();
    else if (runtimeProblem.isNotEmpty())
        problem = problem.isEmpty() ? runtimeProblem : runtimeProblem + "; " + problem;
}

SingleInstanceLock::~SingleInstanceLock()
{
    release();
}

void SingleInstanceLock::release()
{
    // Closing the last descriptor releases the lock and frees the socket's name.
    if (fileDescriptor >= 0)
        ::close (fileDescriptor);

    if (socketDescriptor >= 0)
        ::close (socketDescriptor);

    fileDescriptor = socketDescriptor = -1;
}

SingleInstanceLock::Claim SingleInstanceLock::takeFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    fileDescriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (fileDescriptor < 0)
    {
        problem = "the lock file " + path + " cannot be opened: " + errorText (errno);
        return Claim::failed;
    }

    int result = 0;

    do
        result = ::flock (fileDescriptor, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);

    if (result == 0)
        return Claim::taken;

    const auto error = errno;
    ::close (fileDescriptor);
    fileDescriptor = -1;

    if (error == EWOULDBLOCK)
        return Claim::heldBySameUser; // the folder is this user's alone

    problem = "the lock file " + path + " cannot be locked: " + errorText (error);
    return Claim::failed;
}

SingleInstanceLock::Claim SingleInstanceLock::takeSocket (const std::string& name)
{
    // An abstract name: a leading zero byte, nothing on disk, gone with its last descriptor.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto length = std::min (name.size(), sizeof (address.sun_path) - 1);
    std::memcpy (address.sun_path + 1, name.data(), length);
    const auto addressLength = (socklen_t)(offsetof (sockaddr_un, sun_path) + 1 + length);
    const auto shownName = "@" + juce::String (name);

    socketDescriptor = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (socketDescriptor < 0)
    {
        problem = "no socket for the lock " + shownName + ": " + errorText (errno);
        return Claim::failed;
    }

    if (::bind (socketDescriptor, (const sockaddr*)&address, addressLength) == 0)
    {
        // Listening, so that a later start can connect and ask who holds the name.
        if (::listen (socketDescriptor, SOMAXCONN) == 0)
            return Claim::taken;

        problem = "the lock " + shownName + " cannot listen: " + errorText (errno);
        return Claim::failed;
    }

    const auto bindError = errno;
    ::close (socketDescriptor);
    socketDescriptor = -1;

    if (bindError != EADDRINUSE)
    {
        problem = "the lock " + shownName + " cannot be bound: " + errorText (bindError);
        return Claim::failed;
    }

    // Someone holds the name: it counts as this program only when it is this user's.
    const int probe = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);

    if (probe < 0)
    {
        problem = "no socket to ask the holder of the lock " + shownName + ": " + errorText (errno);
        return Claim::failed;
    }

    auto claim = Claim::failed;
    ucred holder{};
    socklen_t holderLength = sizeof (holder);

    if (::connect (probe, (const sockaddr*)&address, addressLength) != 0)
        problem = "the holder of the lock " + shownName + " cannot be asked who it is: " + errorText (errno);
    else if (::getsockopt (probe, SOL_SOCKET, SO_PEERCRED, &holder, &holderLength) != 0)
        problem = "the holder of the lock " + shownName + " does not say who it is: " + errorText (errno);
    else if (holder.uid != ::geteuid())
        problem = "the lock " + shownName + " is held by another user (uid " + juce::String ((int)holder.uid) + ", process " + juce::String ((int)holder.pid) + ")";
    else
        claim = Claim::heldBySameUser;

    ::close (probe);
    return claim;
}

std::string SingleInstanceLock::getSocketName (const juce::File& settingsFolder)
{
    return "sonorell-" + std::to_string (::geteuid()) + "-" + keyOf (settingsFolder).toStdString();
}

juce::File SingleInstanceLock::getDefaultSettingsFolder()
{
    return ApplicationSettings::getSettingsBaseFolder().getChildFile ("quorix").getChildFile ("Sonorell");
}
} // namespace sonorell
