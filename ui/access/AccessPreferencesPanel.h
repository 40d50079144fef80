#pragma once

#include "ui/access/AccessManager.h"

namespace sonorell
{
/** The opening of the preferences as the administrator lock's protected action (id
    "AccessPreferencesPanel", title "Access Preference Panel"). The main content's command
    "open preference panel" (Ctrl+P) calls requestOpen. Thread: message thread. */
class AccessPreferencesPanel : public AccessManager::AccessObject
{
public:
    /** The one object, created (and registered) on first use. */
    static AccessPreferencesPanel& getInstance();

    /** Opens the preferences at once while protection is off, after an accepted password
        while it is on. A request made while another is still waiting for its password is
        ignored. */
    static void requestOpen();

    /** Puts a new preferences panel into the main content's preferences slot (the panel
        there before is deleted with its edits); nothing without a main content. */
    void perform() override;

    /** True while a request waits for its password. */
    bool isRequestPending() const noexcept { return requestPending; }

private:
    AccessPreferencesPanel();

    bool requestPending = false;
};
} // namespace sonorell
