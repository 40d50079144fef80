#pragma once

#include "engine/state/InternalStateModul.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

/** The folder and naming settings: where outputs go, how they are named, which folders
    the watch folder uses, and the deepest folder known to contain every probed file.

    The settings are process-wide (one set, read through the static getters from any
    thread); the single IOProvider object the application creates is the state module
    "IOProvider" that stores and restores them and changes them through its setters.
    Constructing it resets the settings to their defaults.

    Thread: the static getters and updateRootDir() may be called from any thread (the
    settings are guarded by one lock). Setters, listeners, restoreState and storeState:
    message thread.
*/
class IOProvider : public InternalStateModul
{
public:
    /** How messages name the output and watch output folders (ConfiguredFolders). */
    static constexpr const char* outputFolderLabel = "output folder";
    static constexpr const char* watchOutputFolderLabel = "watch output folder";

    /** Names of the output naming rules, by value of getOutputPathGenerationType(). */
    static constexpr const char* outputPathGenerationTypeNames[] = {"normalizedFolderNextToInputFile",
                                                                    "customNormalizedFolderWithModifiedFileName",
                                                                    "customNormalizedFolderMirroringFileHierachy"};

    /** Output naming rules. */
    enum OutputPathGenerationType
    {
        normalizedFolderNextToInputFile = 0,            ///< <input folder>/Compliant/<base>
        customNormalizedFolderWithModifiedFileName = 1, ///< <OutputDir>/<base><addition>
        customNormalizedFolderMirroringFileHierachy = 2 ///< <OutputDir>/<base> (<input folder, "/" as "_">)
    };

    /** Told when the watch-folder folders change or the settings are restored.
        Thread: message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void ioProviderChanged() {}
    };

    /** The module "IOProvider"; resets every setting to its default. */
    IOProvider();
    ~IOProvider() override;

    //==============================================================================
    /** Reads the eight attributes ("RootDir", "OutputDir", "ScanResultDir",
        "NormalizeResultDir", "normalizedFileNameAddition", "OutputPathGenerationType",
        "WatchfolderInputDir", "WatchfolderOutputDir"), each missing one keeping its
        value, then tells every listener. A folder text that is not an absolute path
        keeps the current value; an empty text clears the folder. The output and watch
        output folders are registered with the mounts storeState remembered
        (ConfiguredFolders). */
    void restoreState (const juce::XmlElement& element) override;

    /** Writes the eight attributes in the order above: folders as full paths, the type
        as a decimal number (as stored, even when out of range); then the remembered mounts
        of the output and watch output folders, where one is known
        (ConfiguredFolders::storeMount, prefixes "OutputDir" and "WatchfolderOutputDir"). */
    void storeState (juce::XmlElement& element) override;

    //==============================================================================
    /** Default output folder: <documents>/Sonorell/_Compliant. */
    static juce::File getDefaultOutputDir();

    static juce::File getRootDir();
    static juce::File getOutputDir();
    static juce::File getScanResultDir();
    static juce::File getNormalizeResultDir();
    static juce::String getNormalizedFileNameAddition();

    /** The naming rule in effect, 0..2: a stored value outside that range counts as 1. */
    static int getOutputPathGenerationType();

    static juce::File getWatchfolderInputDir();
    static juce::File getWatchfolderOutputDir();

    /** "<WatchfolderOutputDir>/non_compliant", or a default File when no watch-folder
        output folder is set (never a folder at the file-system root). */
    static juce::File getWatchfolderNonCompliantDir();

    //==============================================================================
    /** Each setter stores the value and reports a change (which saves the settings). The
        output and watch output folders are registered as chosen (ConfiguredFolders::choose:
        their mounts are remembered, which reads the file system). */
    void setOutputDir (const juce::File& folder);
    void setScanResultDir (const juce::File& folder);
    void setNormalizeResultDir (const juce::File& folder);
    void setNormalizedFileNameAddition (const juce::String& addition);
    void setOutputPathGenerationType (int type);

    /** Do nothing when the folder equals the current one (paths compared as the file
        system does, case-sensitively); otherwise store, report a change and tell every
        listener. */
    void setWatchfolderInputDir (const juce::File& folder);
    void setWatchfolderOutputDir (const juce::File& folder);

    /** Null and duplicates are ignored. Listeners remove themselves before they die. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** Holds back the listeners' notice while it exists: changes made meanwhile are told
        once, when the outermost batch ends, so that a listener judges settings that belong
        together (the watch folder's input and output) only after all of them are applied.
        A null provider makes a batch that does nothing. */
    class ScopedNotificationBatch
    {
    public:
        explicit ScopedNotificationBatch (IOProvider* provider);
        ~ScopedNotificationBatch();

    private:
        IOProvider* provider;

        JUCE_DECLARE_NON_COPYABLE (ScopedNotificationBatch)
    };

    //==============================================================================
    /** Narrows "RootDir" so that it contains the file (or folder): the first file sets it;
        afterwards it becomes the deepest folder holding both the old "RootDir" and the
        file's folder, compared component by component. Not saved by itself: the value
        reaches the settings file with the next save.
        Thread: any (the import task calls it for every probed file). */
    static void updateRootDir (const juce::File& file);

private:
    void setFolder (juce::File& setting, const juce::File& folder);
    void setWatchFolder (juce::File& setting, const juce::File& folder);
    void notifyListeners();

    // Not juce::ListenerList: its iterator trips GCC's dangling-pointer warning.
    juce::Array<Listener*> listeners;
    int notificationBatchDepth = 0;
    bool notificationHeldBack = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IOProvider)
};
