// Stopping the watch folder never ends its listing thread by force: one held in the kernel by
// a share that stopped answering is left to end on its own, told once, and the stop returns.

#include "core/Core.h"
#include "core/watch/InputFolderLock.h"
#include "core/watch/WatchFolder.h"

#include "core/support/WorkerFixtures.h"
#include "engine/support/TemporaryHome.h"
#include "support/MessageLoopWaits.h"
#include "support/TestFileSystemMount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>

#include <sys/syscall.h>

namespace watch_folder_stop_test
{
using namespace WorkerFixtures;

struct CollectingSink : public MessageSink
{
    void showMessage (const DialogMessage& message) override { messages.push_back (message); }
    std::vector<DialogMessage> messages;
};

/** A thread of this process waiting in a call that asks a file system (opening, listing,
    looking at a file); 0 when none is. Every other thread of the test waits in futex, poll
    or a sleep, and the file system's server is a process of its own. */
pid_t threadAskingAFileSystem()
{
    const int asking[] = {SYS_openat, SYS_newfstatat, SYS_getdents64, SYS_statx, SYS_fstat, SYS_lstat, SYS_stat, SYS_pread64};

    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto call = task.getChildFile ("syscall").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).trim();

        if (call.isNotEmpty() && call.containsOnly ("0123456789") && std::find (std::begin (asking), std::end (asking), call.getIntValue()) != std::end (asking))
            return (pid_t)task.getFileName().getIntValue();
    }

    return 0;
}

bool threadExists (pid_t tid)
{
    return juce::File ("/proc/self/task/" + juce::String ((int)tid)).isDirectory();
}
} // namespace watch_folder_stop_test

using namespace watch_folder_stop_test;

TEST (WatchFolderStop, AListingHeldByAShareThatStoppedAnsweringIsLeftToEndOnItsOwn)
{
    TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juceInit;
    TempFolder temp;
    ::chmod (temp.get().getFullPathName().toRawUTF8(), 0755);
    const auto served = temp.file ("served"), output = temp.file ("out");
    ASSERT_TRUE (served.createDirectory() && output.createDirectory());
    test_support::TestFileSystemMount share (served, temp.file ("share"));

    if (const auto why = share.mount(); why.isNotEmpty())
        GTEST_SKIP() << why;

    if (!juce::File ("/proc/self/task/" + juce::String ((int)::gettid()) + "/syscall").existsAsFile())
        GTEST_SKIP() << "the kernel shows no thread's system call here";

    // No lock file on the share (a folder at its name): its release would ask the stopped
    // share too, as any file there would.
    ASSERT_TRUE (served.getChildFile (InputFolderLock::lockFileName).createDirectory());

    IOProvider io;
    io.setWatchfolderInputDir (share.getMountPoint());
    io.setWatchfolderOutputDir (output);
    Core core{&io, nullptr};
    CollectingSink sink;
    core.initialise();
    core.setMessageSink (&sink);
    auto owned = std::make_unique<WatchFolder> (core);
    owned->setRescanIntervalMs (50);
    auto* watchFolder = owned.get();
    core.setWatchFolder (std::move (owned));
    core.setWatchfolderEnabled (true);
    ASSERT_TRUE (watchFolder->isWatching());
    ASSERT_TRUE (test_support::pumpUntil ([&]
                                          { return watchFolder->getNumListings() >= 2; },
                                          20000));

    // The share stops answering: the next listing waits on it in the kernel.
    ASSERT_EQ (::kill (share.getProcessId(), SIGSTOP), 0);
    const juce::ScopeGuard answersAgain{[&share]
                                        { ::kill (share.getProcessId(), SIGCONT); }};
    // A thread seen in such a call once may only be passing through it (a quick look at a
    // local file on a loaded machine): the held one is still in it 300 ms later.
    pid_t held = 0;
    auto seenSince = std::chrono::steady_clock::now();
    ASSERT_TRUE (test_support::pumpUntil ([&held, &seenSince]
                                          {
                                              const auto now = std::chrono::steady_clock::now();
                                              const auto asking = threadAskingAFileSystem();

                                              if (asking == 0 || asking != held)
                                              {
                                                  held = asking;
                                                  seenSince = now;
                                              }

                                              return held != 0 && now - seenSince >= std::chrono::milliseconds (300); },
                                          20000));

    const auto stopStarted = std::chrono::steady_clock::now();
    core.setWatchfolderEnabled (false);
    const auto stopMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - stopStarted).count();

    // The stop waits WatchFolder::stopWaitMs; 3 s more allow for a loaded machine.
    EXPECT_LT (stopMs, WatchFolder::stopWaitMs + 3000);
    EXPECT_GE (stopMs, WatchFolder::stopWaitMs) << "the thread was not held: " << juce::File ("/proc/self/task/" + juce::String ((int)held) + "/syscall").loadFileAsString();
    EXPECT_FALSE (watchFolder->isWatching());
    int told = 0;

    for (const auto& message : sink.messages)
        told += message.message.contains ("did not end within") && message.message.contains (share.getMountPoint().getFullPathName()) ? 1 : 0;

    EXPECT_EQ (told, 1);

    // Answering again, the share lets the thread end on its own.
    ::kill (share.getProcessId(), SIGCONT);
    EXPECT_TRUE (test_support::pumpUntil ([held]
                                          { return !threadExists (held); },
                                          20000));
    core.setMessageSink (nullptr);
}
