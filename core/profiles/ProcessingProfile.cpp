#include "core/profiles/ProcessingProfile.h"

namespace
{
bool childrenAreWellFormedValues (const juce::XmlElement& element)
{
    for (const auto* child : element.getChildIterator())
        if (!ProcessingValue::isWellFormedXml (*child))
            return false;

    return true;
}
} // namespace

ProcessingProfile::ProcessingProfile (const juce::String& nameIn, bool isStandard)
    : name (nameIn)
    , standardProfile (isStandard)
    , removable (!isStandard)
{
}

ProcessingProfile::ProcessingProfile (const juce::String& nameIn, bool isStandard,
                                      std::vector<std::unique_ptr<ProcessingValue>> valuesIn)
    : ProcessingProfile (nameIn, isStandard)
{
    for (auto& value : valuesIn)
        addValue (std::move (value));
}

ProcessingValue* ProcessingProfile::getValue (const juce::String& valueName) noexcept
{
    for (auto* value : values)
        if (value->getName() == valueName)
            return value;

    return nullptr;
}

const ProcessingValue* ProcessingProfile::getValue (const juce::String& valueName) const noexcept
{
    return const_cast<ProcessingProfile*> (this)->getValue (valueName);
}

juce::Array<ProcessingValue*> ProcessingProfile::getValues() const
{
    juce::Array<ProcessingValue*> result;
    result.addArray (values.begin(), values.size());
    return result;
}

void ProcessingProfile::addValue (std::unique_ptr<ProcessingValue> value)
{
    if (value != nullptr)
        values.add (value.release());
}

void ProcessingProfile::setRemovable (bool shouldBeRemovable) noexcept
{
    if (!standardProfile)
        removable = shouldBeRemovable;
}

std::unique_ptr<ProcessingProfile> ProcessingProfile::clone (const juce::String& newName) const
{
    auto copy = std::make_unique<ProcessingProfile> (newName.isEmpty() ? name : newName, false);

    for (const auto* value : values)
        copy->addValue (value->clone());

    return copy;
}

bool ProcessingProfile::hasSameValues (const ProcessingProfile& other) const
{
    if (values.size() != other.values.size())
        return false;

    for (const auto* mine : values)
        for (const auto* theirs : other.values)
            if (mine->getName() == theirs->getName() && !mine->equals (*theirs))
                return false;

    return true;
}

bool ProcessingProfile::hasAllCatalogueValues() const
{
    for (const auto& entry : ProcessingValue::getCatalogue())
    {
        int count = 0;

        for (const auto* value : values)
            if (value->getName() == entry.name)
                ++count;

        if (count != 1)
            return false;
    }

    return true;
}

void ProcessingProfile::writeToXml (juce::XmlElement& element) const
{
    element.setAttribute ("profileName", name);
    element.setAttribute ("profileDescription", description);
    element.setAttribute ("isStandardProfile", standardProfile ? "1" : "0");
    element.setAttribute ("isRemovable", isRemovable() ? "1" : "0");
    element.setAttribute ("numValues", values.size());

    for (const auto* value : values)
        element.addChildElement (value->toXml().release());
}

std::unique_ptr<ProcessingProfile> ProcessingProfile::fromXml (const juce::XmlElement& element,
                                                               const juce::String& nameOverride)
{
    if (!element.hasAttribute ("profileName"))
        return nullptr;

    // Everything downstream looks values up by name and needs real numbers, so a damaged
    // profile is refused here as a whole rather than failing later inside a job.
    if (element.getNumChildElements() != element.getIntAttribute ("numValues", 0) || !childrenAreWellFormedValues (element))
        return nullptr;

    const bool isStandard = element.getBoolAttribute ("isStandardProfile", false);
    auto profile = std::make_unique<ProcessingProfile> (
        nameOverride.isNotEmpty() ? nameOverride : element.getStringAttribute ("profileName"), isStandard);

    if (!isStandard)
        profile->setRemovable (element.getBoolAttribute ("isRemovable", false));

    profile->setDescription (element.getStringAttribute ("profileDescription"));

    for (const auto* child : element.getChildIterator())
        profile->addValue (ProcessingValue::fromXml (*child));

    if (!profile->hasAllCatalogueValues())
        return nullptr;

    return profile;
}

bool ProcessingProfile::isShownParameter (const juce::String& valueName)
{
    namespace names = ProcessingValueNames;

    static const juce::StringArray hidden{names::limiterThreshold, names::limiterAttackTime,
                                          names::limiterReleaseTime, names::ignoreHeads,
                                          names::absoluteLoudnessThreshold, names::relativeLoudnessThreshold,
                                          names::relativeLraThreshold};

    return !hidden.contains (valueName);
}
