/*
 * Checks ImportError as a plain value: the text each code maps to, what counts as equal, and how a
 * FileProbeError turns into one. The tests share nothing, and their paths are only names, so no
 * audio file has to exist.
 */
#include "core/jobs/ImportError.h"
#include "engine/io/FileProbeResult.h"

#include <gtest/gtest.h>

namespace
{
TEST (ImportError, TextsOfEveryCode)
{
    const char* texts[] = {"", "error(s) ocure on file import", "unsupported file type", "unsupported audio format",
                           "unsupported sample rate", "unsupported bit depth", "unsupported number of channels",
                           "file does not exist", "unknown error", "file exist already"};
    for (int code = 0; code < 10; ++code)
        EXPECT_EQ (ImportError (code, juce::File()).getDescription(), juce::String (texts[code])) << code;
    // A code outside the table gives an empty text, the same as code 0, so the text alone cannot
    // tell an error from success.
    EXPECT_EQ (ImportError (42, juce::File()).getDescription(), "");
}

TEST (ImportError, EqualityIgnoresLetterCaseOfTheFileOnly)
{
    const juce::File lower ("/tmp/take.wav"), upper ("/tmp/TAKE.WAV");
    EXPECT_EQ (ImportError (3, lower), ImportError (3, upper));
    EXPECT_NE (ImportError (3, lower), ImportError (5, lower));
    EXPECT_NE (ImportError (3, lower), ImportError (3, juce::File ("/tmp/other.wav")));
    EXPECT_FALSE (ImportError().isError());
    EXPECT_TRUE (ImportError (0, lower).isError()); // a file set means refused
}

TEST (ImportError, ProbeRefusalsKeepTheirTextAndFile)
{
    FileProbeError probe;
    probe.code = FileProbeError::unsupportedBitDepth;
    probe.file = juce::File ("/music/take.wav");
    probe.fileText = "take.wav 12Bit";

    const auto error = ImportError::fromProbe (probe);
    EXPECT_EQ (error.getCode(), ImportError::unsupportedBitDepth);
    EXPECT_EQ (error.getFileText(), "take.wav 12Bit");
    EXPECT_EQ (error.getFile(), probe.file);
    EXPECT_EQ (error.getDescription(), "unsupported bit depth");
    // Code 5 is the bit depth refusal. The right side is built from a text without a file and
    // differs in letter case, so equality here goes by the text and ignores case.
    EXPECT_EQ (error, ImportError::withFileText (5, "TAKE.wav 12bit"));
    EXPECT_FALSE (ImportError::fromProbe (FileProbeError()).isError());
}
} // namespace
