#include "toolkit/components/OpenWith.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
/** Records what would be started; starts nothing. */
class RecordingLauncher : public quorix::ProgramLauncher
{
public:
    std::unique_ptr<juce::ChildProcess> start (const juce::StringArray& arguments) override
    {
        started.add (arguments.joinIntoString ("|"));
        return std::make_unique<juce::ChildProcess>(); // stands for a started process
    }

    bool startDetached (const juce::StringArray& arguments) override
    {
        detached.add (arguments.joinIntoString ("|"));
        return true;
    }

    juce::StringArray started, detached;
};

/** A fresh temporary folder, claimed atomically, removed at the end. */
class OpenWithTest : public testing::Test
{
protected:
    OpenWithTest()
    {
        char pattern[] = "/tmp/sonorell-openwith-XXXXXX";
        if (const auto* made = ::mkdtemp (pattern))
            folder = juce::File (juce::String (made));
    }

    ~OpenWithTest() override { folder.deleteRecursively(); }

    juce::File folder;
    RecordingLauncher launcher;
};
} // namespace

TEST_F (OpenWithTest, ThePathStaysOneArgumentWhateverItHolds)
{
    ASSERT_TRUE (folder.isDirectory());
    const auto file = folder.getChildFile ("a\" b.txt"); // a double quote, then a blank

    auto process = quorix::openWith ("touch \"%s\"", file);
    ASSERT_NE (process, nullptr);
    ASSERT_TRUE (process->waitForProcessToFinish (60000)); // generous: a loaded machine
    EXPECT_EQ (process->getExitCode(), 0u);

    const auto names = folder.findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (names.size(), 1);
    EXPECT_EQ (names[0].getFileName(), "a\" b.txt");
}

TEST_F (OpenWithTest, TemplatesBecomeArgumentLists)
{
    struct Case
    {
        const char* command;
        const char* path;
        const char* expected; // arguments joined by "|"
    };

    const Case cases[] = {
        {"prog \"%s\"", "/d/a b.txt", "prog|/d/a b.txt"},
        {"prog \"%s\"", "/d/a\" b.txt", "prog|/d/a\" b.txt"},
        {"prog %s", "/d/a b.txt", "prog|/d/a b.txt"},
        {"prog --open \"%s\" --new", "/d/x", "prog|--open|/d/x|--new"},
        {"\"/opt/my prog/run\" -n \"%s\"", "/d/x", "/opt/my prog/run|-n|/d/x"},
        {"prog --file=\"%s\"", "/d/a b", "prog|--file=/d/a b"},
        {"prog  %s", "/d/x", "prog|/d/x"},
        {"prog", "/d/a b.txt", "prog|/d/a b.txt"},
        {"/opt/my prog", "/d/x", "/opt/my prog|/d/x"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        EXPECT_EQ (quorix::buildOpenWithArguments (c.command, c.path).joinIntoString ("|"), c.expected);
    }

    EXPECT_TRUE (quorix::buildOpenWithArguments ({}, "/d/x").isEmpty());
}

TEST_F (OpenWithTest, ATemplateWithoutPlaceholderIsTheProgramItself)
{
    // A program whose path holds a blank: the whole template names it.
    const auto program = folder.getChildFile ("my tool");
    ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\n"));
    ASSERT_EQ (::chmod (program.getFullPathName().toRawUTF8(), 0755), 0);
    const auto file = folder.getChildFile ("some file.wav");

    auto process = quorix::openWith (program.getFullPathName(), file, launcher);
    EXPECT_NE (process, nullptr);
    EXPECT_EQ (launcher.started, juce::StringArray ({program.getFullPathName() + "|" + file.getFullPathName()}));
    EXPECT_TRUE (launcher.detached.isEmpty());
}

TEST_F (OpenWithTest, WithoutAProgramTheFileIsShownInItsFolder)
{
    const auto notExecutable = folder.getChildFile ("plain.txt");
    ASSERT_TRUE (notExecutable.replaceWithText ("text"));

    const juce::String commands[] = {
        "",
        "/nonexistent/sonorell/program \"%s\"",
        "sonorell-no-such-program-on-path %s",
        notExecutable.getFullPathName(),
    };

    const auto file = folder.getChildFile ("report.pdf");
    const auto reveal = "xdg-open|" + folder.getFullPathName();

    for (const auto& command : commands)
    {
        SCOPED_TRACE (command);
        RecordingLauncher recorder;
        EXPECT_EQ (quorix::openWith (command, file, recorder), nullptr);
        EXPECT_TRUE (recorder.started.isEmpty());
        EXPECT_EQ (recorder.detached, juce::StringArray ({reveal}));
    }
}

TEST_F (OpenWithTest, ABareProgramNameIsFoundOnThePath)
{
    auto process = quorix::openWith ("true", folder.getChildFile ("x"), launcher);
    EXPECT_NE (process, nullptr);
    EXPECT_EQ (launcher.started.size(), 1);

    quorix::showOpenWithDialog (folder.getChildFile ("y.wav"), launcher);
    EXPECT_EQ (launcher.detached, juce::StringArray ({"xdg-open|" + folder.getFullPathName()}));
}
