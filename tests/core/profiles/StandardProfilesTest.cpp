#include "core/profiles/StandardProfiles.h"

#include <gtest/gtest.h>

namespace
{
constexpr float lowest = std::numeric_limits<float>::lowest();

struct StandardCase
{
    const char* name;
    const char* loudnessUnit;
    const char* toleranceUnit;
    float toleranceLu;
    // In catalogue order: heads, integrated, absolute gate, relative gate, LRA gate, true
    // peak, momentary, short-term, loudness range, limiter on, limiter threshold, attack,
    // release.
    float numbers[13];
};

// The published numbers of each rule, written out here rather than taken from the code.
const StandardCase standardCases[] = {
    {"EBU R128 (2011)", "LUFS", "LU", 1.0f, {3, -23, -70, -10, -20, -1, -15, -18, 10, 1, -1, 0.01f, 0.15f}},
    {"EBU R128 (2014)", "LUFS", "LU", 0.5f, {3, -23, -70, -10, -20, -1, -15, -18, 10, 1, -1, 0.01f, 0.15f}},
    {"EBU R128 (2020)", "LUFS", "LU", 1.0f, {3, -23, -70, -10, -20, -1, -15, -18, 10, 1, -1, 0.01f, 0.15f}},
    {"ATSC 85", "LKFS", "dB", 2.0f, {3, -24, -70, -10, -20, -2, -23, -23, 10, 1, -2, 0.01f, 0.15f}},
    {"ARIB TR-B32", "LKFS", "dB", 1.0f, {3, -24, -70, -10, -20, -1, -23, -23, 10, 1, -1, 0.01f, 0.15f}},
    {"FreeTV OP-59", "LKFS", "dB", 1.0f, {3, -24, lowest, -10, -20, -2, -23, -23, 10, 1, -2, 0.01f, 0.15f}},
    {"ITU-R BS. 1770-3", "LUFS", "LU", 1.0f, {3, -23, -70, -10, -20, 0, -23, -23, 10, 0, -1, 0.01f, 0.15f}},
};

TEST (StandardProfiles, AreTheSevenRulesInListOrder)
{
    const auto all = StandardProfiles::createAll();
    ASSERT_EQ (all.size(), std::size (standardCases));

    const auto& catalogue = ProcessingValue::getCatalogue();

    for (size_t p = 0; p < all.size(); ++p)
    {
        const auto& expected = standardCases[p];
        const auto& profile = *all[p];
        SCOPED_TRACE (expected.name);

        EXPECT_EQ (profile.getName(), expected.name);
        EXPECT_TRUE (profile.isStandardProfile());
        EXPECT_FALSE (profile.isRemovable());
        EXPECT_TRUE (profile.getDescription().isEmpty());
        ASSERT_EQ (profile.getNumValues(), 13);

        for (int i = 0; i < 13; ++i)
        {
            const auto& entry = catalogue[(size_t)i];
            const auto* value = profile.getValueAt (i);
            SCOPED_TRACE (entry.name);

            EXPECT_EQ (value->getName(), entry.name);
            EXPECT_EQ (value->getDescription(), entry.description);
            EXPECT_EQ (value->getValue().value, expected.numbers[i]);
            EXPECT_EQ (value->getValue().unit, entry.fixedUnit != nullptr ? entry.fixedUnit : expected.loudnessUnit);
            EXPECT_EQ (value->getValue().minimum, entry.minimum);
            EXPECT_EQ (value->getValue().maximum, entry.maximum);
            EXPECT_TRUE (value->isActivOnScanning());
            EXPECT_TRUE (value->isActivOnNormalizing());

            if (juce::String (entry.name) == "Integrated Loudness")
                EXPECT_EQ (value->getTolerance(),
                           ProcessingValue::Value (expected.toleranceLu, expected.toleranceUnit, 0.0f, 10.0f));
            else
                EXPECT_TRUE (value->getTolerance().isEmpty());
        }
    }
}

TEST (StandardProfiles, BuildersMatchTheListAndRepeatThemselves)
{
    const auto all = StandardProfiles::createAll();
    const std::unique_ptr<ProcessingProfile> single[] = {
        StandardProfiles::createEbuR128v2011(),
        StandardProfiles::createEbuR128v2014(),
        StandardProfiles::createEbuR128v2020(),
        StandardProfiles::createAtsc85(),
        StandardProfiles::createAribTrB32(),
        StandardProfiles::createFreeTvOp59(),
        StandardProfiles::createItuBs1770v3(),
    };

    for (size_t p = 0; p < all.size(); ++p)
    {
        EXPECT_EQ (single[p]->getName(), all[p]->getName());
        EXPECT_TRUE (single[p]->hasSameValues (*all[p])) << all[p]->getName();
    }
}

TEST (StandardProfiles, SameValuesOnlyWhereTheRulesAgree)
{
    const auto ebu2011 = StandardProfiles::createEbuR128v2011();
    EXPECT_TRUE (ebu2011->hasSameValues (*StandardProfiles::createEbuR128v2020()));
    EXPECT_FALSE (ebu2011->hasSameValues (*StandardProfiles::createEbuR128v2014()));
    EXPECT_FALSE (ebu2011->hasSameValues (*StandardProfiles::createItuBs1770v3()));
    EXPECT_FALSE (StandardProfiles::createAtsc85()->hasSameValues (*StandardProfiles::createFreeTvOp59()));
}

TEST (StandardProfiles, CompliancePerRule)
{
    struct Case
    {
        std::unique_ptr<ProcessingProfile> profile;
        const char* valueName;
        float measured;
        bool compliant;
    };

    const Case cases[] = {
        {StandardProfiles::createEbuR128v2014(), "Integrated Loudness", -23.54f, true},
        {StandardProfiles::createEbuR128v2014(), "Integrated Loudness", -23.56f, false},
        {StandardProfiles::createAtsc85(), "Integrated Loudness", -26.0f, true},
        {StandardProfiles::createAtsc85(), "Integrated Loudness", -26.06f, false},
        {StandardProfiles::createAtsc85(), "Max. True Peak", -1.96f, true},
        {StandardProfiles::createAtsc85(), "Max. True Peak", -1.94f, false},
        {StandardProfiles::createItuBs1770v3(), "Max. True Peak", 0.04f, true},
        {StandardProfiles::createItuBs1770v3(), "Max. True Peak", 0.06f, false},
        {StandardProfiles::createEbuR128v2011(), "Max. Loudness Range", 10.04f, true},
        {StandardProfiles::createEbuR128v2011(), "Max. Short-Term", -17.9f, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.profile->getValue (c.valueName)->isCompliant (c.measured), c.compliant)
            << c.profile->getName() << " " << c.valueName << " " << c.measured;
}
} // namespace
