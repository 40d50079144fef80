// The record of kept inputs while a watch folder judges thousands of takes (silence, takes too
// short to measure): the time of keeping one more take (KeptInputs::remember, which writes and
// syncs the record) where the record holds 100 and 20,000 entries already. It must not grow
// with the record.
#include "core/watch/KeptInputs.h"
#include "tests/engine/support/AudioFixtures.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace
{
FileVersion versionOf (int n)
{
    FileVersion version;
    version.device = 2049;
    version.inode = (juce::uint64)n + 1000;
    version.sizeBytes = 48044;
    version.modifiedNs = 1765700000000000000 + n;
    version.changedNs = 1765700000500000000 + n;
    return version;
}

void keptInputsRemember (benchmark::State& state)
{
    fixtures::TempFolder folder;
    const auto* before = std::getenv ("XDG_STATE_HOME");
    const std::string stateHomeBefore = before != nullptr ? before : "";
    ::setenv ("XDG_STATE_HOME", folder.file ("state").getFullPathName().toRawUTF8(), 1);
    KeptInputs::forgetForTests();

    const auto input = folder.file ("in");
    const auto numKept = (int)state.range (0);
    const auto judgement = juce::String ("normalize 1f2e3d4c5b6a7988");

    for (int i = 0; i < numKept; ++i)
        KeptInputs::remember (input.getChildFile ("kept" + juce::String (i).paddedLeft ('0', 6) + ".wav"), versionOf (i), judgement);

    int n = numKept;

    for (auto _ : state)
    {
        const auto take = input.getChildFile ("judged" + juce::String (n).paddedLeft ('0', 6) + ".wav");
        benchmark::DoNotOptimize (KeptInputs::remember (take, versionOf (n), judgement).wasOk());
        ++n;
    }

    KeptInputs::forgetForTests();

    if (stateHomeBefore.empty())
        ::unsetenv ("XDG_STATE_HOME");
    else
        ::setenv ("XDG_STATE_HOME", stateHomeBefore.c_str(), 1);
}
} // namespace

// 200 takes each: the record grows by as many, small beside 20,000.
BENCHMARK (keptInputsRemember)->Arg (100)->Arg (20000)->Iterations (200)->Unit (benchmark::kMillisecond);
