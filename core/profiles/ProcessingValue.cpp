#include "core/profiles/ProcessingValue.h"

#include <cmath>
#include <locale>
#include <optional>
#include <sstream>

namespace
{
// Numbers closer than this are the same setting: the XML and the editors round floats.
constexpr float equalityEpsilon = 1.0e-4f;

bool nearlyEqual (float a, float b) noexcept
{
    return std::abs ((double)a - (double)b) < (double)equalityEpsilon;
}

/** Reads a whole text as a finite number that fits a float; nothing else is accepted
    (no trailing characters, no "nan" or "inf", nothing beyond the float range). */
std::optional<float> parseFloat (const juce::String& text)
{
    auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return std::nullopt;

    // The standard stream in the classic locale rather than JUCE's reader: JUCE's
    // overflows a signed int on an exponent of many digits (a damaged file's "1e4028...").
    std::istringstream in (trimmed.toStdString());
    in.imbue (std::locale::classic());
    double number = 0.0;
    in >> std::noskipws >> number;

    if (in.fail() || in.peek() != std::char_traits<char>::eof() || !std::isfinite (number))
        return std::nullopt;

    // The double form of the lowest float is written with 16 digits and reads back a
    // little beyond the float range; anything closer than half a float step to the
    // largest float rounds to it, as the float conversion itself would.
    constexpr double largest = std::numeric_limits<float>::max();
    const double halfStepAboveLargest = largest + std::ldexp (1.0, 103);

    if (std::abs (number) >= halfStepAboveLargest)
        return std::nullopt;

    return (float)juce::jlimit (-largest, largest, number);
}

juce::String formatRangeEnd (float number)
{
    return juce::String (number, 20, false);
}

juce::StringArray splitRange (const juce::String& range)
{
    return juce::StringArray::fromTokens (range, ";", "");
}

void appendAttributes (juce::String& text, const juce::XmlElement* element)
{
    if (element == nullptr)
        return;

    for (int i = 0; i < element->getNumAttributes(); ++i)
        text << element->getAttributeName (i) << " (" << element->getAttributeValue (i) << ");";
}

const char* const valueTag = "Value";
const char* const toleranceTag = "Tolerance";
} // namespace

//==============================================================================
ProcessingValue::Value::Value (float valueIn, const juce::String& unitIn, float minimumIn, float maximumIn)
    : value (valueIn)
    , unit (unitIn)
    , minimum (minimumIn)
    , maximum (maximumIn)
{
}

bool ProcessingValue::Value::isEmpty() const noexcept
{
    return value == 0.0f && unit.isEmpty() && nearlyEqual (minimum, 0.0f) && nearlyEqual (maximum, 0.0f);
}

bool ProcessingValue::Value::operator== (const Value& other) const noexcept
{
    return nearlyEqual (value, other.value) && nearlyEqual (minimum, other.minimum) && nearlyEqual (maximum, other.maximum) && unit == other.unit;
}

std::unique_ptr<juce::XmlElement> ProcessingValue::Value::toXml (const juce::String& tagName) const
{
    auto element = std::make_unique<juce::XmlElement> (tagName);
    element->setAttribute ("value", (double)value);
    element->setAttribute ("unit", unit);
    element->setAttribute ("range", formatRangeEnd (minimum) + ";" + formatRangeEnd (maximum));
    return element;
}

ProcessingValue::Value ProcessingValue::Value::fromXml (const juce::XmlElement& element)
{
    const auto parts = splitRange (element.getStringAttribute ("range"));

    Value result;
    result.value = parseFloat (element.getStringAttribute ("value")).value_or (0.0f);
    result.unit = element.getStringAttribute ("unit");
    result.minimum = parts.size() > 0 ? parseFloat (parts[0]).value_or (0.0f) : 0.0f;
    result.maximum = parts.size() > 1 ? parseFloat (parts[1]).value_or (0.0f) : 0.0f;
    return result;
}

bool ProcessingValue::Value::isWellFormedXml (const juce::XmlElement& element)
{
    const auto parts = splitRange (element.getStringAttribute ("range"));

    return parseFloat (element.getStringAttribute ("value")).has_value() && parts.size() == 2 && parseFloat (parts[0]).has_value() && parseFloat (parts[1]).has_value();
}

//==============================================================================
ProcessingValue::ProcessingValue (const juce::String& nameIn, const juce::String& descriptionIn,
                                  const Value& valueIn, const Value& toleranceIn)
    : name (nameIn)
    , description (descriptionIn)
    , value (valueIn)
    , tolerance (toleranceIn)
{
}

ProcessingValue::ProcessingValue (const juce::String& nameIn, const juce::String& descriptionIn,
                                  const Value& valueIn)
    : ProcessingValue (nameIn, descriptionIn, valueIn, Value())
{
}

std::unique_ptr<ProcessingValue> ProcessingValue::clone() const
{
    return fromXml (*toXml());
}

