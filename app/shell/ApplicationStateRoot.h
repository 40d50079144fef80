#pragma once

#include "core/settings/InternalStateMasterModul.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace sonorell
{
/** The root "Sonorell" of the state tree in the settings file: besides its children it
    stores the main window's position ("mainWindowState") and the version that wrote the
    file ("propertiesFileCreatedWithAppVersion"). Only a tree written by a build of this
    release is used (the version texts agree before their first "+", which the commit
    follows); any other is replaced by the current defaults (core keeps a copy of the old
    file).

    Thread: message thread. */
class ApplicationStateRoot : public InternalStateMasterModul
{
public:
    static constexpr const char* rootName = "Sonorell";
    static constexpr const char* windowStateKey = "mainWindowState";
    static constexpr const char* versionKey = "propertiesFileCreatedWithAppVersion";

    /** @param settings            the settings file (not owned; null: nothing is loaded or saved)
        @param applicationVersion  the text stored with the tree, "<release>+<commit>..." */
    ApplicationStateRoot (ApplicationSettings* settings, const juce::String& applicationVersion);

    /** The window whose position is stored and restored; null for none. Not owned. */
    void setMainWindow (juce::ResizableWindow* window) noexcept { mainWindow = window; }

    /** Moves the window to a stored, non-empty "mainWindowState". */
    void restoreState (const juce::XmlElement& element) override;

    /** Writes "mainWindowState" (with a window) and "propertiesFileCreatedWithAppVersion". */
    void storeState (juce::XmlElement& element) override;

    /** True only when the tree carries a version of the application's release: the texts
        before the first "+" are equal (case-sensitive). */
    bool acceptLoadedState (const juce::XmlElement& loaded) override;

    /** The release part of a version text: everything before its first "+" (the whole text
        when it has none). */
    static juce::String getReleaseVersion (const juce::String& versionText);

private:
    const juce::String version;
    juce::ResizableWindow* mainWindow = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ApplicationStateRoot)
};
} // namespace sonorell
