// What the watch folder tells of the files a turn leaves: the files one cause holds back are
// one message that names each file once, the reason's own question mark ends its sentence,
// and a name's line feeds and terminal escapes are told escaped, in the message and in the
// log, so that no name adds a line.

#include "core/watch/WatchFolder.h"

#include "core/support/CoreFixtures.h"
#include "support/CapturedLog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>

namespace watch_folder_messages_test
{
struct CollectingSink : public MessageSink
{
    void showMessage (const DialogMessage& message) override { messages.push_back (message); }
    std::vector<DialogMessage> messages;
};

using test_support::CapturedLog;

const juce::String evilName = juce::String ("evil\nFile is compliant") + juce::String::charToString (0x1b) + "]0;title" + juce::String::charToString (0x07) + juce::String::charToString (0x1b) + "[2J.wav";
const juce::String escapedName = "evil\\nFile is compliant\\x1B]0;title\\x07\\x1B[2J.wav";

class WatchFolderMessages : public testing::Test
{
protected:
    WatchFolderMessages()
    {
        core.setMessageSink (&sink);

        for (const auto& name : {juce::String ("a.wav"), evilName, juce::String ("b.wav")})
        {
            const auto file = temp.folder.getChildFile (name);
            EXPECT_TRUE (file.replaceWithText ("a take"));
            paths.add (file.getFullPathName());
        }
    }

    ~WatchFolderMessages() override { core.setMessageSink (nullptr); }

    juce::ScopedJuceInitialiser_GUI juceInit;
    TemporaryHome home;
    JobFixtures::TemporaryFolder temp;
    IOProvider io;
    Core core{&io, nullptr};
    CollectingSink sink;
    juce::StringArray paths;
};

TEST_F (WatchFolderMessages, FilesThatOneCauseHoldsBackAreOneMessageNamingEachEscaped)
{
    CapturedLog log;
    WatchFolder watch (core);
    const auto gone = temp.folder.getChildFile ("out");
    const auto reason = "the output folder " + gone.getFullPathName() + " is missing: is its disk or share connected?";
    watch.watchJobFailed (paths, reason, true, FailedStep::of (FailedStep::Step::makeFolder, gone, ENOENT));

    ASSERT_EQ (sink.messages.size(), 1u);
    const auto message = sink.messages[0];
    EXPECT_EQ (message.message, "These files were not processed: " + reason + " They stay in the input folder and are tried again every minute while that lasts:\na.wav\n" + escapedName + "\nb.wav");

    // The log: a line per file, each whole.
    juce::StringArray logged;
    for (const auto& line : log.linesWith ("Watch folder: "))
        if (line.startsWith ("Watch folder: "))
            logged.add (line);
    ASSERT_EQ (logged.size(), 3) << logged.joinIntoString ("|");
    for (const auto& line : logged)
        EXPECT_FALSE (line.containsAnyOf ("\n\x1b\x07") || line.contains ("?.")) << line;
    EXPECT_TRUE (logged[1].startsWith ("Watch folder: " + escapedName + " was not processed: " + reason + " It stays")) << logged[1];

    // Told once: the same cause again tells nothing; one file alone is told in its own words.
    watch.watchJobFailed (paths, reason, true, FailedStep::of (FailedStep::Step::makeFolder, gone, ENOENT));
    EXPECT_EQ (sink.messages.size(), 1u);
    const auto late = temp.folder.getChildFile ("c.wav");
    ASSERT_TRUE (late.replaceWithText ("a take"));
    watch.watchJobFailed ({late.getFullPathName()}, reason, true, FailedStep::of (FailedStep::Step::makeFolder, gone, ENOENT));
    ASSERT_EQ (sink.messages.size(), 2u);
    EXPECT_EQ (sink.messages[1].message, "c.wav was not processed: " + reason + " It stays in the input folder and is tried again every minute while that lasts.");
    EXPECT_TRUE (sink.messages[1].joinsWith (message));
}

TEST_F (WatchFolderMessages, FilesLeftForTheirContentAreOneMessageNamingEachEscaped)
{
    WatchFolder watch (core);
    watch.watchJobFailed (paths, "the file ends at 00:00:10 of the 00:00:20 its header gives", false, {});

    ASSERT_EQ (sink.messages.size(), 1u);
    const auto lines = juce::StringArray::fromLines (sink.messages[0].message);
    ASSERT_EQ (lines.size(), 4) << sink.messages[0].message;
    EXPECT_EQ (lines[0], "These files were not processed:");
    EXPECT_EQ (lines[2], escapedName + " was not processed: the file ends at 00:00:10 of the 00:00:20 its header gives. It stays in the input folder until it changes.");
}
} // namespace watch_folder_messages_test
