// One program per user and settings folder, whatever becomes of the settings folder: real
// starts of a program that takes the lock as Sonorell does (tests/app/shell/support/
// LockProbe.cpp), each with an environment of its own, meet at the lock while the settings
// folder is deleted, read-only or cannot be made, with and without XDG_RUNTIME_DIR.

#include "app/shell/SingleInstanceLock.h"
#include "engine/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <map>
#include <optional>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace single_instance_lock_test
{
constexpr int lineTimeoutMs = 20000; // a start under the sanitizers, on a busy machine

using Environment = std::map<std::string, std::optional<std::string>>; // nullopt: unset

/** One start of the lock probe with the environment changed as given; it holds what it took
    until end(). */
class ProbeStart
{
public:
    explicit ProbeStart (const Environment& changes)
    {
        int input[2], output[2];

        if (::pipe2 (input, O_CLOEXEC) != 0 || ::pipe2 (output, O_CLOEXEC) != 0)
            return;

        // Built before the fork: the child only calls what is safe there.
        std::vector<std::string> entries;

        for (auto** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text (*entry);

            if (changes.count (text.substr (0, text.find ('='))) == 0)
                entries.push_back (text);
        }

        for (const auto& [name, value] : changes)
            if (value.has_value())
                entries.push_back (name + "=" + *value);

        std::vector<char*> envp;

        for (auto& entry : entries)
            envp.push_back (entry.data());

        envp.push_back (nullptr);
        char* argv[] = {const_cast<char*> (SONORELL_LOCK_PROBE), nullptr};

        pid = ::fork();

        if (pid == 0)
        {
            ::dup2 (input[0], STDIN_FILENO);
            ::dup2 (output[1], STDOUT_FILENO);
            ::execve (SONORELL_LOCK_PROBE, argv, envp.data());
            ::_exit (127);
        }

        ::close (input[0]);
        ::close (output[1]);
        toProbe = input[1];
        fromProbe = output[0];
    }

    ~ProbeStart() { end(); }

    /** Its one line ("held", "elsewhere", "unavailable: ..."); empty when none came in time. */
    std::string line()
    {
        std::string text;

        while (fromProbe >= 0 && text.find ('\n') == std::string::npos)
        {
            pollfd ready{fromProbe, POLLIN, 0};

            if (::poll (&ready, 1, lineTimeoutMs) <= 0)
                break;

            char buffer[256];
            const auto numRead = ::read (fromProbe, buffer, sizeof (buffer));

            if (numRead <= 0)
                break;

            text.append (buffer, (size_t)numRead);
        }

        return text.substr (0, text.find ('\n'));
    }

    /** Ends its input, so that it ends and its lock is released; waits for it. */
    void end()
    {
        if (toProbe >= 0)
            ::close (toProbe);

        if (fromProbe >= 0)
            ::close (fromProbe);

        if (pid > 0)
            ::waitpid (pid, nullptr, 0);

        toProbe = fromProbe = -1;
        pid = -1;
    }

private:
    pid_t pid = -1;
    int toProbe = -1;
    int fromProbe = -1;
};

enum class SettingsFolder
{
    asUsual,
    deletedWhileTheFirstRuns,
    readOnly,
    cannotBeMade // below a plain file: not writable even by the superuser
};

enum class RuntimeFolder
{
    none,
    privateOne,
    reachableByOthers // mode 0755: not used for the lock file
};

struct StartsCase
{
    const char* what;
    SettingsFolder settings;
    RuntimeFolder first;
    RuntimeFolder second;
};

class SingleInstanceLockStarts : public ::testing::TestWithParam<StartsCase>
{
protected:
    SingleInstanceLockStarts()
    {
        home.scratch().createDirectory();
        privateRuntime.createDirectory();
        ::chmod (privateRuntime.getFullPathName().toRawUTF8(), 0700);
        openRuntime.createDirectory();
        ::chmod (openRuntime.getFullPathName().toRawUTF8(), 0755);
    }

    ~SingleInstanceLockStarts() override
    {
        ::chmod (home.config().getFullPathName().toRawUTF8(), 0755);
        ::chmod (home.config().getChildFile ("quorix").getFullPathName().toRawUTF8(), 0755);
        ::chmod (home.config().getChildFile ("quorix/Sonorell").getFullPathName().toRawUTF8(), 0755);
    }

    Environment environmentFor (RuntimeFolder runtime, const juce::File& configHome) const
    {
        Environment environment{{"HOME", home.home().getFullPathName().toStdString()},
                                {"XDG_CONFIG_HOME", configHome.getFullPathName().toStdString()},
                                {"XDG_RUNTIME_DIR", std::nullopt}};

        if (runtime == RuntimeFolder::privateOne)
            environment["XDG_RUNTIME_DIR"] = privateRuntime.getFullPathName().toStdString();
        else if (runtime == RuntimeFolder::reachableByOthers)
            environment["XDG_RUNTIME_DIR"] = openRuntime.getFullPathName().toStdString();

        return environment;
    }

    TemporaryHome home;
    juce::File privateRuntime = home.scratch().getChildFile ("run-private");
    juce::File openRuntime = home.scratch().getChildFile ("run-open");
};

TEST_P (SingleInstanceLockStarts, ASecondStartFindsTheFirstAndAStartAfterItTakesTheLock)
{
    const auto& c = GetParam();
    auto configHome = home.config();
    const auto settingsFolder = configHome.getChildFile ("quorix/Sonorell");

    if (c.settings == SettingsFolder::readOnly)
    {
        ASSERT_TRUE (settingsFolder.createDirectory());

        for (const auto& folder : {settingsFolder, settingsFolder.getParentDirectory(), configHome})
            ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0555), 0);
    }
    else if (c.settings == SettingsFolder::cannotBeMade)
    {
        const auto blocker = home.scratch().getChildFile ("blocker");
        ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));
        configHome = blocker.getChildFile ("config");
    }

    ProbeStart first (environmentFor (c.first, configHome));
    ASSERT_EQ (first.line(), "held");

    if (c.settings == SettingsFolder::deletedWhileTheFirstRuns)
    {
        ASSERT_TRUE (configHome.deleteRecursively());
    }

    {
        ProbeStart second (environmentFor (c.second, configHome));
        EXPECT_EQ (second.line(), "elsewhere");
    }

    first.end();
    ProbeStart afterwards (environmentFor (c.second, configHome));
    EXPECT_EQ (afterwards.line(), "held");
}

