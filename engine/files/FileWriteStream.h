#pragma once

#include <juce_core/juce_core.h>

/** A buffered output stream onto a file, written with POSIX calls.

    juce::FileOutputStream drops the cause of a failed write: a write that the file system
    cuts short (as a full disk does with the bytes that still fit) fails without an error
    number, and the stream's status stays ok. This stream writes on after a short write, so
    that a full disk answers with ENOSPC, and keeps the first error as its status in the
    system's words ("No space left on device", "Read-only file system").

    The file is opened write-only and created when missing: with Mode::truncate an existing
    file is emptied, with Mode::createNew an existing name fails the opening (EEXIST).
    Thread: one thread at a time, as any stream. */
class FileWriteStream : public juce::OutputStream
{
public:
    enum class Mode
    {
        truncate,
        createNew
    };

    FileWriteStream (const juce::File& file, Mode mode, size_t bufferBytes = 32768);

    /** Writes what is buffered and closes the file (errors are kept, not reported). */
    ~FileWriteStream() override;

    bool openedOk() const noexcept { return descriptor >= 0; }

    /** Ok, or the system's text for the first error of the opening, a write, a seek or
        sync(). */
    juce::Result getStatus() const { return status; }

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
    void noteError (int errorNumber);

    int descriptor = -1;
    juce::Result status = juce::Result::ok();
    juce::HeapBlock<char> buffer;
    size_t bufferSize = 0;
    size_t bytesInBuffer = 0;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileWriteStream)
};
