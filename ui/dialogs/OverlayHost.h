#pragma once

#include "ui/dialogs/OverlayContainer.h"

#include <memory>

class Core;

namespace sonorell
{
/** What the main content component offers to the windows shown over it: the overlay slot
    of the dialogs and panels, the preferences slot and the job core. The main content
    implements it; code in ui/ reaches it through findOverlayHost. Thread: message thread. */
class OverlayHost
{
public:
    virtual ~OverlayHost() = default;

    /** Shows content over the whole main content, darkened, in place of the current
        overlay (which is deleted with its content). A null pointer does nothing. */
    virtual void showOverlay (std::unique_ptr<OverlayContainer::Content> content) = 0;

    /** Shows panel in the preferences slot, deleting the panel there before; a null pointer
        empties the slot and deletes the panel. */
    virtual void setPreferencesPanel (std::unique_ptr<juce::Component> panel) = 0;

    /** The job core, or null when there is none. */
    virtual Core* getCore() = 0;
};

/** The host registered with setOverlayHostOverride when there is one; otherwise the content
    of the first top-level juce::ResizableWindow on the desktop whose content is an
    OverlayHost; null when there is none. Callers show nothing when it is null.
    Thread: message thread. */
OverlayHost* findOverlayHost();

/** Makes findOverlayHost answer host first (tests build hosts off the desktop); null
    removes it. The caller clears it before the host goes. Thread: message thread. */
void setOverlayHostOverride (OverlayHost* host);
} // namespace sonorell
