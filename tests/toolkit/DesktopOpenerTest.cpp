#include "toolkit/support/DesktopOpener.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
/** Sets PATH for the test and puts it back afterwards. */
struct ScopedPath
{
    explicit ScopedPath (const juce::String& path)
        : saved (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
    {
        ::setenv ("PATH", path.toRawUTF8(), 1);
    }
    ~ScopedPath() { ::setenv ("PATH", saved.toRawUTF8(), 1); }
    juce::String saved;
};

/** A temporary folder (mkdtemp) holding an executable "xdg-open" that does nothing. */
struct FakeOpenerFolder
{
    FakeOpenerFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sonorell-opener-XXXXXX").getFullPathName().toStdString();
        if (::mkdtemp (pattern.data()) == nullptr)
            return;
        folder = juce::File (juce::String (pattern));
        opener = folder.getChildFile ("xdg-open");
        opener.replaceWithText ("#!/bin/sh\nexit 0\n");
        opener.setExecutePermission (true);
    }
    ~FakeOpenerFolder() { folder.deleteRecursively(); }
    juce::File folder, opener;
};

TEST (DesktopOpenerTest, StartsXdgOpenFromPathAndRefusesOptionLikeTargets)
{
    FakeOpenerFolder fake;
    ASSERT_TRUE (fake.opener.existsAsFile());
    const auto empty = fake.folder.getChildFile ("empty");
    ASSERT_TRUE (empty.createDirectory());
    quorix::SystemDesktopOpener opener;

    {
        ScopedPath path ("relative/bin:" + empty.getFullPathName() + ":" + fake.folder.getFullPathName());
        EXPECT_EQ (quorix::SystemDesktopOpener::findOnPath ("xdg-open"), fake.opener.getFullPathName());

        struct Case
        {
            juce::String address;
            bool started;
        };
        for (const auto& c : {Case{"https://www.quorix.example", true}, Case{"  https://www.quorix.example  ", true},
                              Case{"-x", false}, Case{"--help", false}, Case{"", false}})
            EXPECT_EQ (opener.openUrl (c.address), c.started) << c.address;

        EXPECT_TRUE (opener.openDocument (fake.opener));
        EXPECT_FALSE (opener.openDocument (fake.folder.getChildFile ("missing.pdf")));
    }
    {
        ScopedPath path (empty.getFullPathName());
        EXPECT_EQ (quorix::SystemDesktopOpener::findOnPath ("xdg-open"), juce::String());
        EXPECT_FALSE (opener.openUrl ("https://www.quorix.example"));
    }
}
} // namespace