INSTANTIATE_TEST_SUITE_P (
    Cases, SingleInstanceLockStarts,
    ::testing::Values (
        StartsCase{"runtimeFolder", SettingsFolder::asUsual, RuntimeFolder::privateOne, RuntimeFolder::privateOne},
        StartsCase{"runtimeFolderSettingsDeleted", SettingsFolder::deletedWhileTheFirstRuns, RuntimeFolder::privateOne, RuntimeFolder::privateOne},
        StartsCase{"runtimeFolderSettingsReadOnly", SettingsFolder::readOnly, RuntimeFolder::privateOne, RuntimeFolder::privateOne},
        StartsCase{"runtimeFolderSettingsCannotBeMade", SettingsFolder::cannotBeMade, RuntimeFolder::privateOne, RuntimeFolder::privateOne},
        StartsCase{"noRuntimeFolder", SettingsFolder::asUsual, RuntimeFolder::none, RuntimeFolder::none},
        StartsCase{"noRuntimeFolderSettingsDeleted", SettingsFolder::deletedWhileTheFirstRuns, RuntimeFolder::none, RuntimeFolder::none},
        StartsCase{"noRuntimeFolderSettingsReadOnly", SettingsFolder::readOnly, RuntimeFolder::none, RuntimeFolder::none},
        StartsCase{"noRuntimeFolderSettingsCannotBeMade", SettingsFolder::cannotBeMade, RuntimeFolder::none, RuntimeFolder::none},
        StartsCase{"runtimeFolderOthersCanReach", SettingsFolder::asUsual, RuntimeFolder::reachableByOthers, RuntimeFolder::reachableByOthers},
        StartsCase{"firstWithRuntimeFolderSecondWithout", SettingsFolder::deletedWhileTheFirstRuns, RuntimeFolder::privateOne, RuntimeFolder::none},
        StartsCase{"firstWithoutRuntimeFolderSecondWith", SettingsFolder::deletedWhileTheFirstRuns, RuntimeFolder::none, RuntimeFolder::privateOne}),
    [] (const ::testing::TestParamInfo<StartsCase>& param)
    { return std::string (param.param.what); });

