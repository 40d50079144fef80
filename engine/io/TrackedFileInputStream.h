#pragma once

#include "engine/fs/Fd.h"
#include "engine/fs/FileVersion.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

/** Reads a file as it was when it was opened, and notices when it changes meanwhile.

    Its version (FileVersion, from fstat of the open file) is taken once, at opening, and
    the stream is as long as the file was then: a file grown since reads no further. A read
    inside that length that comes up short (the file was cut, or cannot be read any more) is
    noted, so that whoever reads the audio tells a file that changed from one that ends:
    JUCE's WAV and AIFF readers fill such a read with zeros and report success, and an
    FFmpeg decoder takes it for the file's end. Noting it costs no system call.

    Only regular files open (a FIFO swapped in after a check would block its reader), and a
    symbolic link only to a file of its owner (InputFileOpen).
    Thread: one thread at a time, as any stream. */
class TrackedFileInputStream : public juce::InputStream
{
public:
    /** Opens the file for reading; check openedOk(). Thread: any; opens and stats it. */
    explicit TrackedFileInputStream (const juce::File& fileToOpen);

    /** Reads the file open as descriptorToOwn (which it closes), named file in what is told,
        as it is now: its version is taken from fstat here. Not open (EINVAL) when it is not
        a regular file. Thread: any. */
    TrackedFileInputStream (const juce::File& fileOpened, int descriptorToOwn);
    ~TrackedFileInputStream() override;

    /** The stream on the file, or null when it does not open as a regular file. */
    static std::unique_ptr<TrackedFileInputStream> open (const juce::File& file);

    /** The tracked stream a reader reads its file through: its own input, or the source of
        the checked view it reads (see ContainerLayout); null when it reads none (a reader
        over memory, a stream of another kind). */
    static TrackedFileInputStream* readBy (const juce::AudioFormatReader& reader);

    bool openedOk() const noexcept { return descriptor.isOpen(); }

    /** Why the file did not open: the error number of open or fstat (EACCES, ENOENT ...), or
        EINVAL for a file that is not a regular file; 0 when it opened. */
    int getOpenError() const noexcept { return openError; }

    /** Whether it did not open since the name is a link to a file of another user than the
        link's owner (InputFileOpen). */
    bool isLinkOfOtherUser() const noexcept { return linkOfOtherUser; }

    /** Why the rule for links refused it, for the user; empty when it did not. */
    const juce::String& getRefusal() const noexcept { return refusal; }

    /** The file as it was named when opened. */
    const juce::File& getFile() const noexcept { return file; }

    /** The file's version when it was opened; all zero when it did not open. */
    const FileVersion& getOpenedVersion() const noexcept { return opened; }

    /** Whether a read inside the opened length delivered fewer bytes than the file held
        then: the file was cut, or a read failed (see getReadError). */
    bool hasEndedEarly() const noexcept { return earlyEnd >= 0; }

    /** The byte where the first such read stopped; -1 when none did. */
    juce::int64 getEarlyEnd() const noexcept { return earlyEnd; }

    /** The error of the read that stopped early (an errno value); 0 when the file simply
        ended there, or no read stopped early. */
    int getReadError() const noexcept { return readError; }

    /** The version of the opened file now (fstat, one system call); nothing when unknown.
        It stays the opened file's even when another file was renamed onto its path since. */
    std::optional<FileVersion> getCurrentVersion() const;

    /** Another descriptor of the opened file (close-on-exec), which the caller closes: reads
        of it give what this stream reads, whatever lies at the name now. -1 with errno set
        when the stream is not open or the system refuses one more descriptor (EMFILE ...). */
    int duplicateDescriptor() const;

    /** The length the file had when it was opened. */
    juce::int64 getTotalLength() override { return opened.sizeBytes; }
    bool isExhausted() override { return position >= opened.sizeBytes; }
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }

    /** Any position from 0 on (as a file's; reads beyond the length deliver nothing).
        @returns false, leaving the position, for a negative one. */
    bool setPosition (juce::int64 newPosition) override;

private:
    const juce::File file;
    Fd descriptor;
    FileVersion opened;
    juce::int64 position = 0;
    juce::int64 earlyEnd = -1;
    int readError = 0;
    int openError = 0;
    bool linkOfOtherUser = false;
    juce::String refusal;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackedFileInputStream)
};
