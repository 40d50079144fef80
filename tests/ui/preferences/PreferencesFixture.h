#pragma once

// A product look, a Core over a process-wide IOProvider in a temporary home, and a host of
// the preferences off the desktop: enough to build the panel, its pages and the
// administrator lock without a display.

#include "core/Core.h"
#include "engine/naming/IOProvider.h"
#include "engine/support/TemporaryHome.h"
#include "support/MessageLoopWaits.h"
#include "ui/access/AccessManager.h"
#include "ui/access/AdministratorDialog.h"
#include "ui/dialogs/Dialog.h"
#include "ui/preferences/CustomPreferencesPanel.h"

#include "ui/support/LookFixture.h"
#include "ui/support/TestOverlayHost.h"

#include <functional>

namespace ui_test
{
/** The test host with the main content's part of the preferences: it places the panel as
    the main content does and hands out a Core. */
class PreferencesHost : public TestOverlayHost
{
public:
    explicit PreferencesHost (Core* coreToUse)
        : core (coreToUse)
    {
        setSize (1000, 700);
    }

    void setPreferencesPanel (std::unique_ptr<juce::Component> panel) override
    {
        TestOverlayHost::setPreferencesPanel (std::move (panel));
        resized();
    }

    void resized() override
    {
        TestOverlayHost::resized();
        if (preferences != nullptr)
            preferences->setBounds (sonorell::CustomPreferencesPanel::getBoundsInHost (getLocalBounds()));
    }

    Core* getCore() override { return core; }

    sonorell::CustomPreferencesPanel* getPanel() const
    {
        return dynamic_cast<sonorell::CustomPreferencesPanel*> (preferences.get());
    }

    Core* core;
};

/** Runs the message loop until condition holds, at most two seconds. */
inline bool pumpUntil (const std::function<bool()>& condition)
{
    return test_support::pumpUntil (condition, 2000);
}

/** Delivers everything posted so far (a marker posted behind it arrives last). */
inline void deliverPosted()
{
    ASSERT_TRUE (test_support::deliverPosted (2000));
}

/** Types text into the editor and lets its change message arrive. */
inline void type (juce::TextEditor& editor, const juce::String& text)
{
    editor.setText (text, true);
    deliverPosted();
}

/** Answers a text-input dialog: the text, then button 1 ("OK") or 0 ("Cancel"). */
inline void answer (sonorell::TextInputDialog& dialog, const juce::String& text, int result)
{
    type (dialog.getEditor(), text);
    for (auto* button : dialog.getButtons())
        if (button->getComponentID().getIntValue() == result)
        {
            dialog.buttonClicked (button);
            return;
        }
    FAIL() << "no button " << result;
}

class PreferencesFixture : public LookFixture
{
protected:
    PreferencesFixture()
    {
        ioProvider.storeState (savedIOProvider);
        resetAccess();
        scratch.getChildFile ("out").createDirectory();
    }

    ~PreferencesFixture() override
    {
        host.reset();
        core.reset();
        resetAccess();
        ioProvider.restoreState (savedIOProvider);
    }

    static void resetAccess() { sonorell::AccessManager::getInstance().restoreState (juce::XmlElement ("AccessManager")); }

    /** The panel as the main content's command opens it. */
    sonorell::CustomPreferencesPanel& openPanel()
    {
        host->setPreferencesPanel (std::make_unique<sonorell::CustomPreferencesPanel> (*host));
        return *host->getPanel();
    }

    template <typename Page>
    Page& page (int index)
    {
        return *dynamic_cast<Page*> (host->getPanel()->getTabs().getPages()[index]);
    }

    sonorell::AdministratorDialog* shownAdminDialog() const { return host->getShownContent<sonorell::AdministratorDialog>(); }

    /** The shown message dialog's title and text, or empty texts without one. */
    std::pair<juce::String, juce::String> shownMessage() const
    {
        auto* dialog = host->getShownContent<sonorell::Dialog>();
        if (dialog == nullptr || dynamic_cast<sonorell::TextInputDialog*> (dialog) != nullptr)
            return {};
        return {dialog->getTitleText().getText(), dialog->getMessageText().getText()};
    }

    TemporaryHome home;
    juce::File scratch = home.scratch();
    IOProvider ioProvider;
    juce::XmlElement savedIOProvider{"IOProvider"};
    std::unique_ptr<Core> core = std::make_unique<Core> (&ioProvider, nullptr);
    std::unique_ptr<PreferencesHost> host = std::make_unique<PreferencesHost> (core.get());
};
} // namespace ui_test
