#pragma once

#include "core/profiles/ProcessingValue.h"

#include <memory>
#include <vector>

/** A named rule set against which files are measured and normalised: the thirteen values
    of the catalogue (ProcessingValue::getCatalogue()), in catalogue order.

    A profile owns its values. Copies are made with clone() only and are deep.

    Standard (built-in) profiles are never removable, whatever setRemovable() was told.

    Thread: none of its own. Profiles of the list (DSPSettings) are changed on the message
    thread under the list's lock; a job's copy is read by the one worker processing it. */
class ProcessingProfile
{
public:
    /** An empty profile: no values, empty description, removable unless standard. */
    ProcessingProfile (const juce::String& name, bool isStandardProfile);

    /** The same, adopting the given values in order. */
    ProcessingProfile (const juce::String& name, bool isStandardProfile,
                       std::vector<std::unique_ptr<ProcessingValue>> values);

    ProcessingProfile (const ProcessingProfile&) = delete;
    ProcessingProfile& operator= (const ProcessingProfile&) = delete;

    juce::String getName() const { return name; }
    const juce::String& getDescription() const noexcept { return description; }
    void setDescription (const juce::String& newDescription) { description = newDescription; }

    /** @returns the first value whose name equals the argument exactly, or nullptr. */
    ProcessingValue* getValue (const juce::String& valueName) noexcept;
    const ProcessingValue* getValue (const juce::String& valueName) const noexcept;

    int getNumValues() const noexcept { return values.size(); }

    /** @returns the value at the index, or nullptr outside 0 .. getNumValues() - 1. */
    ProcessingValue* getValueAt (int index) const noexcept { return values[index]; }

    /** @returns the value pointers in order; the profile keeps owning them. */
    juce::Array<ProcessingValue*> getValues() const;

    /** Appends the value and takes ownership; a null value is ignored. */
    void addValue (std::unique_ptr<ProcessingValue> value);

    bool isStandardProfile() const noexcept { return standardProfile; }
    bool isCustomProfile() const noexcept { return !standardProfile; }

    /** Always false for a standard profile. */
    bool isRemovable() const noexcept { return removable && !standardProfile; }

    /** Has no effect on a standard profile. */
    void setRemovable (bool shouldBeRemovable) noexcept;

    /** A deep copy named newName (or this profile's name when newName is empty); the copy
        is custom and removable and has an empty description. */
    std::unique_ptr<ProcessingProfile> clone (const juce::String& newName) const;

    /** True when both hold the same number of values and every pair of values with the
        same name is equal (ProcessingValue::equals). Names, descriptions and flags of the
        profiles are not compared. */
    bool hasSameValues (const ProcessingProfile& other) const;

    /** True when every one of the thirteen catalogue names is held exactly once: what the
        measuring and normalising code needs to find. */
    bool hasAllCatalogueValues() const;

    /** Writes attributes "profileName", "profileDescription", "isStandardProfile",
        "isRemovable" (isRemovable(), so "0" for a standard profile) and "numValues", then
        one "ProcessingValue" child per value, into the given element. */
    void writeToXml (juce::XmlElement& element) const;

    /** Reads the form of writeToXml(), whatever the element's tag.
        @param nameOverride  used as the name when not empty, else "profileName".
        @returns nullptr when "profileName" is missing, when the number of child elements
                 differs from "numValues", when a value is malformed
                 (ProcessingValue::isWellFormedXml), or when the values do not hold each
                 catalogue name exactly once; otherwise the profile. */
    static std::unique_ptr<ProcessingProfile> fromXml (const juce::XmlElement& element,
                                                       const juce::String& nameOverride = {});

    /** Whether the preferences page shows a row for the value: false for the limiter
        threshold and times, "Ignore Heads" and the three gating thresholds. */
    static bool isShownParameter (const juce::String& valueName);

private:
    juce::String name;
    juce::String description;
    bool standardProfile;
    bool removable;
    juce::OwnedArray<ProcessingValue> values;
};
