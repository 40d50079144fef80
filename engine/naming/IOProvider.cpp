#include "engine/naming/IOProvider.h"

#include "engine/fs/ConfiguredFolders.h"
#include "engine/fs/FolderHandles.h"
#include "engine/fs/JobFiles.h"

#include <mutex>

namespace
{
struct Settings
{
    juce::File rootDir;
    juce::File outputDir;
    juce::File scanResultDir;
    juce::File normalizeResultDir;
    juce::String normalizedFileNameAddition;
    int outputPathGenerationType = IOProvider::customNormalizedFolderWithModifiedFileName;
    juce::File watchfolderInputDir;
    juce::File watchfolderOutputDir;

    static Settings defaults()
    {
        Settings s;
        s.outputDir = IOProvider::getDefaultOutputDir();
        s.scanResultDir = s.outputDir;
        s.normalizeResultDir = s.outputDir;
        s.normalizedFileNameAddition = "_Compliant";
        return s;
    }
};

// Written on the message thread (setters) and the import thread (RootDir), read by
// workers: every access holds the lock.
std::mutex settingsLock;

Settings& settings()
{
    static Settings instance = Settings::defaults();
    return instance;
}

template <typename Member>
Member read (Member Settings::*member)
{
    const std::lock_guard<std::mutex> lock (settingsLock);
    return settings().*member;
}

juce::File folderFromText (const juce::String& text, const juce::File& current)
{
    if (text.isEmpty())
        return {};

    return juce::File::isAbsolutePath (text) ? juce::File (text) : current;
}

// The deepest folder that holds both folders, comparing whole path components so that
// "/data/music" never counts as holding "/data/music1".
juce::File commonFolder (const juce::File& a, const juce::File& b)
{
    for (auto candidate = a;; candidate = candidate.getParentDirectory())
    {
        if (b == candidate || b.isAChildOf (candidate))
            return candidate;

        if (candidate.isRoot())
            return candidate;
    }
}
} // namespace

IOProvider::IOProvider()
    : InternalStateModul ("IOProvider")
{
    const auto fresh = Settings::defaults();
    const std::lock_guard<std::mutex> lock (settingsLock);
    settings() = fresh;
}

IOProvider::~IOProvider() = default;

//==============================================================================
void IOProvider::restoreState (const juce::XmlElement& element)
{
    {
        const std::lock_guard<std::mutex> lock (settingsLock);
        auto& s = settings();

        const auto restoreFolder = [&element] (const char* key, juce::File& setting)
        {
            if (element.hasAttribute (key))
                setting = folderFromText (element.getStringAttribute (key), setting);
        };

        restoreFolder ("RootDir", s.rootDir);
        restoreFolder ("OutputDir", s.outputDir);
        restoreFolder ("ScanResultDir", s.scanResultDir);
        restoreFolder ("NormalizeResultDir", s.normalizeResultDir);
        s.normalizedFileNameAddition = element.getStringAttribute ("normalizedFileNameAddition", s.normalizedFileNameAddition);
        s.outputPathGenerationType = element.getIntAttribute ("OutputPathGenerationType", s.outputPathGenerationType);
        restoreFolder ("WatchfolderInputDir", s.watchfolderInputDir);
        restoreFolder ("WatchfolderOutputDir", s.watchfolderOutputDir);

        // Their mounts as remembered: a share that is not mounted at this start is missing.
        ConfiguredFolders::note (s.outputDir, outputFolderLabel, ConfiguredFolders::readMount (element, "OutputDir"));
        ConfiguredFolders::note (s.watchfolderOutputDir, watchOutputFolderLabel, ConfiguredFolders::readMount (element, "WatchfolderOutputDir"));
    }

    notifyListeners();
}

void IOProvider::storeState (juce::XmlElement& element)
{
    const std::lock_guard<std::mutex> lock (settingsLock);
    const auto& s = settings();

    element.setAttribute ("RootDir", s.rootDir.getFullPathName());
    element.setAttribute ("OutputDir", s.outputDir.getFullPathName());
    element.setAttribute ("ScanResultDir", s.scanResultDir.getFullPathName());
    element.setAttribute ("NormalizeResultDir", s.normalizeResultDir.getFullPathName());
    element.setAttribute ("normalizedFileNameAddition", s.normalizedFileNameAddition);
    element.setAttribute ("OutputPathGenerationType", s.outputPathGenerationType);
    element.setAttribute ("WatchfolderInputDir", s.watchfolderInputDir.getFullPathName());
    element.setAttribute ("WatchfolderOutputDir", s.watchfolderOutputDir.getFullPathName());
    ConfiguredFolders::storeMount (element, "OutputDir", s.outputDir);
    ConfiguredFolders::storeMount (element, "WatchfolderOutputDir", s.watchfolderOutputDir);
}

