#include "ui/access/AccessPreferencesPanel.h"

#include "ui/dialogs/OverlayHost.h"
#include "ui/preferences/CustomPreferencesPanel.h"

namespace sonorell
{
AccessPreferencesPanel::AccessPreferencesPanel()
    : AccessObject ("AccessPreferencesPanel", "Access Preference Panel")
{
}

AccessPreferencesPanel& AccessPreferencesPanel::getInstance()
{
    static AccessPreferencesPanel instance;
    return instance;
}

void AccessPreferencesPanel::requestOpen()
{
    auto& access = getInstance();
    if (access.requestPending)
        return;

    access.requestPending = true;
    AccessManager::getInstance().requestAccess ([&access] (bool granted)
                                                {
                                                    if (granted)
                                                        access.perform(); },
                                                [&access]
                                                { access.requestPending = false; });
}

void AccessPreferencesPanel::perform()
{
    if (auto* host = findOverlayHost())
        host->setPreferencesPanel (std::make_unique<CustomPreferencesPanel> (*host));
}
} // namespace sonorell
