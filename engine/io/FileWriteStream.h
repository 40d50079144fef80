#pragma once

#include "engine/fs/Fd.h"

#include <juce_core/juce_core.h>

/** A buffered output stream onto a file, written with POSIX calls.

    juce::FileOutputStream drops the cause of a failed write: a write that the file system
    cuts short (as a full disk does with the bytes that still fit) fails without an error
    number, and the stream's status stays ok. This stream writes on after a short write, so
    that a full disk answers with ENOSPC, and keeps the first error as its status in the
    system's words ("No space left on device", "Read-only file system").

    The file is made new (NewFile): with Mode::createNew a name that anything has already,
    a link or a FIFO included, fails the opening with EEXIST and is left as it is. With
    Mode::reuseOwn the name is one this program made for itself earlier (a pass file written
    again at the next pass): a regular file of this user with no other link is opened without
    following a link or waiting on a FIFO and emptied through its descriptor; anything else
    there fails the opening (EEXIST), and a missing name is made new.
    Thread: one thread at a time, as any stream. */
class FileWriteStream : public juce::OutputStream
{
public:
    enum class Mode
    {
        createNew,
        reuseOwn
    };

    FileWriteStream (const juce::File& file, Mode mode, size_t bufferBytes = 32768);

    /** A stream onto a file this program holds open already (a pass file written again at
        the next pass): takes the descriptor over, empties the file through it and writes from
        its start. No name is opened. A descriptor below 0 gives a stream that failed with
        the error number errno holds. */
    FileWriteStream (int descriptorToEmpty, size_t bufferBytes);

    /** Writes what is buffered and closes the file (errors are kept, not reported). */
    ~FileWriteStream() override;

    bool openedOk() const noexcept { return descriptor.isOpen(); }

    /** The error number of the first error (EEXIST: the name was taken); 0 while none. */
    int getErrorNumber() const noexcept { return errorNumber; }

    /** Ok, or the system's text for the first error of the opening, a write, a seek or
        sync(). */
    juce::Result getStatus() const { return status; }

    /** Another descriptor of the open file (close-on-exec), for the caller to hold and
        close; -1 with errno set when none could be had. */
    int duplicateDescriptor() const noexcept;

    /** Writes the buffered bytes and has the system put the file's data on the disk
        (fsync). @returns the status afterwards. */
    juce::Result sync();

    void flush() override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;
    bool write (const void* data, size_t numBytes) override;

private:
    bool writeBuffer();
    bool writeAll (const char* data, size_t numBytes);
    void noteError (int errorNumberToKeep);
    static Fd openOwn (const char* path);

    Fd descriptor;
    juce::Result status = juce::Result::ok();
    int errorNumber = 0;
    juce::HeapBlock<char> buffer;
    size_t bufferSize = 0;
    size_t bytesInBuffer = 0;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileWriteStream)
};
