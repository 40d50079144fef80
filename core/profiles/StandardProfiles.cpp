#include "core/profiles/StandardProfiles.h"

namespace
{
/** The numbers that tell the built-in profiles apart, in catalogue order. */
struct ProfileNumbers
{
    const char* name;
    const char* loudnessUnit;
    const char* toleranceUnit;
    float ignoreHeadsSec;
    float integratedLufs;
    float toleranceLu;
    float absoluteThreshold;
    float relativeThreshold;
    float relativeLraThreshold;
    float maxTruePeakDbtp;
    float maxMomentary;
    float maxShortTerm;
    float maxLoudnessRange;
    float useLimiter;
    float limiterThresholdDbfs;
    float attackSec;
    float releaseSec;
};

constexpr float noGate = ProcessingValue::lowestFloat;
constexpr float toleranceMaximum = 10.0f;

std::unique_ptr<ProcessingProfile> build (const ProfileNumbers& numbers)
{
    const float catalogueOrder[] = {numbers.ignoreHeadsSec, numbers.integratedLufs,
                                    numbers.absoluteThreshold, numbers.relativeThreshold,
                                    numbers.relativeLraThreshold, numbers.maxTruePeakDbtp,
                                    numbers.maxMomentary, numbers.maxShortTerm,
                                    numbers.maxLoudnessRange, numbers.useLimiter,
                                    numbers.limiterThresholdDbfs, numbers.attackSec,
                                    numbers.releaseSec};

    const auto& catalogue = ProcessingValue::getCatalogue();
    static_assert (std::size (catalogueOrder) == 13);

    auto profile = std::make_unique<ProcessingProfile> (numbers.name, true);

    for (size_t i = 0; i < catalogue.size(); ++i)
    {
        const auto& entry = catalogue[i];
        const juce::String unit = entry.fixedUnit != nullptr ? entry.fixedUnit : numbers.loudnessUnit;
        const bool hasTolerance = juce::String (entry.name) == ProcessingValueNames::integratedLoudness;

        profile->addValue (std::make_unique<ProcessingValue> (
            entry.name, entry.description, ProcessingValue::Value (catalogueOrder[i], unit, entry.minimum, entry.maximum),
            hasTolerance ? ProcessingValue::Value (numbers.toleranceLu, numbers.toleranceUnit, 0.0f, toleranceMaximum)
                         : ProcessingValue::Value()));
    }

    return profile;
}

// clang-format off
//                                name                 loud    tol   heads  int   tol  absGate relG  lraG  tp    mom   st    lra  lim  limThr att    rel
constexpr ProfileNumbers ebu2011 { "EBU R128 (2011)",  "LUFS", "LU", 3.0f, -23.0f, 1.0f, -70.0f, -10.0f, -20.0f, -1.0f, -15.0f, -18.0f, 10.0f, 1.0f, -1.0f, 0.01f, 0.15f };
constexpr ProfileNumbers ebu2014 { "EBU R128 (2014)",  "LUFS", "LU", 3.0f, -23.0f, 0.5f, -70.0f, -10.0f, -20.0f, -1.0f, -15.0f, -18.0f, 10.0f, 1.0f, -1.0f, 0.01f, 0.15f };
constexpr ProfileNumbers ebu2020 { "EBU R128 (2020)",  "LUFS", "LU", 3.0f, -23.0f, 1.0f, -70.0f, -10.0f, -20.0f, -1.0f, -15.0f, -18.0f, 10.0f, 1.0f, -1.0f, 0.01f, 0.15f };
constexpr ProfileNumbers atsc85  { "ATSC 85",          "LKFS", "dB", 3.0f, -24.0f, 2.0f, -70.0f, -10.0f, -20.0f, -2.0f, -23.0f, -23.0f, 10.0f, 1.0f, -2.0f, 0.01f, 0.15f };
constexpr ProfileNumbers arib    { "ARIB TR-B32",      "LKFS", "dB", 3.0f, -24.0f, 1.0f, -70.0f, -10.0f, -20.0f, -1.0f, -23.0f, -23.0f, 10.0f, 1.0f, -1.0f, 0.01f, 0.15f };
constexpr ProfileNumbers op59    { "FreeTV OP-59",     "LKFS", "dB", 3.0f, -24.0f, 1.0f, noGate, -10.0f, -20.0f, -2.0f, -23.0f, -23.0f, 10.0f, 1.0f, -2.0f, 0.01f, 0.15f };
constexpr ProfileNumbers itu1770 { "ITU-R BS. 1770-3", "LUFS", "LU", 3.0f, -23.0f, 1.0f, -70.0f, -10.0f, -20.0f,  0.0f, -23.0f, -23.0f, 10.0f, 0.0f, -1.0f, 0.01f, 0.15f };
// clang-format on
} // namespace

namespace StandardProfiles
{
std::unique_ptr<ProcessingProfile> createEbuR128v2011() { return build (ebu2011); }
std::unique_ptr<ProcessingProfile> createEbuR128v2014() { return build (ebu2014); }
std::unique_ptr<ProcessingProfile> createEbuR128v2020() { return build (ebu2020); }
std::unique_ptr<ProcessingProfile> createAtsc85() { return build (atsc85); }
std::unique_ptr<ProcessingProfile> createAribTrB32() { return build (arib); }
std::unique_ptr<ProcessingProfile> createFreeTvOp59() { return build (op59); }
std::unique_ptr<ProcessingProfile> createItuBs1770v3() { return build (itu1770); }

std::vector<std::unique_ptr<ProcessingProfile>> createAll()
{
    std::vector<std::unique_ptr<ProcessingProfile>> all;
    all.push_back (createEbuR128v2011());
    all.push_back (createEbuR128v2014());
    all.push_back (createEbuR128v2020());
    all.push_back (createAtsc85());
    all.push_back (createAribTrB32());
    all.push_back (createFreeTvOp59());
    all.push_back (createItuBs1770v3());
    return all;
}
} // namespace StandardProfiles
