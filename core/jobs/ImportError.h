#pragma once

#include <juce_core/juce_core.h>

struct FileProbeError;

/** A polymorphic error: a code and its text. */
class ErrorObject
{
public:
    virtual ~ErrorObject() = default;

    /** The error code; 0 means no error. */
    virtual int getCode() const = 0;

    /** The text that belongs to the code. */
    virtual juce::String getDescription() const = 0;
};

/** Why a file did not become a job (or code 0: it did). Made by the import and, through
    fromProbe, from the probe's refusals; collected by the import task and the watch folder.

    The refused file is kept twice: as a juce::File when one exists (getFile) and as the
    text that names it in the error list (getFileText). The probe's texts such as
    "take.wav 12Bit" are texts only; no juce::File is built from them.

    Thread: a plain value; copy freely. */
class ImportError : public ErrorObject
{
public:
    /** The error codes. */
    enum Code
    {
        noError = 0,
        importFailed = 1,
        unsupportedFileType = 2,
        unsupportedAudioFormat = 3,
        unsupportedSampleRate = 4,
        unsupportedBitDepth = 5,
        unsupportedNumberOfChannels = 6,
        fileDoesNotExist = 7,
        unknownError = 8,
        fileExistsAlready = 9
    };

    /** Code 0, no file, no text. */
    ImportError() = default;

    /** An error about a file on disk; its file text is the file's full path. */
    ImportError (int code, const juce::File& file, const juce::String& detailText = {});

    /** An error whose file is known only by a text (a bare name, or a name with the bit
        depth or channel count appended). getFile() is then empty. */
    static ImportError withFileText (int code, const juce::String& fileText, const juce::String& detailText = {});

    /** The import error for a probe's refusal (or code 0 when it did not refuse). Keeps the
        probe's code, its file text and, when known, the probed file. */
    static ImportError fromProbe (const FileProbeError& probeError);

    int getCode() const override { return code; }

    /** The fixed text of the code ("unsupported bit depth" ...); "" for code 0 and for codes
        outside 0..9. */
    juce::String getDescription() const override;

    /** The text of a code, as getDescription. */
    static juce::String getDescriptionForCode (int code);

    /** The refused file when there is one on disk; empty for text-only errors. */
    const juce::File& getFile() const noexcept { return file; }

    /** The text that names the refused file in the error list. */
    const juce::String& getFileText() const noexcept { return fileText; }

    /** The detail text: the probe's reason for some refusals ("not a regular file"); empty
        in every other error the probe and the import make. */
    const juce::String& getDetailText() const noexcept { return detailText; }

    /** The system's error number when the system, not the file, refused it (the probe's
        FileProbeError::systemError: no descriptor left, a share's connection gone); else 0. */
    int getSystemError() const noexcept { return systemError; }

    /** True for a refusal: a code other than 0, or a file text. */
    bool isError() const noexcept { return code != noError || fileText.isNotEmpty(); }

    /** Same code, and file texts equal ignoring case (as paths compare on the platform the
        error list was written for). */
    bool operator== (const ImportError& other) const;
    bool operator!= (const ImportError& other) const { return !operator== (other); }

private:
    int code = noError;
    juce::File file;
    juce::String fileText;
    juce::String detailText;
    int systemError = 0;
};
