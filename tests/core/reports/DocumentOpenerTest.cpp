#include "core/reports/DocumentOpener.h"

#include "core/support/JobFixtures.h"

#include <gtest/gtest.h>

namespace
{
/** Runs the test with the folder as working directory, where a shell would run commands. */
struct ScopedWorkingDirectory
{
    explicit ScopedWorkingDirectory (const juce::File& folder) { folder.setAsCurrentWorkingDirectory(); }
    ~ScopedWorkingDirectory() { previous.setAsCurrentWorkingDirectory(); }

    juce::File previous = juce::File::getCurrentWorkingDirectory();
};
} // namespace

TEST (SystemDocumentOpener, PassesThePathAsOneArgumentWithoutAShell)
{
    const JobFixtures::TemporaryFolder temp;
    const ScopedWorkingDirectory cwd (temp.folder);

    // A stand-in for xdg-open that records its first argument.
    const auto opener = temp.folder.getChildFile ("fake-opener");
    const auto record = temp.folder.getChildFile ("opened-with.txt");
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + record.getFullPathName() + "'\n", false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));

    const auto report = temp.folder.getChildFile ("song $(touch pwned1) `touch pwned2`; touch pwned3 'q' \"dq\".txt");
    ASSERT_TRUE (report.replaceWithText ("report"));

    SystemDocumentOpener documents (opener.getFullPathName());
    ASSERT_TRUE (documents.openDocument (report));
    ASSERT_TRUE (documents.waitForStartedOpeners (10000)); // generous: a loaded CI machine

    EXPECT_EQ (record.loadFileAsString(), report.getFullPathName());

    for (const auto* name : {"pwned1", "pwned2", "pwned3"})
        EXPECT_FALSE (temp.folder.getChildFile (name).exists()) << name;

    // A missing document starts nothing.
    ASSERT_TRUE (record.deleteFile());
    EXPECT_FALSE (documents.openDocument (temp.folder.getChildFile ("missing.txt")));
    EXPECT_TRUE (documents.waitForStartedOpeners (0));
    EXPECT_FALSE (record.exists());
}
