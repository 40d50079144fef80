#pragma once

// A Core without workers' tick (never initialised, so a user batch stays "running" until the
// test stops it) and a Peer off the desktop over it, in a temporary home, with the product
// look installed as JUCE's default. Nothing reaches the desktop: documents and folders go to
// recorders instead of xdg-open, and table errors to a list instead of a desktop dialog.

#include "app/shell/Peer.h"
#include "core/reports/DocumentOpener.h"
#include "core/support/JobFixtures.h"
#include "engine/naming/IOProvider.h"
#include "engine/support/TemporaryHome.h"
#include "support/MessageLoopWaits.h"
#include "ui/dialogs/Dialog.h"
#include "ui/support/LookFixture.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

namespace shell_test
{
/** Runs the message loop until the condition holds or 5 s have passed. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    return test_support::pumpUntil (condition, timeoutMs);
}

/** Delivers what is posted now. */
inline void pump (int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Records what would have been opened on the desktop. */
struct RecordingOpener : public DocumentOpener, public FolderOpener
{
    bool openDocument (const juce::File& document) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        documents.add (document);
        return true;
    }

    bool openFolder (const juce::File& folder) override
    {
        const std::lock_guard<std::mutex> guard (lock);
        folders.add (folder);
        return true;
    }

    int numDocuments()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return documents.size();
    }

    std::mutex lock; // the Core's report pool opens documents off the message thread
    juce::Array<juce::File> documents, folders;
};

/** Records the Core's change codes. */
struct CodeRecorder : public Core::ChangeListener
{
    explicit CodeRecorder (Core& c)
        : core (c)
    {
        core.addListener (this);
    }
    ~CodeRecorder() override { core.removeListener (this); }
    void coreChanged (int code) override { codes.add (code); }
    int count (int code) const { return (int)std::count (codes.begin(), codes.end(), code); }

    Core& core;
    juce::Array<int> codes;
};

class ShellFixture : public ui_test::LookFixture
{
protected:
    ShellFixture()
    {
        core = std::make_unique<Core> (&ioProvider, nullptr);
        core->setDocumentOpener (&opener);
    }

    ~ShellFixture() override
    {
        if (core->isUserBatchRunning())
            core->stopProcessing (true);
        peerObject.reset();
        core.reset();
    }

    /** A Peer with its components, off the desktop. */
    sonorell::Peer& makePeer (int width = 1000, int height = 700)
    {
        peerObject = std::make_unique<sonorell::Peer> (nullptr, *core);
        peerObject->initialiseComponents();
        // Tests never open the real file chooser: this one is cancelled at once.
        peerObject->setFileChooser ([] (const juce::File&)
                                    { return std::optional<juce::StringArray>(); });
        peerObject->setSize (width, height);

        // A desktop window from an off-desktop test ends the process on a fresh X server
        // (Xlib's default error handler exits on atoms no window manager has made yet).
        auto& model = peerObject->getTableModel();
        model.setSummaryOpener (&opener);
        model.setFolderOpener (&opener);
        model.setErrorPresenter ([this] (const juce::String& title, const juce::String& text)
                                 { tableErrors.add (title + ": " + text); });
        model.setMenuPresenter ([] (const juce::PopupMenu&, std::function<void (int)>) {});
        return *peerObject;
    }

    /** Adds jobs made in memory and lets the table model take them as rows. */
    void addJobs (int count)
    {
        for (int i = 0; i < count; ++i)
            core->addJob (JobFixtures::makeJob ("/tmp/shell-test-" + juce::String (i) + ".wav", JobFixtures::makeStreamInfo (3)),
                          false);
        core->notifyListeners (Core::jobListChanged);
        pumpUntil ([&]
                   { return peerObject->getTableModel().getNumRows() == count; });
    }

    /** Presses the key through the Peer's key mappings; true when a command took it. */
    bool press (const juce::KeyPress& key)
    {
        return peerObject->getCommandManager().getKeyMappings()->keyPressed (key, peerObject.get());
    }

    /** The dialog shown in the overlay, or null. */
    sonorell::Dialog* shownDialog() const
    {
        auto* overlay = peerObject->getOverlay();
        if (overlay == nullptr || overlay->getParentComponent() != peerObject.get())
            return nullptr;
        return dynamic_cast<sonorell::Dialog*> (overlay->getContent());
    }

    static juce::String titleOf (sonorell::Dialog& dialog) { return dialog.getTitleText().getText(); }
    static juce::String messageOf (sonorell::Dialog& dialog) { return dialog.getMessageText().getText(); }

    /** Clicks the dialog's button with the return value and lets the click arrive. */
    static void clickButton (sonorell::Dialog& dialog, int returnValue)
    {
        for (auto* button : dialog.getButtons())
            if (button->getComponentID().getIntValue() == returnValue)
            {
                dialog.buttonClicked (button);
                return;
            }
        ADD_FAILURE() << "no button with return value " << returnValue;
    }

    TemporaryHome home;
    RecordingOpener opener;
    juce::StringArray tableErrors;
    IOProvider ioProvider;
    std::unique_ptr<Core> core;
    std::unique_ptr<sonorell::Peer> peerObject;
};
} // namespace shell_test
