#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <limits>
#include <memory>

/** The thirteen value names that profiles, workers, the job table and the reports share.
    Every lookup matches a name exactly (case-sensitive). */
namespace ProcessingValueNames
{
constexpr const char* ignoreHeads = "Ignore Heads";
constexpr const char* integratedLoudness = "Integrated Loudness";
constexpr const char* absoluteLoudnessThreshold = "AbsoluteLoudnessThreshold";
constexpr const char* relativeLoudnessThreshold = "RelativeLoudnessThreshold";
constexpr const char* relativeLraThreshold = "RelativeLRAThreshold";
constexpr const char* maxTruePeak = "Max. True Peak";
constexpr const char* maxMomentary = "Max. Momentary";
constexpr const char* maxShortTerm = "Max. Short-Term";
constexpr const char* maxLoudnessRange = "Max. Loudness Range";
constexpr const char* useTruePeakLimiter = "Use True Peak Limiter";
constexpr const char* limiterThreshold = "Limiter Threshold";
constexpr const char* limiterAttackTime = "Limiter AttackTime";
constexpr const char* limiterReleaseTime = "Limiter ReleaseTime";
} // namespace ProcessingValueNames

/** One entry of the value catalogue: what every built-in profile holds for a name. */
struct ProcessingValueCatalogueEntry
{
    const char* name;
    const char* description;
    /** The unit, or nullptr where the profile's loudness unit ("LUFS" or "LKFS") is used. */
    const char* fixedUnit;
    float minimum;
    float maximum;
};

/** One named value of a processing profile: a target, limit, threshold, time or switch,
    with its unit and allowed range, an optional tolerance, and two switches saying whether
    the value takes part in the compliance verdict on a scanned (input) and on a normalised
    (output) result.

    Copies are made with clone() only (deep, through the XML form), so that no two owners
    share a value.

    Thread: none of its own. A value inside the profile list is changed on the message
    thread only; a job's copy is read by the one worker processing that job. */
class ProcessingValue
{
public:
    /** A number with its unit and allowed range. Copied by value. */
    struct Value
    {
        Value() = default;
        Value (float valueIn, const juce::String& unitIn, float minimumIn, float maximumIn);

        /** @returns the number itself. */
        float getValue() const noexcept { return value; }

        /** Stores the number unchanged; the range is not enforced here. */
        void setValue (float newValue) noexcept { value = newValue; }

        /** True when value is exactly 0, the unit is empty and minimum and maximum each
            lie within 1e-4 of 0: a value without tolerance carries this. */
        bool isEmpty() const noexcept;

        /** Same unit text and value, minimum and maximum each within 1e-4. */
        bool operator== (const Value& other) const noexcept;
        bool operator!= (const Value& other) const noexcept { return !operator== (other); }

        /** Writes "value" (double form), "unit" and "range" ("min;max", each with 20
            decimals in fixed notation) into a new element with the given tag. */
        std::unique_ptr<juce::XmlElement> toXml (const juce::String& tagName) const;

        /** Reads what toXml() writes. Never fails: a missing or unreadable number reads as
            0 and a missing unit as empty. */
        static Value fromXml (const juce::XmlElement& element);

        /** True when the element's "value" and both parts of its "range" are finite
            numbers that fit a float. */
        static bool isWellFormedXml (const juce::XmlElement& element);

        float value = 0.0f;
        juce::String unit;
        float minimum = 0.0f;
        float maximum = 0.0f;
    };

    /** Both switches start on. */
    ProcessingValue (const juce::String& name, const juce::String& description, const Value& value,
                     const Value& tolerance);

    /** A value without tolerance: the tolerance is the empty Value. */
    ProcessingValue (const juce::String& name, const juce::String& description, const Value& value);
    virtual ~ProcessingValue() = default;

    ProcessingValue (const ProcessingValue&) = delete;
    ProcessingValue& operator= (const ProcessingValue&) = delete;

    /** @returns a deep copy, made by writing this value to XML and reading it back. */
    virtual std::unique_ptr<ProcessingValue> clone() const;

    virtual Value& getTolerance() noexcept { return tolerance; }
    virtual const Value& getTolerance() const noexcept { return tolerance; }
    virtual Value& getValue() noexcept { return value; }
    virtual const Value& getValue() const noexcept { return value; }

    virtual bool isActivOnScanning() const noexcept { return activOnScanning; }
    virtual bool isActivOnNormalizing() const noexcept { return activOnNormalizing; }
    void setActivOnScanning (bool shouldBeActive) noexcept { activOnScanning = shouldBeActive; }
    void setActivOnNormalizing (bool shouldBeActive) noexcept { activOnNormalizing = shouldBeActive; }
    void setActive (bool onScanning, bool onNormalizing) noexcept;

    /** Same name, description and units, numbers within 1e-4, same switches. */
    virtual bool equals (const ProcessingValue& other) const;

    /** The compliance test of a measurement in the value's unit. The measurement is first
        rounded to one decimal (times 10 in float, nearest integer with ties to even,
        divided by 10). With an empty tolerance the value is a one-sided maximum
        (compliant when rounded <= value); otherwise compliant when
        value - tolerance <= rounded <= value + tolerance, both ends included. */
    bool isCompliant (float measured) const noexcept;

    /** The same test on the unrounded measurement. */
    bool isCompliantExact (float measured) const noexcept;

    /** Element "ProcessingValue": attributes "name", "description", children "Value" and
        "Tolerance" (always written), then attributes "isActivOnScanning" and
        "isActivOnNormalizing" ("1" or "0"). */
    virtual std::unique_ptr<juce::XmlElement> toXml() const;

    /** Reads the form of toXml() whatever the element's tag. Never null and never fails:
        missing texts read as empty, numbers as 0, switches as off, missing children as the
        empty Value. Use isWellFormedXml() to refuse damaged input. */
    static std::unique_ptr<ProcessingValue> fromXml (const juce::XmlElement& element);

    /** True when the element has a non-empty "name", a well-formed "Value" child and, when
        present, a well-formed "Tolerance" child. */
    static bool isWellFormedXml (const juce::XmlElement& element);

    /** Diagnostic text: every attribute of the value's element, then of its "Value" and
        "Tolerance" children, as name, " (", text and ");" without separators. */
    virtual juce::String describe() const;

    const juce::String& getName() const noexcept { return name; }
    const juce::String& getDescription() const noexcept { return description; }

    /** The thirteen catalogue entries in the order every built-in profile holds them. */
    static const std::array<ProcessingValueCatalogueEntry, 13>& getCatalogue() noexcept;

    /** The most negative finite float: the lower end of the thresholds' ranges. */
    static constexpr float lowestFloat = std::numeric_limits<float>::lowest();

private:
    bool isWithin (float rounded) const noexcept;

    juce::String name;
    juce::String description;
    Value value;
    Value tolerance;
    bool activOnScanning = true;
    bool activOnNormalizing = true;
};