void ProcessingValue::setActive (bool onScanning, bool onNormalizing) noexcept
{
    activOnScanning = onScanning;
    activOnNormalizing = onNormalizing;
}

bool ProcessingValue::equals (const ProcessingValue& other) const
{
    return name == other.name && description == other.description && value == other.value && tolerance == other.tolerance && activOnScanning == other.activOnScanning && activOnNormalizing == other.activOnNormalizing;
}

bool ProcessingValue::isCompliant (float measured) const noexcept
{
    // Reports and the table show one decimal, so the verdict judges what the user reads.
    // Single precision and ties to even (the default rounding mode) on purpose: -0.95
    // becomes -1.0, -24.05 becomes -24.0.
    const float scaled = measured * 10.0f;
    const float rounded = std::nearbyint (scaled) / 10.0f;
    return isWithin (rounded);
}

bool ProcessingValue::isCompliantExact (float measured) const noexcept
{
    return isWithin (measured);
}

bool ProcessingValue::isWithin (float measured) const noexcept
{
    if (tolerance.isEmpty())
        return measured <= value.value;

    return value.value - tolerance.value <= measured && measured <= value.value + tolerance.value;
}

std::unique_ptr<juce::XmlElement> ProcessingValue::toXml() const
{
    auto element = std::make_unique<juce::XmlElement> ("ProcessingValue");
    element->setAttribute ("name", name);
    element->setAttribute ("description", description);
    element->addChildElement (value.toXml (valueTag).release());
    element->addChildElement (tolerance.toXml (toleranceTag).release());
    element->setAttribute ("isActivOnScanning", activOnScanning ? "1" : "0");
    element->setAttribute ("isActivOnNormalizing", activOnNormalizing ? "1" : "0");
    return element;
}

std::unique_ptr<ProcessingValue> ProcessingValue::fromXml (const juce::XmlElement& element)
{
    const auto* valueElement = element.getChildByName (valueTag);
    const auto* toleranceElement = element.getChildByName (toleranceTag);

    auto result = std::make_unique<ProcessingValue> (
        element.getStringAttribute ("name"), element.getStringAttribute ("description"),
        valueElement != nullptr ? Value::fromXml (*valueElement) : Value(),
        toleranceElement != nullptr ? Value::fromXml (*toleranceElement) : Value());

    result->setActive (element.getBoolAttribute ("isActivOnScanning", false),
                       element.getBoolAttribute ("isActivOnNormalizing", false));
    return result;
}

bool ProcessingValue::isWellFormedXml (const juce::XmlElement& element)
{
    const auto* valueElement = element.getChildByName (valueTag);
    const auto* toleranceElement = element.getChildByName (toleranceTag);

    return element.getStringAttribute ("name").isNotEmpty() && valueElement != nullptr && Value::isWellFormedXml (*valueElement) && (toleranceElement == nullptr || Value::isWellFormedXml (*toleranceElement));
}

juce::String ProcessingValue::describe() const
{
    const auto element = toXml();

    juce::String text;
    appendAttributes (text, element.get());
    appendAttributes (text, element->getChildByName (valueTag));
    appendAttributes (text, element->getChildByName (toleranceTag));
    return text;
}

const std::array<ProcessingValueCatalogueEntry, 13>& ProcessingValue::getCatalogue() noexcept
{
    namespace names = ProcessingValueNames;

    static const std::array<ProcessingValueCatalogueEntry, 13> catalogue{{
        {names::ignoreHeads, "Ignores a given time at the begin of the measured file", "sec", 0.0f, 1000.0f},
        {names::integratedLoudness, "Integrated Loudness", nullptr, -140.0f, 1.0f},
        {names::absoluteLoudnessThreshold, "Absolute loudness threshold for gated programm loudness standards",
         nullptr, lowestFloat, 0.0f},
        {names::relativeLoudnessThreshold, "Relative loudness threshold for gated programm loudness standards",
         nullptr, lowestFloat, 0.0f},
        {names::relativeLraThreshold, "Relative loudness threshold for gated loudness range standards", "LUFS",
         lowestFloat, 0.0f},
        {names::maxTruePeak, "Maximum True Peak", "dBTP", -60.0f, 10.0f},
        {names::maxMomentary, "Maximum Momentary Loudness", nullptr, -140.0f, 0.0f},
        {names::maxShortTerm, "Maximum Short-Term Loudness", nullptr, -140.0f, 0.0f},
        {names::maxLoudnessRange, "Maximum Loudness Range", nullptr, 0.0f, 120.0f},
        {names::useTruePeakLimiter, "Use True Peak Limiter to avoid true peak overshots", "OnOff", 0.0f, 1.0f},
        {names::limiterThreshold, "Limiter Threshold", "dBFS", -160.0f, 0.0f},
        {names::limiterAttackTime, "Limiter AttackTime", "sec", 0.0f, 5.0f},
        {names::limiterReleaseTime, "Limiter ReleaseTime", "sec", 0.0f, 5.0f},
    }};

    return catalogue;
}
