#pragma once

#include "core/support/WorkerFixtures.h"
#include "support/OtherUsers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

/** A watch run as one ordinary user (the program) while another (the writer) writes into
    its input: the program's home and output, and an input both may write. Skips where
    programs cannot be run as other users.

    A test that needs more calls this SetUp first and returns where it skipped or failed. */
template <typename Base = ::testing::Test>
class WatchOfTwoUsers : public Base
{
protected:
    /** @param programFile  the program the test runs as the program user. */
    explicit WatchOfTwoUsers (const char* programToRun = SONORELL_BENCH_PROGRAM)
        : programFile (programToRun)
    {
    }

    void SetUp() override
    {
        if (const auto why = test_support::other_users::whyNot(); why.isNotEmpty())
            GTEST_SKIP() << why;

        const auto ids = test_support::other_users::unusedIds (3);

        if (ids.size() < 3)
            GTEST_SKIP() << "no three unused user ids";

        program = ids[0];
        writer = ids[1];
        thirdUser = ids[2];
        ASSERT_EQ (::chmod (temp.get().getFullPathName().toRawUTF8(), 0755), 0);
        ASSERT_TRUE (test_support::other_users::makeFoldersOf (program, {home, output, input}));
        ASSERT_EQ (::chmod (input.getFullPathName().toRawUTF8(), 0777), 0);

        if (!test_support::other_users::can (program, "-x", programFile) || !test_support::other_users::can (writer, "-w", input))
            GTEST_SKIP() << "another user cannot reach the program or the test's folders here";
    }

    const juce::File programFile;
    WorkerFixtures::TempFolder temp;
    juce::File home{temp.file ("home")}, output{temp.file ("out")}, input{temp.file ("in")};
    uid_t program = 0, writer = 0, thirdUser = 0;
};
