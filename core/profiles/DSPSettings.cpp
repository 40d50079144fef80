#include "core/profiles/DSPSettings.h"

#include "core/profiles/ProfileFile.h"
#include "core/profiles/StandardProfiles.h"

namespace
{
const char* const profileTag = "ProcessingProfile";
const char* const currentNameAttribute = "currentProfileName";

// Suffixes _1 .. _1000 are tried before a renamed add gives up.
constexpr int maxRenameSuffix = 1000;
} // namespace

DSPSettings::DSPSettings()
    : InternalStateModul ("MeasureSettings")
{
    for (auto& profile : StandardProfiles::createAll())
        profiles.add (profile.release());

    currentProfile = profiles.getFirst();
}

DSPSettings::~DSPSettings() = default;

int DSPSettings::indexOfLocked (const juce::String& profileName) const
{
    for (int i = 0; i < profiles.size(); ++i)
        if (profiles.getUnchecked (i)->getName() == profileName)
            return i;

    return -1;
}

ProcessingProfile* DSPSettings::getProfile (const juce::String& profileName) const
{
    const juce::ScopedLock sl (lock);
    return profiles[indexOfLocked (profileName)];
}

int DSPSettings::indexOfProfile (const juce::String& profileName) const
{
    const juce::ScopedLock sl (lock);
    return indexOfLocked (profileName);
}

ProcessingProfile* DSPSettings::getProfileAt (int index) const
{
    const juce::ScopedLock sl (lock);
    return profiles[index];
}

int DSPSettings::getNumProfiles() const
{
    const juce::ScopedLock sl (lock);
    return profiles.size();
}

int DSPSettings::getNumStandardProfiles() const
{
    const juce::ScopedLock sl (lock);
    return (int)std::count_if (profiles.begin(), profiles.end(),
                               [] (const ProcessingProfile* p)
                               { return p->isStandardProfile(); });
}

int DSPSettings::getNumNonRemovableProfiles() const
{
    const juce::ScopedLock sl (lock);
    return (int)std::count_if (profiles.begin(), profiles.end(), [] (const ProcessingProfile* p)
                               { return p->isStandardProfile() || !p->isRemovable(); });
}

ProcessingProfile* DSPSettings::getCurrentProfile() const
{
    const juce::ScopedLock sl (lock);
    return currentProfile;
}

juce::String DSPSettings::getCurrentProfileName() const
{
    const juce::ScopedLock sl (lock);
    return currentProfile->getName();
}

int DSPSettings::getCurrentProfileIndex() const
{
    const juce::ScopedLock sl (lock);
    return profiles.indexOf (currentProfile);
}

std::unique_ptr<ProcessingProfile> DSPSettings::cloneCurrentProfile() const
{
    const juce::ScopedLock sl (lock);
    return currentProfile->clone ({});
}

bool DSPSettings::setCurrentProfile (const juce::String& profileName)
{
    {
        const juce::ScopedLock sl (lock);
        auto* profile = profiles[indexOfLocked (profileName)];

        if (profile == nullptr)
            return false;

        currentProfile = profile;
    }

    sendChangeMessage();
    return true;
}

void DSPSettings::selectProfile (const juce::String& profileName)
{
    setCurrentProfile (profileName);
}

bool DSPSettings::selectProfileAt (int index)
{
    const auto* profile = getProfileAt (index);
    return profile != nullptr && setCurrentProfile (profile->getName());
}

juce::String DSPSettings::findFreeNameLocked (const juce::String& profileName) const
{
    for (int suffix = 1; suffix <= maxRenameSuffix; ++suffix)
    {
        const auto candidate = profileName + "_" + juce::String (suffix);

        if (indexOfLocked (candidate) < 0)
            return candidate;
    }

    return {};
}

