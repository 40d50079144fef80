#include "core/jobs/ImportError.h"

#include "engine/io/FileProbeResult.h"

ImportError::ImportError (int codeToUse, const juce::File& fileToUse, const juce::String& detail)
    : code (codeToUse)
    , file (fileToUse)
    , fileText (fileToUse.getFullPathName())
    , detailText (detail)
{
}

ImportError ImportError::withFileText (int codeToUse, const juce::String& text, const juce::String& detail)
{
    ImportError error;
    error.code = codeToUse;
    error.fileText = text;
    error.detailText = detail;
    return error;
}

ImportError ImportError::fromProbe (const FileProbeError& probeError)
{
    auto error = withFileText (probeError.code, probeError.fileText, probeError.detail);
    error.file = probeError.file;
    error.systemError = probeError.systemError;
    return error;
}

juce::String ImportError::getDescriptionForCode (int codeToDescribe)
{
    switch (codeToDescribe)
    {
        case importFailed:
            return "error(s) ocure on file import";
        case unsupportedFileType:
            return "unsupported file type";
        case unsupportedAudioFormat:
            return "unsupported audio format";
        case unsupportedSampleRate:
            return "unsupported sample rate";
        case unsupportedBitDepth:
            return "unsupported bit depth";
        case unsupportedNumberOfChannels:
            return "unsupported number of channels";
        case fileDoesNotExist:
            return "file does not exist";
        case unknownError:
            return "unknown error";
        case fileExistsAlready:
            return "file exist already";
        default:
            return {};
    }
}

juce::String ImportError::getDescription() const
{
    return getDescriptionForCode (code);
}

bool ImportError::operator== (const ImportError& other) const
{
    return code == other.code && fileText.equalsIgnoreCase (other.fileText);
}
