#include "core/watch/FolderWriteWatch.h"

#include "core/support/WorkerFixtures.h"

#include <functional>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

// The input folder's inotify events tell writers of any owner: a file written since its last
// close for writing has one open. What the events did not see is "cannot tell", never "no
// writer". The writers here are this process's own descriptors: the events do not tell
// owners apart.

namespace folder_write_watch_test
{
using namespace WorkerFixtures;
using Writer = FolderWriteWatch::Writer;

/** An open descriptor, closed at the end of its case. */
struct Descriptor
{
    explicit Descriptor (int fdToOwn)
        : fd (fdToOwn)
    {
    }

    ~Descriptor() { close(); }

    void close()
    {
        if (fd >= 0)
            ::close (fd);

        fd = -1;
    }

    int fd;
};

int openFor (const juce::File& file, int flags)
{
    return ::open (file.getFullPathName().toRawUTF8(), flags | O_CLOEXEC, 0644);
}

bool writeBytes (int fd, const char* text)
{
    return ::write (fd, text, std::strlen (text)) == (ssize_t)std::strlen (text);
}

struct EventCase
{
    const char* name;
    bool presentBeforeTheWatch;
    std::function<void (const juce::File& file, std::vector<std::unique_ptr<Descriptor>>& open)> act;
    Writer expected;
};
} // namespace folder_write_watch_test

using namespace folder_write_watch_test;

TEST (FolderWriteWatch, TellsAWriterFromTheEventsAndCannotTellWhatItDidNotSee)
{
    const auto writeAndKeep = [] (const juce::File& file, std::vector<std::unique_ptr<Descriptor>>& open)
    {
        open.push_back (std::make_unique<Descriptor> (openFor (file, O_WRONLY | O_CREAT | O_APPEND)));
        ASSERT_TRUE (writeBytes (open.back()->fd, "bytes"));
    };

    const EventCase cases[] = {
        {"present before, untouched", true, [] (const juce::File&, auto&) {}, Writer::cannotTell},
        {"present before, only read", true, [] (const juce::File& file, auto&)
         { Descriptor reader (openFor (file, O_RDONLY)); char byte; ASSERT_EQ (::read (reader.fd, &byte, 1), 1); },
         Writer::cannotTell},
        {"present before, written, kept open", true, writeAndKeep, Writer::open},
        {"present before, written and closed", true, [&] (const juce::File& file, auto& open)
         { writeAndKeep (file, open); open.back()->close(); },
         Writer::none},
        {"created empty, kept open", false, [] (const juce::File& file, auto& open)
         { open.push_back (std::make_unique<Descriptor> (openFor (file, O_WRONLY | O_CREAT))); },
         Writer::open},
        {"created, written, kept open", false, writeAndKeep, Writer::open},
        {"created, written, closed", false, [&] (const juce::File& file, auto& open)
         { writeAndKeep (file, open); open.back()->close(); },
         Writer::none},
        {"closed, opened again and written", false, [&] (const juce::File& file, auto& open)
         { writeAndKeep (file, open); open.back()->close(); writeAndKeep (file, open); },
         Writer::open},
        {"written elsewhere and moved in", false, [] (const juce::File& file, auto&)
         {
             const auto hidden = file.getSiblingFile ("." + file.getFileName() + ".part");
             ASSERT_TRUE (hidden.replaceWithText ("whole"));
             ASSERT_TRUE (hidden.moveFileTo (file)); },
         Writer::none},
        {"moved in empty, then written", false, [] (const juce::File& file, auto& open)
         {
             const auto hidden = file.getSiblingFile ("." + file.getFileName() + ".part");
             open.push_back (std::make_unique<Descriptor> (openFor (hidden, O_WRONLY | O_CREAT)));
             ASSERT_TRUE (hidden.moveFileTo (file)); },
         Writer::open},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        const auto file = temp.file ("take.wav");

        if (c.presentBeforeTheWatch)
        {
            ASSERT_TRUE (file.replaceWithText ("made before"));
        }

        FolderWriteWatch watch (temp.get());
        ASSERT_TRUE (watch.isWatching());
        std::vector<std::unique_ptr<Descriptor>> open;
        c.act (file, open);
        EXPECT_EQ (watch.writerOf (file.getFileName()), c.expected);
    }
}

// Events lost to a full queue leave nothing known: a file closed before the overflow cannot
// be told, while one written after it is told again.
TEST (FolderWriteWatch, AfterLostEventsAFileCannotBeToldUntilItIsWrittenAgain)
{
    TempFolder temp;
    FolderWriteWatch watch (temp.get());
    const auto closed = temp.file ("closed.wav");
    ASSERT_TRUE (closed.replaceWithText ("whole"));
    ASSERT_EQ (watch.writerOf ("closed.wav"), Writer::none);

    // More events than the kernel queues (fs.inotify.max_queued_events, 16384 by default).
    // Two files written in turn: the kernel merges an event only with an identical one
    // before it.
    const auto queued = juce::File ("/proc/sys/fs/inotify/max_queued_events").loadFileAsString().trim().getIntValue();
    const int maxQueued = queued > 0 ? queued : 16384;

    if (maxQueued > 1000000)
        GTEST_SKIP() << "the kernel queues " << maxQueued << " events: too many to overflow here";

    Descriptor noisyA (openFor (temp.file ("noisy-a.wav"), O_WRONLY | O_CREAT));
    Descriptor noisyB (openFor (temp.file ("noisy-b.wav"), O_WRONLY | O_CREAT));

    for (int i = 0; i <= maxQueued / 2 + 1; ++i)
    {
        ASSERT_TRUE (writeBytes (noisyA.fd, "x"));
        ASSERT_TRUE (writeBytes (noisyB.fd, "x"));
    }

    EXPECT_EQ (watch.writerOf ("closed.wav"), Writer::cannotTell);

    Descriptor again (openFor (closed, O_WRONLY | O_APPEND));
    ASSERT_TRUE (writeBytes (again.fd, "more"));
    EXPECT_EQ (watch.writerOf ("closed.wav"), Writer::open);
    again.close();
    EXPECT_EQ (watch.writerOf ("closed.wav"), Writer::none);
}