bool DSPSettings::addProfile (std::unique_ptr<ProcessingProfile> profile, bool replaceExisting,
                              bool renameIfExists)
{
    if (profile == nullptr)
        return false;

    bool replacedCurrent = false;

    {
        const juce::ScopedLock sl (lock);
        const auto existing = indexOfLocked (profile->getName());

        if (existing >= 0 && replaceExisting)
        {
            replacedCurrent = profiles.getUnchecked (existing) == currentProfile;
            profiles.remove (existing);
        }
        else if (existing >= 0)
        {
            if (!renameIfExists)
                return false;

            const auto freeName = findFreeNameLocked (profile->getName());

            if (freeName.isEmpty())
                return false;

            profile = profile->clone (freeName);
        }

        auto* added = profiles.add (profile.release());

        // The old current profile was just deleted: its replacement takes its place.
        if (replacedCurrent)
            currentProfile = added;
    }

    if (replacedCurrent)
        sendChangeMessage();

    return true;
}

bool DSPSettings::copyProfile (const juce::String& newName, const juce::String& sourceName)
{
    std::unique_ptr<ProcessingProfile> copy;

    {
        const juce::ScopedLock sl (lock);
        const auto* source = profiles[indexOfLocked (sourceName)];

        if (source == nullptr)
            return false;

        copy = source->clone (newName);
    }

    return addProfile (std::move (copy), false, false);
}

bool DSPSettings::removeProfile (const juce::String& profileName)
{
    {
        const juce::ScopedLock sl (lock);
        const auto index = indexOfLocked (profileName);

        // The list may never be empty: the current profile must point into it.
        if (index < 0 || profiles.size() < 2)
            return false;

        // The profile before it becomes current; for the first profile that is the one
        // that moves to the front, so the current profile never points at a deleted one.
        const auto next = index >= 2 ? index - 1 : (index == 1 ? 0 : 1);
        currentProfile = profiles.getUnchecked (next);
        profiles.remove (index);
    }

    sendChangeMessage();
    return true;
}

bool DSPSettings::exportCurrentProfile (const juce::File& file)
{
    const juce::ScopedLock sl (lock);
    return ProfileFile::write (*currentProfile, file).wasOk();
}

bool DSPSettings::exportProfile (const juce::String& profileName, const juce::File& file)
{
    const juce::ScopedLock sl (lock);
    const auto* profile = profiles[indexOfLocked (profileName)];
    return profile != nullptr && ProfileFile::write (*profile, file).wasOk();
}

bool DSPSettings::importProfile (const juce::File& file, const juce::String& profileName, bool selectAfterImport)
{
    const auto nameToUse = profileName.containsNonWhitespaceChars() ? profileName
                                                                    : ProfileFile::getProfileNameFor (file);

    std::unique_ptr<ProcessingProfile> imported;

    if (ProfileFile::read (file, nameToUse, imported).failed())
        return false;

    // An imported profile is the user's own, whatever the file says: a profile marked
    // standard could not be removed and would not be kept in the settings file.
    auto custom = std::make_unique<ProcessingProfile> (imported->getName(), false);
    custom->setDescription (imported->getDescription());

    for (const auto* value : imported->getValues())
        custom->addValue (value->clone());

    const auto addedName = custom->getName();

    if (!addProfile (std::move (custom), false, false))
        return false;

    return !selectAfterImport || setCurrentProfile (addedName);
}

void DSPSettings::restoreState (const juce::XmlElement& element)
{
    for (const auto* child : element.getChildIterator())
    {
        auto profile = ProcessingProfile::fromXml (*child, {});

        if (profile != nullptr && !profile->isStandardProfile())
            addProfile (std::move (profile), true, true);
    }

    if (element.hasAttribute (currentNameAttribute))
        setCurrentProfile (element.getStringAttribute (currentNameAttribute));
}

void DSPSettings::storeState (juce::XmlElement& element)
{
    const juce::ScopedLock sl (lock);
    element.setAttribute (currentNameAttribute, currentProfile->getName());

    for (const auto* profile : profiles)
        if (!profile->isStandardProfile())
            profile->writeToXml (*element.createNewChildElement (profileTag));
}