//==============================================================================
/** Sets or unsets XDG_RUNTIME_DIR for this process while it lives. */
class RuntimeFolderSetting
{
public:
    explicit RuntimeFolderSetting (const std::optional<juce::File>& folder)
    {
        if (const auto* value = std::getenv ("XDG_RUNTIME_DIR"))
            old = std::string (value);

        if (folder.has_value())
            ::setenv ("XDG_RUNTIME_DIR", folder->getFullPathName().toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_RUNTIME_DIR");
    }

    ~RuntimeFolderSetting()
    {
        if (old.has_value())
            ::setenv ("XDG_RUNTIME_DIR", old->c_str(), 1);
        else
            ::unsetenv ("XDG_RUNTIME_DIR");
    }

private:
    std::optional<std::string> old;
};

TEST (SingleInstanceLock, TwoHoldersInOneProcessExcludeEachOtherPerSettingsFolder)
{
    TemporaryHome home;
    const auto settingsFolder = sonorell::SingleInstanceLock::getDefaultSettingsFolder();
    EXPECT_EQ (settingsFolder, home.config().getChildFile ("quorix/Sonorell"));
    const auto runtime = home.scratch().getChildFile ("run");
    ASSERT_TRUE (runtime.createDirectory());
    ASSERT_EQ (::chmod (runtime.getFullPathName().toRawUTF8(), 0700), 0);

    for (const auto& folder : {std::optional<juce::File> (runtime), std::optional<juce::File>()})
    {
        SCOPED_TRACE (folder.has_value() ? "with a runtime folder" : "without");
        const RuntimeFolderSetting setting (folder);

        {
            const sonorell::SingleInstanceLock first (settingsFolder);
            EXPECT_TRUE (first.isHeld()) << first.getProblem();

            const sonorell::SingleInstanceLock second (settingsFolder);
            EXPECT_FALSE (second.isHeld());
            EXPECT_TRUE (second.isHeldElsewhere());

            // Another settings folder (a test's own XDG_CONFIG_HOME) never collides.
            const sonorell::SingleInstanceLock elsewhere (home.scratch().getChildFile ("other"));
            EXPECT_TRUE (elsewhere.isHeld()) << elsewhere.getProblem();
        }

        const sonorell::SingleInstanceLock afterwards (settingsFolder);
        EXPECT_TRUE (afterwards.isHeld()) << afterwards.getProblem();
    }
}

// A socket name that someone else holds without answering (as another user's program
// would): without a runtime folder the lock can be neither taken nor found held, and the
// reason says so; with one, the lock file is the lock.
TEST (SingleInstanceLock, ALockThatCannotBeTakenSaysWhy)
{
    TemporaryHome home;
    const auto settingsFolder = sonorell::SingleInstanceLock::getDefaultSettingsFolder();
    const auto name = sonorell::SingleInstanceLock::getSocketName (settingsFolder);
    ASSERT_TRUE (home.scratch().createDirectory());

    const int squatter = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE (squatter, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy (address.sun_path + 1, name.data(), name.size());
    ASSERT_EQ (::bind (squatter, (const sockaddr*)&address, (socklen_t)(offsetof (sockaddr_un, sun_path) + 1 + name.size())), 0)
        << std::strerror (errno);

    {
        const RuntimeFolderSetting setting (std::nullopt);
        const sonorell::SingleInstanceLock lock (settingsFolder);
        EXPECT_FALSE (lock.isHeld());
        EXPECT_FALSE (lock.isHeldElsewhere());
        EXPECT_TRUE (lock.getProblem().contains ("@" + juce::String (name))) << lock.getProblem();
        EXPECT_TRUE (lock.getProblem().contains ("Connection refused")) << lock.getProblem();
    }

    {
        const auto notAFolder = home.scratch().getChildFile ("run");
        ASSERT_TRUE (notAFolder.replaceWithText ("a file"));
        const RuntimeFolderSetting setting (notAFolder);
        const sonorell::SingleInstanceLock lock (settingsFolder);
        EXPECT_FALSE (lock.isHeld());
        EXPECT_TRUE (lock.getProblem().contains ("XDG_RUNTIME_DIR")) << lock.getProblem();
    }

    {
        const auto runtime = home.scratch().getChildFile ("private");
        ASSERT_TRUE (runtime.createDirectory());
        ASSERT_EQ (::chmod (runtime.getFullPathName().toRawUTF8(), 0700), 0);
        const RuntimeFolderSetting setting (runtime);
        const sonorell::SingleInstanceLock lock (settingsFolder);
        EXPECT_TRUE (lock.isHeld()) << lock.getProblem();
        EXPECT_TRUE (lock.getProblem().isEmpty());
    }

    ::close (squatter);
}
} // namespace single_instance_lock_test
