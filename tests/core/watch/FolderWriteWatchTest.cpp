#include "core/watch/FolderWriteWatch.h"

#include "core/support/WorkerFixtures.h"

#include <functional>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The input folder's inotify events tell writers of any owner: a file written since its last
// close for writing has one open while a description opened since is. A time set through the
// file's name (no description open) is no writer. What the events did not see is "cannot
// tell", never "no writer". The writers here are this process's own descriptors: the events do
// not tell owners apart.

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

/** Sets the file's modification time through its name, as `touch -c -m` does: no description
    of it is opened, and the kernel tells an IN_MODIFY all the same. */
bool touchModificationTime (const juce::File& file)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    return ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0) == 0;
}

/** Made whole under a hidden name in the folder and renamed, as writers are asked to. */
void madeHereAndRenamed (const juce::File& file)
{
    const auto hidden = file.getSiblingFile ("." + file.getFileName() + ".part");
    ASSERT_TRUE (hidden.replaceWithText ("whole"));
    ASSERT_TRUE (hidden.moveFileTo (file));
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
        // A time set through the name is no writer where every open of the file was seen.
        {"made here, its time set through its name", false, [] (const juce::File& file, auto&)
         {
             madeHereAndRenamed (file);
             ASSERT_TRUE (touchModificationTime (file)); },
         Writer::none},
        {"made here, its time set through its name while read", false, [] (const juce::File& file, auto&)
         {
             madeHereAndRenamed (file);
             Descriptor reader (openFor (file, O_RDONLY));
             ASSERT_TRUE (touchModificationTime (file)); },
         Writer::none},
        {"made here, its time set while read, the reader still open", false, [] (const juce::File& file, auto& open)
         {
             madeHereAndRenamed (file);
             open.push_back (std::make_unique<Descriptor> (openFor (file, O_RDONLY)));
             ASSERT_TRUE (touchModificationTime (file)); },
         Writer::open},
        {"moved in from another folder, its time set through its name", false, [] (const juce::File& file, auto&)
         {
             const auto elsewhere = file.getSiblingFile ("elsewhere");
             ASSERT_TRUE (elsewhere.createDirectory());
             ASSERT_TRUE (elsewhere.getChildFile ("take.wav").replaceWithText ("whole"));
             ASSERT_TRUE (elsewhere.getChildFile ("take.wav").moveFileTo (file));
             ASSERT_TRUE (touchModificationTime (file)); },
         Writer::cannotTell},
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

// Events lost to a full queue (a reader the machine stalled) leave nothing known: a file
// closed before the overflow cannot be told, while one written after it is told again.
TEST (FolderWriteWatch, AfterLostEventsAFileCannotBeToldUntilItIsWrittenAgain)
{
    TempFolder temp;
    FolderWriteWatch watch (temp.get(), FolderWriteWatch::Reading::whenAsked);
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
    EXPECT_EQ (watch.getNumOverflows(), 1);

    Descriptor again (openFor (closed, O_WRONLY | O_APPEND));
    ASSERT_TRUE (writeBytes (again.fd, "more"));
    EXPECT_EQ (watch.writerOf ("closed.wav"), Writer::open);
    again.close();
    EXPECT_EQ (watch.writerOf ("closed.wav"), Writer::none);
}
