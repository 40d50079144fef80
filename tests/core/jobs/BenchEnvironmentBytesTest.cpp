// sonorell-bench started with TMPDIR and HOME holding bytes that are not UTF-8 (with "//",
// "/./" and a trailing "/" as a shell or a script leaves them): the program spun at 100 % CPU
// for ever while it parsed such a path, or it made and used a folder the user never named
// ("tt<E9>ab/" became "tt<TAB>ab"). It must end, use the folder named and no other.

#include "core/support/CoreFixtures.h"
#include "engine/naming/StagingFileName.h"
#include "support/IllFormedNames.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <set>
#include <string>

namespace bench_environment_bytes_test
{
constexpr int runTimeoutMs = 120000; // generous: the sanitizer lanes run the program too

/** The names in the folder at these bytes, as bytes. */
std::set<std::string> entriesAt (const std::string& folder)
{
    std::set<std::string> names;

    if (auto* dir = ::opendir (folder.c_str()))
    {
        while (const auto* entry = ::readdir (dir))
            if (std::string (entry->d_name) != "." && std::string (entry->d_name) != "..")
                names.insert (entry->d_name);

        ::closedir (dir);
    }

    return names;
}

TEST (BenchEnvironmentBytes, AStartWithTmpdirAndHomeNotUtf8EndsAndUsesTheFoldersNamed)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> folders; ///< made in turn, each inside the one before
        std::string variable;             ///< TMPDIR and HOME, after the test folder's path
    };
    const Case cases[] = {
        {"a Latin-1 byte and \"//\"", {"tt\xE9"
                                       "ab",
                                       "x"},
         "/tt\xE9"
         "ab//x"},
        {"a Latin-1 byte and a trailing \"/\"", {"tt\xE9"
                                                 "ab"},
         "/tt\xE9"
         "ab/"},
        {"dots in two bytes and \"/./\"", {"\xC0\xAE\xC0\xAE", "y"}, "/\xC0\xAE\xC0\xAE/./y/"},
        {"a zero in two bytes and \"//\"", {"a\xC0\x80"
                                            "b"},
         "//a\xC0\x80"
         "b//"},
    };

    const juce::ScopedJuceInitialiser_GUI juceInit;
    TemporaryHome home;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        JobFixtures::TemporaryFolder temp;
        test_support::IllFormedFiles made;
        const auto base = temp.folder.getFullPathName().toStdString();
        const auto take = temp.folder.getChildFile ("take.wav");
        const auto output = temp.folder.getChildFile ("out");
        ASSERT_TRUE (CoreFixtures::writeTone (take, 2.0, -10.0f)); // too loud: a pass file is written

        auto folder = base;
        for (const auto& name : c.folders)
            ASSERT_FALSE ((folder = made.makeFolder (folder, name)).empty());

        // A pass file of an ended run in the folder named: the start's sweep removes it only
        // where the program takes its temporary folder to be.
        auto ended = StagingFileName::thisProcess();
        ++ended.startTime;
        const auto leftOver = StagingFileName::passFileName (ended, 7).toStdString();
        ASSERT_FALSE (made.copyInto (take, folder, leftOver).empty());
        const auto before = entriesAt (base);

        const auto variable = test_support::stringOfBytes (base + c.variable);
        juce::ChildProcess bench;
        ASSERT_TRUE (bench.start (juce::StringArray{"env", "TMPDIR=" + variable, "HOME=" + variable, SONORELL_BENCH_PROGRAM, "--mode", "normalize", "--workers", "1", "--output", output.getFullPathName(), take.getFullPathName()},
                                  juce::ChildProcess::wantStdOut));

        if (!bench.waitForProcessToFinish (runTimeoutMs))
        {
            bench.kill();
            ADD_FAILURE() << "sonorell-bench did not end";
            continue;
        }

        const auto printed = bench.readAllProcessOutput();
        EXPECT_EQ (bench.getExitCode(), 0u) << printed;
        EXPECT_TRUE (printed.contains ("\"error\": null")) << printed;
        EXPECT_TRUE (output.getChildFile ("take_Compliant.wav").existsAsFile()) << printed;
        EXPECT_FALSE (test_support::existsAtBytes (folder + "/" + leftOver)) << "the folder named was not swept";

        auto expected = before;
        expected.insert ("out");
        EXPECT_EQ (entriesAt (base), expected) << "a folder the variable does not name was made";
        EXPECT_EQ (entriesAt (folder), std::set<std::string>{}) << "the run left files in the folder named";
    }
}
} // namespace bench_environment_bytes_test
