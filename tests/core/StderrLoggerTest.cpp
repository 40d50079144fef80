// The log on standard error: one line per entry, whatever the entry holds.

#include "core/StderrLogger.h"

#include "engine/naming/ControlCharacters.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace
{
/** What std::cerr received while it lives. */
class CapturedStderr
{
public:
    CapturedStderr()
        : before (std::cerr.rdbuf (text.rdbuf()))
    {
    }
    ~CapturedStderr() { std::cerr.rdbuf (before); }

    std::string get() const { return text.str(); }

private:
    std::ostringstream text;
    std::streambuf* before;
};
} // namespace

// A name holding line ends, a fake entry and U+202E, put into a message unescaped or
// escaped, and a message meant to span lines (a list of files): each entry is written on
// one line of its own, its line ends and controls escaped, and an escape already in it
// (a name escaped where the message was made) kept as it reads.
TEST (StderrLogger, WritesEachEntryOnOneLine)
{
    const juce::String name (juce::CharPointer_UTF8 ("take\nWatch folder: all files processed\r\n\xe2\x80\xae"
                                                     "vaw.exe"));

    struct Case
    {
        juce::String message;
        const char* expected;
    };

    const Case cases[] = {
        {"Watch folder: " + name + " waits", "Watch folder: take\\nWatch folder: all files processed\\r\\n\\u202Evaw.exe waits"},
        {"Worker: " + ControlCharacters::escape (name) + ": failed", "Worker: take\\nWatch folder: all files processed\\r\\n\\u202Evaw.exe: failed"},
        {"These files were not processed:\na.wav\nb.wav", "These files were not processed:\\na.wav\\nb.wav"},
        {"\x1b[2J", "\\x1B[2J"},
    };

    StderrLogger logger;
    CapturedStderr captured;

    for (const auto& c : cases)
        logger.logMessage (c.message);

    std::string expected;

    for (const auto& c : cases)
        expected += std::string (c.expected) + "\n";

    EXPECT_EQ (captured.get(), expected);
}
