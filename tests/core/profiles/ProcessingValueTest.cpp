#include "core/profiles/ProcessingValue.h"

#include <gtest/gtest.h>

namespace
{
using Value = ProcessingValue::Value;

constexpr float lowest = std::numeric_limits<float>::lowest();

std::unique_ptr<ProcessingValue> readBack (const ProcessingValue& value)
{
    // Through text, as the settings and profile files do.
    const auto parsed = juce::parseXML (value.toXml()->toString());
    return ProcessingValue::fromXml (*parsed);
}

//==============================================================================
struct ComplianceCase
{
    const char* what;
    float target;
    Value tolerance;
    float measured;
    bool compliant;      // after rounding to one decimal
    bool compliantExact; // unrounded
};

class ProcessingValueCompliance : public ::testing::TestWithParam<ComplianceCase>
{
};

TEST_P (ProcessingValueCompliance, RoundsToOneDecimalThenTestsTheRange)
{
    const auto& c = GetParam();
    const ProcessingValue value ("Integrated Loudness", "", Value (c.target, "LUFS", -140.0f, 1.0f), c.tolerance);

    EXPECT_EQ (value.isCompliant (c.measured), c.compliant) << c.what;
    EXPECT_EQ (value.isCompliantExact (c.measured), c.compliantExact) << c.what;
}

const Value oneLu (1.0f, "LU", 0.0f, 10.0f);
const Value zeroLu (0.0f, "LU", 0.0f, 10.0f);

INSTANTIATE_TEST_SUITE_P (
    Cases, ProcessingValueCompliance,
    ::testing::Values (
        // Two-sided: -23 +-1, both ends included after rounding.
        ComplianceCase{"-24.04 reads -24.0", -23.0f, oneLu, -24.04f, true, false},
        ComplianceCase{"-24.06 reads -24.1", -23.0f, oneLu, -24.06f, false, false},
        ComplianceCase{"-21.96 reads -22.0", -23.0f, oneLu, -21.96f, true, false},
        ComplianceCase{"-21.94 reads -21.9", -23.0f, oneLu, -21.94f, false, false},
        ComplianceCase{"on target", -23.0f, oneLu, -23.0f, true, true},
        ComplianceCase{"silence", -23.0f, oneLu, lowest, false, false},
        // One-sided maximum (empty tolerance): -1 dBTP.
        ComplianceCase{"-0.96 reads -1.0", -1.0f, Value(), -0.96f, true, false},
        ComplianceCase{"-0.95 ties to even, reads -1.0", -1.0f, Value(), -0.95f, true, false},
        ComplianceCase{"-0.94 reads -0.9", -1.0f, Value(), -0.94f, false, false},
        ComplianceCase{"-1.05 ties to even, reads -1.0", -1.0f, Value(), -1.05f, true, true},
        ComplianceCase{"far below the maximum", -1.0f, Value(), -60.0f, true, true},
        // -2.5 ties to -2 (even), not -3: -0.25 reads -0.2, above a maximum of -0.25.
        ComplianceCase{"-0.25 ties to even, reads -0.2", -0.25f, Value(), -0.25f, false, true},
        // A zero tolerance with a unit is not empty: it demands the target exactly.
        ComplianceCase{"zero tolerance, -23.04 reads -23.0", -23.0f, zeroLu, -23.04f, true, false},
        ComplianceCase{"zero tolerance, -23.06 reads -23.1", -23.0f, zeroLu, -23.06f, false, false},
        ComplianceCase{"zero tolerance, -22.94 reads -22.9", -23.0f, zeroLu, -22.94f, false, false}));

//==============================================================================
struct ValueEqualityCase
{
    const char* what;
    Value a;
    Value b;
    bool equal;
};

class ProcessingValueEquality : public ::testing::TestWithParam<ValueEqualityCase>
{
};

TEST_P (ProcessingValueEquality, ComparesNumbersWithinAToleranceAndUnitsExactly)
{
    const auto& c = GetParam();
    EXPECT_EQ (c.a == c.b, c.equal) << c.what;
    EXPECT_EQ (c.b == c.a, c.equal) << c.what;

    const ProcessingValue x ("Max. True Peak", "Maximum True Peak", c.a);
    const ProcessingValue y ("Max. True Peak", "Maximum True Peak", c.b);
    EXPECT_EQ (x.equals (y), c.equal) << c.what;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, ProcessingValueEquality,
    ::testing::Values (
        ValueEqualityCase{"value within 1e-4", Value (-23.0f, "LUFS", -140, 1), Value (-23.00005f, "LUFS", -140, 1), true},
        ValueEqualityCase{"value off by 2e-4", Value (-23.0f, "LUFS", -140, 1), Value (-23.0002f, "LUFS", -140, 1), false},
        ValueEqualityCase{"minimum off by 2e-4", Value (1.0f, "dB", 0.0f, 1), Value (1.0f, "dB", 0.0002f, 1), false},
        ValueEqualityCase{"maximum off by 2e-4", Value (1.0f, "dB", 0, 1.0f), Value (1.0f, "dB", 0, 1.0002f), false},
        ValueEqualityCase{"LUFS against LKFS", Value (-24.0f, "LUFS", -140, 1), Value (-24.0f, "LKFS", -140, 1), false},
        ValueEqualityCase{"unit case matters", Value (-24.0f, "LUFS", -140, 1), Value (-24.0f, "lufs", -140, 1), false},
        ValueEqualityCase{"lowest float ranges", Value (-70.0f, "LUFS", lowest, 0), Value (-70.0f, "LUFS", lowest, 0), true}));

TEST (ProcessingValue, EqualsComparesNamesDescriptionsTolerancesAndSwitches)
{
    const Value target (-23.0f, "LUFS", -140.0f, 1.0f);
    const ProcessingValue reference ("Integrated Loudness", "Integrated Loudness", target, Value (1.0f, "LU", 0, 10));

    ProcessingValue otherName ("Max. Momentary", "Integrated Loudness", target, Value (1.0f, "LU", 0, 10));
    ProcessingValue otherDescription ("Integrated Loudness", "Loudness", target, Value (1.0f, "LU", 0, 10));
    ProcessingValue otherTolerance ("Integrated Loudness", "Integrated Loudness", target, Value (0.5f, "LU", 0, 10));
    ProcessingValue noTolerance ("Integrated Loudness", "Integrated Loudness", target);
    ProcessingValue scanOff ("Integrated Loudness", "Integrated Loudness", target, Value (1.0f, "LU", 0, 10));
    scanOff.setActivOnScanning (false);
    ProcessingValue normalizeOff ("Integrated Loudness", "Integrated Loudness", target, Value (1.0f, "LU", 0, 10));
    normalizeOff.setActivOnNormalizing (false);

    for (const auto* different : {&otherName, &otherDescription, &otherTolerance, &noTolerance, &scanOff, &normalizeOff})
        EXPECT_FALSE (reference.equals (*different)) << different->describe();
}

TEST (ProcessingValue, EmptyValueNeedsZeroNumberNoUnitAndZeroRange)
{
    EXPECT_TRUE (Value().isEmpty());
    EXPECT_TRUE (Value (0.0f, "", 0.00005f, -0.00005f).isEmpty());
    EXPECT_FALSE (Value (0.0f, "LU", 0.0f, 0.0f).isEmpty());
    EXPECT_FALSE (Value (0.00001f, "", 0.0f, 0.0f).isEmpty());
    EXPECT_FALSE (Value (0.0f, "", 0.0f, 10.0f).isEmpty());
}

//==============================================================================
TEST (ProcessingValue, XmlRoundTripKeepsEveryFieldIncludingLowestFloatRanges)
{
    struct Case
    {
        Value value;
        Value tolerance;
        bool scan, normalize;
    };

    const Case cases[] = {
        {Value (-23.0f, "LUFS", -140.0f, 1.0f), Value (1.0f, "LU", 0.0f, 10.0f), true, true},
        {Value (lowest, "LKFS", lowest, 0.0f), Value(), true, false},
        {Value (0.01f, "sec", 0.0f, 5.0f), Value(), false, true},
        {Value (0.15f, "sec", 0.0f, 5.0f), Value(), false, false},
        {Value (-1.0e-7f, "dBTP", -60.0f, 10.0f), Value(), true, true},
    };

    for (const auto& c : cases)
    {
        ProcessingValue original ("Name with <&> \"quotes\"", "Description", c.value, c.tolerance);
        original.setActive (c.scan, c.normalize);

        const auto copy = readBack (original);
        EXPECT_TRUE (original.equals (*copy)) << original.describe();
        // The stored number itself reads back to the very same float.
        EXPECT_EQ (copy->getValue().value, c.value.value) << original.describe();
        EXPECT_EQ (copy->getValue().minimum, c.value.minimum) << original.describe();

        const auto cloned = original.clone();
        EXPECT_TRUE (original.equals (*cloned));
        EXPECT_NE (cloned.get(), &original);
    }
}

TEST (ProcessingValue, XmlFormIsTheStoredOne)
{
    const ProcessingValue value ("Integrated Loudness", "Integrated Loudness", Value (-23.0f, "LUFS", -140.0f, 1.0f));
    const auto xml = value.toXml();

    EXPECT_EQ (xml->getTagName(), "ProcessingValue");
    const auto* valueElement = xml->getChildByName ("Value");
    const auto* toleranceElement = xml->getChildByName ("Tolerance");
    ASSERT_NE (valueElement, nullptr);
    ASSERT_NE (toleranceElement, nullptr); // written even when empty
    EXPECT_EQ (valueElement->getStringAttribute ("range"), "-140.00000000000000000000;1.00000000000000000000");
    EXPECT_EQ (valueElement->getDoubleAttribute ("value"), -23.0);
    EXPECT_EQ (toleranceElement->getStringAttribute ("range"), "0.00000000000000000000;0.00000000000000000000");
    EXPECT_EQ (xml->getStringAttribute ("isActivOnScanning"), "1");
    EXPECT_EQ (xml->getStringAttribute ("isActivOnNormalizing"), "1");

    EXPECT_EQ (value.describe(),
               "name (Integrated Loudness);description (Integrated Loudness);isActivOnScanning (1);"
               "isActivOnNormalizing (1);value (-23.0);unit (LUFS);"
               "range (-140.00000000000000000000;1.00000000000000000000);"
               "value (0.0);unit ();range (0.00000000000000000000;0.00000000000000000000);");
}

TEST (ProcessingValue, FromXmlReadsMissingPartsAsEmptyAndSwitchesAsOff)
{
    const auto bare = ProcessingValue::fromXml (juce::XmlElement ("Anything"));
    EXPECT_TRUE (bare->getName().isEmpty());
    EXPECT_TRUE (bare->getValue().isEmpty());
    EXPECT_TRUE (bare->getTolerance().isEmpty());
    EXPECT_FALSE (bare->isActivOnScanning());
    EXPECT_FALSE (bare->isActivOnNormalizing());

    const auto parsed = juce::parseXML (R"(<X name="Max. True Peak"><Value value="-1" unit="dBTP" range="-60"/></X>)");
    const auto partial = ProcessingValue::fromXml (*parsed);
    EXPECT_EQ (partial->getValue(), Value (-1.0f, "dBTP", -60.0f, 0.0f));
    EXPECT_FALSE (ProcessingValue::isWellFormedXml (*parsed)); // one end of the range only
}

TEST (ProcessingValue, MalformedXmlIsRecognised)
{
    struct Case
    {
        const char* what;
        const char* xml;
        bool wellFormed;
    };

    const Case cases[] = {
        {"complete", R"(<V name="n"><Value value="-1.5" unit="dB" range="-2;3e1"/><Tolerance value="0" unit="" range="0;0"/></V>)", true},
        {"no tolerance child", R"(<V name="n"><Value value="-1.5" unit="dB" range="-2;3"/></V>)", true},
        {"lowest float range", R"(<V name="n"><Value value="-70" unit="LUFS" range="-340282346638528859811704183484516925440.00000000000000000000;0.00000000000000000000"/></V>)", true},
        {"no name", R"(<V><Value value="-1.5" unit="dB" range="-2;3"/></V>)", false},
        {"no Value child", R"(<V name="n"><Tolerance value="0" unit="" range="0;0"/></V>)", false},
        {"value not a number", R"(<V name="n"><Value value="loud" unit="dB" range="-2;3"/></V>)", false},
        {"value with trailing text", R"(<V name="n"><Value value="-1.5dB" unit="dB" range="-2;3"/></V>)", false},
        {"value missing", R"(<V name="n"><Value unit="dB" range="-2;3"/></V>)", false},
        {"value nan", R"(<V name="n"><Value value="nan" unit="dB" range="-2;3"/></V>)", false},
        {"value infinite", R"(<V name="n"><Value value="-inf" unit="dB" range="-2;3"/></V>)", false},
        {"value beyond float", R"(<V name="n"><Value value="1e39" unit="dB" range="-2;3"/></V>)", false},
        {"exponent of many digits", R"(<V name="n"><Value value="3e40282346638528859811" unit="dB" range="-2;3"/></V>)", false},
        {"hexadecimal value", R"(<V name="n"><Value value="0x10" unit="dB" range="-2;3"/></V>)", false},
        {"range with three parts", R"(<V name="n"><Value value="1" unit="dB" range="-2;3;4"/></V>)", false},
        {"range not numbers", R"(<V name="n"><Value value="1" unit="dB" range="a;b"/></V>)", false},
        {"bad tolerance", R"(<V name="n"><Value value="1" unit="dB" range="-2;3"/><Tolerance value="x" unit="" range="0;0"/></V>)", false},
    };

    for (const auto& c : cases)
    {
        const auto parsed = juce::parseXML (juce::String (c.xml));
        ASSERT_NE (parsed, nullptr) << c.what;
        EXPECT_EQ (ProcessingValue::isWellFormedXml (*parsed), c.wellFormed) << c.what;
        // Reading never fails, whatever the input.
        EXPECT_NE (ProcessingValue::fromXml (*parsed), nullptr) << c.what;
    }
}

TEST (ProcessingValue, CatalogueHoldsTheThirteenSharedNames)
{
    struct Expected
    {
        const char* name;
        const char* description;
        const char* fixedUnit;
        float minimum, maximum;
    };

    // Written out here independently of the code: these texts are stored in settings and
    // profile files and shown in reports.
    const Expected expected[] = {
        {"Ignore Heads", "Ignores a given time at the begin of the measured file", "sec", 0, 1000},
        {"Integrated Loudness", "Integrated Loudness", nullptr, -140, 1},
        {"AbsoluteLoudnessThreshold", "Absolute loudness threshold for gated programm loudness standards", nullptr, lowest, 0},
        {"RelativeLoudnessThreshold", "Relative loudness threshold for gated programm loudness standards", nullptr, lowest, 0},
        {"RelativeLRAThreshold", "Relative loudness threshold for gated loudness range standards", "LUFS", lowest, 0},
        {"Max. True Peak", "Maximum True Peak", "dBTP", -60, 10},
        {"Max. Momentary", "Maximum Momentary Loudness", nullptr, -140, 0},
        {"Max. Short-Term", "Maximum Short-Term Loudness", nullptr, -140, 0},
        {"Max. Loudness Range", "Maximum Loudness Range", nullptr, 0, 120},
        {"Use True Peak Limiter", "Use True Peak Limiter to avoid true peak overshots", "OnOff", 0, 1},
        {"Limiter Threshold", "Limiter Threshold", "dBFS", -160, 0},
        {"Limiter AttackTime", "Limiter AttackTime", "sec", 0, 5},
        {"Limiter ReleaseTime", "Limiter ReleaseTime", "sec", 0, 5},
    };

    const auto& catalogue = ProcessingValue::getCatalogue();
    ASSERT_EQ (catalogue.size(), std::size (expected));

    for (size_t i = 0; i < catalogue.size(); ++i)
    {
        EXPECT_STREQ (catalogue[i].name, expected[i].name) << i;
        EXPECT_STREQ (catalogue[i].description, expected[i].description) << i;
        EXPECT_EQ (juce::String (catalogue[i].fixedUnit), juce::String (expected[i].fixedUnit)) << i;
        EXPECT_EQ (catalogue[i].minimum, expected[i].minimum) << i;
        EXPECT_EQ (catalogue[i].maximum, expected[i].maximum) << i;
    }
}
} // namespace
