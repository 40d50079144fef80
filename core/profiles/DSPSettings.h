#pragma once

#include "core/profiles/ProcessingProfile.h"
#include "engine/state/InternalStateModul.h"

#include <juce_events/juce_events.h>

/** The list of processing profiles and the current profile, stored in the settings file
    as the state module "MeasureSettings".

    The list starts with the seven built-in profiles (StandardProfiles); user profiles
    follow in the order they were added. Names are unique and every lookup compares them
    exactly. The current profile always points into the list: replacing it makes the
    replacement current, and removing it selects a neighbour first.

    Listeners get a change message (asynchronous, coalesced) whenever setCurrentProfile()
    succeeds, also when the profile was current already, and when the current profile is
    replaced by addProfile().

    Thread: the list is changed on the message thread. Every operation takes the module's
    lock, so other threads may call cloneCurrentProfile(), getCurrentProfileName() and the
    other lookups that return values. Pointers handed out (getProfile(), getProfileAt(),
    getCurrentProfile()) stay valid only until the list changes: use them on the message
    thread, and edit a listed profile's values only while holding getLock(). */
class DSPSettings : public InternalStateModul, public juce::ChangeBroadcaster
{
public:
    /** Module "MeasureSettings" holding the seven built-in profiles, the first current. */
    DSPSettings();
    ~DSPSettings() override;

    /** @returns the profile with that name, or nullptr. */
    ProcessingProfile* getProfile (const juce::String& profileName) const;

    /** @returns the index of the profile with that name, or -1. */
    int indexOfProfile (const juce::String& profileName) const;

    /** @returns the profile at the index, or nullptr outside the list. */
    ProcessingProfile* getProfileAt (int index) const;

    int getNumProfiles() const;

    /** Profiles marked standard. */
    int getNumStandardProfiles() const;

    /** Profiles that are standard or not removable: the index of the first user profile
        while every user profile is removable. */
    int getNumNonRemovableProfiles() const;

    /** Never null. */
    ProcessingProfile* getCurrentProfile() const;
    juce::String getCurrentProfileName() const;
    int getCurrentProfileIndex() const;

    /** A deep copy of the current profile with the same name, custom, without
        description: what a job works on. Thread: any. */
    std::unique_ptr<ProcessingProfile> cloneCurrentProfile() const;

    /** Makes the named profile current and sends a change message.
        @returns false, changing nothing, when no profile has that name. */
    bool setCurrentProfile (const juce::String& profileName);

    /** setCurrentProfile() without a result, for value bindings. */
    void selectProfile (const juce::String& profileName);

    /** setCurrentProfile() with the name at the index; false outside the list. */
    bool selectProfileAt (int index);

    /** Adds a profile, taking ownership in every case (a refused one is deleted).
        - no profile of that name: appended; true.
        - one exists and replaceExisting: the old one is deleted and the new one appended
          at the end; when the old one was current, the new one becomes current; true.
        - one exists, renameIfExists: a clone named name_1, name_2 ... (the first free of
          up to _1000) is appended; false when all are taken.
        - otherwise false.
        @returns false for a null profile. */
    bool addProfile (std::unique_ptr<ProcessingProfile> profile, bool replaceExisting, bool renameIfExists);

    /** Appends a clone of the source under newName (custom, removable, no description).
        @returns false when the source does not exist or newName is taken. */
    bool copyProfile (const juce::String& newName, const juce::String& sourceName);

    /** Selects the profile before it (the first one for indexes 0 and 1; for index 0 that
        is the one that moves to the front), then deletes the profile.
        @returns false when the name is absent or it is the only profile. */
    bool removeProfile (const juce::String& profileName);

    /** Writes the current profile to a profile file (see ProfileFile::write).
        @returns true only when the file was written completely. */
    bool exportCurrentProfile (const juce::File& file);

    /** The same for the named profile; false when there is none. */
    bool exportProfile (const juce::String& profileName, const juce::File& file);

    /** Reads a profile file and appends its profile as a custom, removable profile, named
        name or, when name is blank, after the file (ProfileFile::getProfileNameFor).
        @returns false when the file is refused (ProfileFile::read) or the name is taken;
                 with selectAfterImport, the result of making the profile current. */
    bool importProfile (const juce::File& file, const juce::String& profileName, bool selectAfterImport);

    /** Restores user profiles (a stored one with a listed name replaces it; damaged ones
        and ones marked standard are skipped) and the current profile by name (kept when
        the name is absent). */
    void restoreState (const juce::XmlElement& element) override;

    /** Writes "currentProfileName" and one "ProcessingProfile" child per user profile. */
    void storeState (juce::XmlElement& element) override;

    /** The lock guarding the list, the current profile and the listed profiles' values. */
    const juce::CriticalSection& getLock() const noexcept { return lock; }

private:
    /** Caller holds the lock. */
    int indexOfLocked (const juce::String& profileName) const;
    juce::String findFreeNameLocked (const juce::String& profileName) const;

    juce::CriticalSection lock;
    ProcessingProfile* currentProfile = nullptr;
    juce::OwnedArray<ProcessingProfile> profiles;

    JUCE_DECLARE_NON_COPYABLE (DSPSettings)
};