//==============================================================================
juce::File IOProvider::getDefaultOutputDir()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Sonorell")
        .getChildFile ("_Compliant");
}

juce::File IOProvider::getRootDir() { return read (&Settings::rootDir); }
juce::File IOProvider::getOutputDir() { return read (&Settings::outputDir); }
juce::File IOProvider::getScanResultDir() { return read (&Settings::scanResultDir); }
juce::File IOProvider::getNormalizeResultDir() { return read (&Settings::normalizeResultDir); }
juce::String IOProvider::getNormalizedFileNameAddition() { return read (&Settings::normalizedFileNameAddition); }
juce::File IOProvider::getWatchfolderInputDir() { return read (&Settings::watchfolderInputDir); }
juce::File IOProvider::getWatchfolderOutputDir() { return read (&Settings::watchfolderOutputDir); }

int IOProvider::getOutputPathGenerationType()
{
    const auto type = read (&Settings::outputPathGenerationType);

    // Only a settings file can hold another value; naming then follows the default rule.
    if (type < normalizedFolderNextToInputFile || type > customNormalizedFolderMirroringFileHierachy)
        return customNormalizedFolderWithModifiedFileName;

    return type;
}

juce::File IOProvider::getWatchfolderNonCompliantDir()
{
    const auto outputDir = getWatchfolderOutputDir();

    if (outputDir == juce::File())
        return {};

    return outputDir.getChildFile ("non_compliant");
}

//==============================================================================
void IOProvider::setFolder (juce::File& setting, const juce::File& folder)
{
    {
        const std::lock_guard<std::mutex> lock (settingsLock);
        setting = folder;
    }

    stateChanged ({});
}

void IOProvider::setWatchFolder (juce::File& setting, const juce::File& folder)
{
    {
        const std::lock_guard<std::mutex> lock (settingsLock);

        if (setting == folder)
            return;

        setting = folder;
    }

    stateChanged ({});
    notifyListeners();
}

void IOProvider::setOutputDir (const juce::File& folder)
{
    ConfiguredFolders::choose (folder, outputFolderLabel);
    setFolder (settings().outputDir, folder);
}
void IOProvider::setScanResultDir (const juce::File& folder) { setFolder (settings().scanResultDir, folder); }
void IOProvider::setNormalizeResultDir (const juce::File& folder) { setFolder (settings().normalizeResultDir, folder); }
void IOProvider::setWatchfolderInputDir (const juce::File& folder) { setWatchFolder (settings().watchfolderInputDir, folder); }
void IOProvider::setWatchfolderOutputDir (const juce::File& folder)
{
    ConfiguredFolders::choose (folder, watchOutputFolderLabel);
    setWatchFolder (settings().watchfolderOutputDir, folder);
}

void IOProvider::setNormalizedFileNameAddition (const juce::String& addition)
{
    {
        const std::lock_guard<std::mutex> lock (settingsLock);
        settings().normalizedFileNameAddition = addition;
    }

    stateChanged ({});
}

void IOProvider::setOutputPathGenerationType (int type)
{
    {
        const std::lock_guard<std::mutex> lock (settingsLock);
        settings().outputPathGenerationType = type;
    }

    stateChanged ({});
}

void IOProvider::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere (listener);
}

void IOProvider::removeListener (Listener* listener)
{
    listeners.removeFirstMatchingValue (listener);
}

IOProvider::ScopedNotificationBatch::ScopedNotificationBatch (IOProvider* providerToHold)
    : provider (providerToHold)
{
    if (provider != nullptr)
        ++provider->notificationBatchDepth;
}

IOProvider::ScopedNotificationBatch::~ScopedNotificationBatch()
{
    if (provider == nullptr || --provider->notificationBatchDepth > 0 || !provider->notificationHeldBack)
        return;

    provider->notificationHeldBack = false;
    provider->notifyListeners();
}

void IOProvider::notifyListeners()
{
    if (notificationBatchDepth > 0)
    {
        notificationHeldBack = true;
        return;
    }

    // A listener may remove itself or others while being told; those removed are skipped.
    const auto toTell = listeners;

    for (auto* listener : toTell)
        if (listeners.contains (listener))
            listener->ioProviderChanged();
}

//==============================================================================
void IOProvider::updateRootDir (const juce::File& file)
{
    const auto folder = FolderHandles::isFolder (file) ? file : file.getParentDirectory();

    const std::lock_guard<std::mutex> lock (settingsLock);
    auto& rootDir = settings().rootDir;

    if (rootDir == juce::File() || !JobFiles::isFolder (rootDir))
        rootDir = folder;
    else
        rootDir = commonFolder (rootDir, folder);
}
