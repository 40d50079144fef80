// A name holding line feeds and terminal escapes (one that sets a terminal's title, one that
// clears its screen) told on sonorell-bench's standard error, from its watch folder and from
// a batch: every line that names it holds it escaped, whole on one line, and no control
// character of the name reaches the terminal.

#include "core/support/CoreFixtures.h"

#include <gtest/gtest.h>

namespace bench_escaped_names_test
{
constexpr int runTimeoutMs = 120000; // generous: the sanitizer lanes run the program too

const juce::String evilStem = juce::String ("evil\nFile is compliant\n") + juce::String::charToString (0x1b) + "]0;title" + juce::String::charToString (0x07) + juce::String::charToString (0x1b) + "[2J";
const juce::String escapedStem = "evil\\nFile is compliant\\n\\x1B]0;title\\x07\\x1B[2J";

/** A whole WAV of 64-bit samples, which no reader opens: the watch folder takes it at once
    (its sizes match its bytes) and the import refuses it, naming it. */
bool writeSixtyFourBitWav (const juce::File& file)
{
    constexpr int numChannels = 2, bytesPerSample = 8, numFrames = 4800;
    constexpr int dataBytes = numChannels * bytesPerSample * numFrames;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (4 + 8 + 16 + 8 + dataBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // PCM
    out.writeShort (numChannels);
    out.writeInt (48000);
    out.writeInt (48000 * numChannels * bytesPerSample);
    out.writeShort (numChannels * bytesPerSample);
    out.writeShort (8 * bytesPerSample);
    out.write ("data", 4);
    out.writeInt (dataBytes);
    out.writeRepeatedByte (1, dataBytes);
    return file.replaceWithData (out.getData(), out.getDataSize());
}

/** Runs sonorell-bench with the arguments to its end. @returns its standard error. */
juce::String runBench (const juce::StringArray& arguments, const juce::File& errorFile)
{
    juce::StringArray command{"sh", "-c", "exec \"$0\" \"$@\" 2>\"$SONORELL_TEST_ERRORS\" >/dev/null", SONORELL_BENCH_PROGRAM};
    command.addArray (arguments);
    command.insert (0, "SONORELL_TEST_ERRORS=" + errorFile.getFullPathName());
    command.insert (0, "env");

    juce::ChildProcess bench;

    if (!bench.start (command, 0))
    {
        ADD_FAILURE() << "sonorell-bench did not start";
        return {};
    }

    if (!bench.waitForProcessToFinish (runTimeoutMs))
    {
        bench.kill();
        ADD_FAILURE() << "sonorell-bench did not end";
    }

    EXPECT_EQ (bench.getExitCode(), 0u);
    return errorFile.loadFileAsString();
}

void expectEscapedOnOneLine (const juce::String& errors)
{
    for (const auto control : {0x07, 0x1b})
        EXPECT_FALSE (errors.containsChar ((juce::juce_wchar)control)) << "a control of the name reached stderr:\n"
                                                                       << errors;

    EXPECT_FALSE (errors.contains ("\nFile is compliant")) << "the name added a line:\n"
                                                           << errors;
    EXPECT_TRUE (errors.contains (escapedStem)) << errors;
}

TEST (BenchEscapedNames, ANameIsToldEscapedOnOneLineFromTheWatchFolderAndFromABatch)
{
    const juce::ScopedJuceInitialiser_GUI juceInit;
    TemporaryHome home;
    JobFixtures::TemporaryFolder temp;

    {
        SCOPED_TRACE ("watch folder");
        const auto input = temp.folder.getChildFile ("in");
        const auto output = temp.folder.getChildFile ("out");
        ASSERT_TRUE (input.createDirectory() && output.createDirectory());
        ASSERT_TRUE (writeSixtyFourBitWav (input.getChildFile (evilStem + ".wav")));

        const auto errors = runBench ({"--mode", "scan", "--workers", "1", "--watch", input.getFullPathName(), output.getFullPathName(), "--seconds", "10"},
                                      temp.folder.getChildFile ("watch-errors.txt"));
        expectEscapedOnOneLine (errors);
        EXPECT_TRUE (errors.contains ("Watch folder: " + escapedStem + ".wav stays in the input folder")) << errors;
    }

    {
        SCOPED_TRACE ("batch");
        const auto take = temp.folder.getChildFile (evilStem + ".wav");
        ASSERT_TRUE (CoreFixtures::writeTone (take, 1.0, -23.0f));
        // Reports below a plain file: each fails, named on stderr.
        const auto blocker = temp.folder.getChildFile ("blocker");
        ASSERT_TRUE (blocker.replaceWithText ("a file, not a folder"));

        const auto errors = runBench ({"--mode", "scan", "--workers", "1", "--output", temp.folder.getChildFile ("batch-out").getFullPathName(), "--reports",
                                       blocker.getChildFile ("reports").getFullPathName(), take.getFullPathName()},
                                      temp.folder.getChildFile ("batch-errors.txt"));
        expectEscapedOnOneLine (errors);
    }
}
} // namespace bench_escaped_names_test
