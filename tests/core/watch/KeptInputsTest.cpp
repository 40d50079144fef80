#include "core/watch/KeptInputs.h"

#include "core/support/WorkerFixtures.h"

#include <gtest/gtest.h>

// The record of kept inputs, written and read back: any name fits on its line (a space, a
// line end, letters beyond ASCII), an input remembered again replaces its entry, and
// forgetting rewrites the record, or removes it once it is empty. Each write is whole: no
// staging file stays beside it.
TEST (KeptInputs, TheRecordHoldsAnyNameAndForgetsWhatItIsTold)
{
    WorkerFixtures::TempFolder temp;
    const auto output = temp.get();
    const auto input = temp.file ("in");

    const auto versionOf = [] (juce::int64 n)
    {
        FileVersion v;
        v.device = (juce::uint64)n + 0xfd00000000ull; // beyond 32 bits, as a device number may be
        v.inode = (juce::uint64)n * 7;
        v.sizeBytes = n * 1000;
        v.modifiedNs = 1765700000000000000 + n;
        v.changedNs = 1765700000500000000 + n;
        return v;
    };

    const juce::File inputs[] = {input.getChildFile ("take one.wav"), input.getChildFile ("line\nend.wav"),
                                 input.getChildFile (juce::CharPointer_UTF8 ("t\xc3\xa5ke \xe2\x80\x94 \xe6\x97\xa5.flac"))};

    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (KeptInputs::remember (output, inputs[i], versionOf (i)).wasOk());

    ASSERT_TRUE (KeptInputs::remember (output, inputs[1], versionOf (10)).wasOk()) << "replaces its entry";

    const auto expectEntries = [&] (std::vector<std::pair<int, juce::int64>> expected)
    {
        const auto entries = KeptInputs::read (output);
        ASSERT_EQ (entries.size(), expected.size());

        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ (entries[i].path, inputs[expected[i].first].getFullPathName());
            EXPECT_TRUE (entries[i].version == versionOf (expected[i].second)) << entries[i].path;
        }
    };

    expectEntries ({{0, 0}, {2, 2}, {1, 10}});
    EXPECT_TRUE (output.findChildFiles (juce::File::findFiles, false, "*.sonoTemp").isEmpty());

    ASSERT_TRUE (KeptInputs::keepOnly (output, [&] (const KeptInputs::Entry& e)
                                       { return e.path != inputs[0].getFullPathName(); })
                     .wasOk());
    expectEntries ({{2, 2}, {1, 10}});

    ASSERT_TRUE (KeptInputs::keepOnly (output, [] (const KeptInputs::Entry&)
                                       { return false; })
                     .wasOk());
    EXPECT_TRUE (KeptInputs::read (output).empty());
    EXPECT_FALSE (KeptInputs::recordIn (output).exists());
}
