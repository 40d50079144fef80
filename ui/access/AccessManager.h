#pragma once

#include "engine/state/InternalStateModul.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace sonorell
{
/** The administrator lock: an optional password that guards selected actions (the
    registered access objects; the program has one, the opening of the preferences).

    While protection is on, a request shows a password prompt over the main content and
    grants the action only for the administrator password (letter case ignored) or the
    fixed master password. Without a main content (findOverlayHost() answers null) nothing
    is shown and nothing is granted while protection is on.

    The password is never kept or stored as typed: the lock keeps a salted, iterated
    SHA-256 of its lower-cased text (so the check still ignores letter case) and writes
    that hash, its salt and its iteration count into the element "AccessManager". A plain
    "adminPassword" from an older settings file is accepted, hashed at once and never
    written again. The lock is advisory: deleting the settings file resets it.

    Thread: message thread for everything except getInstance, which may be called anywhere. */
class AccessManager : public InternalStateModul
{
public:
    /** A protected action. Constructing one registers it with the process-wide lock
        (unless an object with an equal id is registered already); destroying it
        unregisters it. */
    class AccessObject
    {
    public:
        AccessObject (const juce::String& id, const juce::String& title);
        virtual ~AccessObject();

        /** Runs the action; called once access is granted. */
        virtual void perform() = 0;

        const juce::String& getId() const noexcept { return id; }
        const juce::String& getTitle() const noexcept { return title; }

    private:
        const juce::String id;
        const juce::String title;

        JUCE_DECLARE_NON_COPYABLE (AccessObject)
    };

    /** Called with true when the action may run. */
    using AccessCallback = std::function<void (bool granted)>;

    /** The master password, accepted in any letter case. */
    static constexpr const char* masterPassword = "qrx-master";

    /** Iterations of the password hash for passwords stored from now on. */
    static constexpr int defaultHashIterations = 100000;

    /** The most iterations a stored password may ask for (a check then takes well under a
        second); a stored count outside 1 ... this makes the password unreadable. */
    static constexpr int maxHashIterations = 1000000;

    /** A lock with protection off and no password, registered nowhere. */
    AccessManager();
    ~AccessManager() override;

    /** The process-wide lock, created on first use (no static initialisation order).
        Thread: any. */
    static AccessManager& getInstance();

    bool isAdminModeEnabled() const noexcept { return adminModeEnabled; }

    /** Switching on while no password is stored does not switch on: it opens the
        new-password dialogs (with no callback) instead. Everything else stores on. */
    void setAdminModeEnabled (bool on);

    /** Whether the action with that id needs the password: protection on, for any id. */
    bool isProtected (const juce::String& id) const noexcept;

    /** Whether an administrator password is stored. */
    bool hasAdminPassword() const noexcept { return passwordHash.isNotEmpty(); }

    /** Replaces the password (an empty text removes it); salt and hash are made anew. */
    void setAdminPassword (const juce::String& password);

    /** True for the stored password in any letter case or for the master password in
        any letter case; blanks count. */
    bool isAcceptedPassword (const juce::String& entry) const;

    /** With protection off: onResult (true) at once and nothing is shown. With protection
        on: the password prompt (showPasswordPrompt). onEnd, when set, runs exactly once
        when the request is over, whatever its outcome (after onResult). */
    void requestAccess (AccessCallback onResult, std::function<void()> onEnd = {});

    /** Shows the prompt "These action needs privileges! Please enter password." onResult
        (true) runs only for an accepted entry, never with false: "OK" with the password or
        the master password, or "Cancel" with the master password. A wrong entry with "OK"
        posts the message "The entered password it not correct"; "Cancel" with a wrong entry
        just closes the prompt. onEnd runs exactly once when the prompt is answered or
        deleted unanswered (also at once when there is no main content to show it on). */
    void showPasswordPrompt (AccessCallback onResult, std::function<void()> onEnd = {});

    /** The two new-password dialogs: the text, then the same again (compared
        case-sensitively). onResult (may be empty) tells whether a password was stored:
        false for "Cancel" in either dialog, an empty first entry, a differing second entry
        (with the message "Passwords did not match!") or no main content to ask on. */
    void showNewPasswordDialog (AccessCallback onResult);

    /** One line per registration: its index from 0, ": ", the title, "\n". */
    juce::String describeAccessObjects() const;

    /** Appends the object unless one with an equal id (case-sensitive) is registered. */
    void registerAccessObject (AccessObject* object);

    /** Removes the object's registration; nothing when it has none. */
    void unregisterAccessObject (AccessObject* object);

    /** Reads "adminModeEnabled", the hash attributes and a legacy "adminPassword";
        missing ones give protection off and no password. Hash attributes that are
        malformed or ask for iterations outside 1 ... maxHashIterations are unreadable:
        then only a legacy password counts, and without one protection stays as stored,
        opened by the master password alone. */
    void restoreState (const juce::XmlElement& element) override;

    /** Writes "adminPasswordHash", "adminPasswordSalt", "adminPasswordIterations" (only
        while a password is stored) and "adminModeEnabled" ("1" or "0"). */
    void storeState (juce::XmlElement& element) override;

    /** The hash of the lower-cased password with salt over iterations rounds, as hex. */
    static juce::String hashPassword (const juce::String& password, const juce::MemoryBlock& salt, int iterations);

private:
    static juce::MemoryBlock makeSalt();

    bool adminModeEnabled = false;
    juce::String passwordHash;
    juce::MemoryBlock passwordSalt;
    int hashIterations = defaultHashIterations;
    juce::Array<AccessObject*> registrations;

    JUCE_DECLARE_NON_COPYABLE (AccessManager)
};
} // namespace sonorell
