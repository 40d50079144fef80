#pragma once

#include "engine/chain/StreamInfo.h"
#include "engine/naming/PathBytes.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

/** Why the probe refused a file. The job core turns it into an ImportError
    (ImportError::fromProbe); it lives here because the engine does not see the core.

    Thread: a plain value. */
struct FileProbeError
{
    /** The codes the probe makes (the same numbers as ImportError's). */
    enum Code
    {
        none = 0,
        unsupportedAudioFormat = 3,
        unsupportedBitDepth = 5,
        unsupportedNumberOfChannels = 6
    };

    int code = none;

    /** The probed file; empty when the probe succeeded. */
    juce::File file;

    /** The text that stands in the refused file's name: the full path when no format takes
        the extension, else the bare file name, followed by " " and the bit depth and "Bit"
        (code 5: "take.wav 12Bit") or by " " and the channel count (code 6: "take.wav 10").
        Only a text: it names no file on disk. Empty when the probe succeeded. */
    juce::String fileText;

    /** Detail text: why a file the format takes was refused ("not a regular file", "the
        file holds no audio data", the system's reason a file could not be opened such as
        "Permission denied"); empty in every other error. */
    juce::String detail;

    /** The system's error number when the system, not the file, refused it (the file could
        not be opened: FailedStep::isRefusalOfTheSystem); else 0. */
    int systemError = 0;

    /** The refusal in words: "<file text>: <what the code means> (<detail>)", or for a
        refusal of the system "<file text> cannot be opened: <the system's reason>". */
    juce::String describe() const
    {
        if (systemError != 0)
            return fileText + " cannot be opened: " + detail;

        const auto what = code == unsupportedBitDepth           ? "unsupported bit depth"
                          : code == unsupportedNumberOfChannels ? "unsupported number of channels"
                                                                : "unsupported audio format";
        return fileText + ": " + what + (detail.isNotEmpty() ? " (" + detail + ")" : juce::String());
    }

    /** True when the probe refused the file (a code other than 0 or a file text). */
    bool failed() const noexcept { return code != none || fileText.isNotEmpty(); }

    /** The refusal of a path whose bytes are not UTF-8 (PathBytes::isUtf8): code 3, the
        escaped name as file text (PathBytes::escapedName: "caf\xE9.wav"), the detail "the file
        name is not UTF-8" and no file, since no juce::File is made of such a path. */
    static FileProbeError forNameNotUtf8 (const juce::String& path)
    {
        FileProbeError error;
        error.code = unsupportedAudioFormat;
        error.fileText = PathBytes::escapedName (path);
        error.detail = PathBytes::notUtf8Reason;
        return error;
    }

    /** The refusal of a path the rule for links does not follow (FolderResolver): code 3,
        the path as file text, the rule's words as detail ("<path> is a link in <folder>,
        which ... may write: not followed, ..."). */
    static FileProbeError forRefusedPath (const juce::File& path, const juce::String& why)
    {
        FileProbeError error;
        error.code = unsupportedAudioFormat;
        error.file = path;
        error.fileText = path.getFullPathName();
        error.detail = why;
        return error;
    }
};

/** The result of probeAudioFile: the refusal, or an open reader with the stream's
    description. Moved, never copied.

    Thread: belongs to one thread at a time. */
struct FileProbeResult
{
    FileProbeResult() = default;
    FileProbeResult (FileProbeResult&&) = default;
    FileProbeResult& operator= (FileProbeResult&&) = default;
    FileProbeResult (const FileProbeResult&) = delete;
    FileProbeResult& operator= (const FileProbeResult&) = delete;

    /** True when the probe refused the file; reader is then null and info default. */
    bool failed() const noexcept { return error.failed(); }

    FileProbeError error;

    /** The open reader; null whenever the probe failed. */
    std::unique_ptr<juce::AudioFormatReader> reader;

    /** The stream description (rate, length, bits, channel mask, format name, metadata,
        maxBlockSize 4096); default values whenever the probe failed. */
    StreamInfo info;
};
