#pragma once

#include "engine/state/InternalStateModul.h"

#include <juce_events/juce_events.h>

#include <functional>

class ApplicationSettings;

/** The root of the state-module tree: loads the whole tree from the settings file and
    saves it there, as one XML value stored under the root's name.

    Saves happen when a change report reaches the root and every 10 seconds. A save is
    never made from a tree that is not fully restored: saves requested before the first
    loadState() has finished, or while it runs, are held and made once it has finished.

    Thread: message thread only. Destruction stops the timer; children are not deleted.
*/
class InternalStateMasterModul : public InternalStateModul,
                                 public juce::Timer
{
public:
    /** Starts the save timer (10000 ms).
        @param applicationSettings  the settings file; not owned; may be null, in which
                                    case loading and saving do nothing.
        @param moduleName           the root's name, also the key of the stored tree. */
    InternalStateMasterModul (ApplicationSettings* applicationSettings, const juce::String& moduleName);
    ~InternalStateMasterModul() override;

    /** Saves the tree (held while the tree is not fully restored, see the class comment).
        The text is ignored. */
    void stateChanged (const juce::String& what) override;

    /** The root has no values of its own. */
    void restoreState (const juce::XmlElement&) override {}
    void storeState (juce::XmlElement&) override {}

    /** Whether a tree read from the settings file is usable; true here. A rejected tree
        is replaced by the current state (a copy of the file is kept). */
    virtual bool acceptLoadedState (const juce::XmlElement& loaded);

    /** Reads the tree from the settings file and restores every module from it. When
        the file has no usable tree, the current state is saved first and restored from
        (a first start writes the defaults). A kept folder that cannot be used is replaced
        first (StoredFolders) and the user is told. Saves requested meanwhile are made once
        at the end. Does nothing when the settings cannot be opened. */
    void loadState();

    /** Stores the whole tree and writes it to the settings file at once, unless the
        tree is not fully restored yet (then the save is held until it is). A write that
        fails is told (setProblemReporter); the values stay in memory and the next save
        writes them. */
    void saveState();

    /** Saves, unless the application is still starting up or the tree is not loaded. */
    void timerCallback() override;

    /** Where what the user must be told goes: a save that failed, with the file and the
        cause (once per cause: a failure like the last one told is not told again until a
        save succeeds), and the folders of a loaded tree that were not used (one text, a
        line per folder). Without one they are only logged. */
    void setProblemReporter (std::function<void (const juce::String&)> reporter) { problemReporter = std::move (reporter); }

    /** Interval of the save timer. */
    static constexpr int saveIntervalMs = 10000;

private:
    void writeTree();
    /** The tree's text as PropertiesFile::setValue would make it, with the text children. */
    static juce::String treeText (const juce::XmlElement& tree, const TextChildrenOfElements& textChildren);
    void tellUser (const juce::String& text);

    ApplicationSettings* appSettings;
    std::function<void (const juce::String&)> problemReporter;
    juce::String lastSaveFailure, lastFoldersReplaced;
    bool treeLoaded = false;
    bool treeLoading = false;
    bool treeSaveHeld = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalStateMasterModul)
};
