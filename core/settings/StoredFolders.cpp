#include "core/settings/StoredFolders.h"

#include "core/settings/Session.h"

#include "engine/naming/IOProvider.h"
#include "engine/naming/PathBytes.h"

namespace
{
enum class StoredFolderFallback
{
    defaultOutputFolder, ///< the IOProvider's default output folder
    none,                ///< no folder: the owner's default (reports), or nothing (watch folder)
};

struct KeptFolder
{
    const char* module;
    const char* attribute;
    const char* shownAs; ///< null: an internal folder, replaced without a word
    StoredFolderFallback fallback;
    bool ofWatchFolder;
};

const KeptFolder keptFolders[] = {
    {"IOProvider", "OutputDir", "output folder", StoredFolderFallback::defaultOutputFolder, false},
    {"IOProvider", "ScanResultDir", nullptr, StoredFolderFallback::defaultOutputFolder, false},
    {"IOProvider", "NormalizeResultDir", nullptr, StoredFolderFallback::defaultOutputFolder, false},
    {"IOProvider", "RootDir", nullptr, StoredFolderFallback::none, false},
    {"IOProvider", "WatchfolderInputDir", "watch folder's input folder", StoredFolderFallback::none, true},
    {"IOProvider", "WatchfolderOutputDir", "watch folder's output folder", StoredFolderFallback::none, true},
    {"ReportManager", "reportPerFileCollectionPath", "folder of the per-file reports", StoredFolderFallback::none, false},
    {"ReportManager", "summaryReportPath", "folder of the summary reports", StoredFolderFallback::none, false},
};

/** The first element named tag at or below element (modules sit at different depths). The
    stored jobs are no modules: their elements (thousands of them) are not searched. */
juce::XmlElement* findModuleElement (juce::XmlElement& element, const juce::String& tag)
{
    if (element.hasTagName (tag))
        return &element;

    if (element.hasTagName (Session::moduleName))
        return nullptr;

    for (auto* child : element.getChildIterator())
        if (auto* found = findModuleElement (*child, tag))
            return found;

    return nullptr;
}

juce::String describeRefusal (const KeptFolder& kept, const juce::String& text)
{
    const auto why = PathBytes::isUtf8 (text) ? "is not a valid absolute path" : "is not UTF-8";
    const auto instead = kept.ofWatchFolder ? juce::String ("the watch folder stays off until its folders are chosen in the Preferences.")
                         : kept.fallback == StoredFolderFallback::defaultOutputFolder
                             ? "the default output folder " + IOProvider::getDefaultOutputDir().getFullPathName() + " is used instead."
                             : juce::String ("the default folder is used instead.");

    return "The " + juce::String (kept.shownAs) + " kept in the settings, " + PathBytes::escaped (text) + ", " + why + ": " + instead;
}
} // namespace

bool StoredFolders::isUsable (const juce::String& text)
{
    if (text.isEmpty())
        return true;

    return PathBytes::isUtf8 (text) && text.startsWithChar ('/') && juce::File (text).getFullPathName() == text;
}

juce::StringArray StoredFolders::replaceUnusable (juce::XmlElement& tree)
{
    juce::StringArray told;
    bool watchFolderOff = false;

    for (const auto& kept : keptFolders)
    {
        auto* module = findModuleElement (tree, kept.module);

        if (module == nullptr || !module->hasAttribute (kept.attribute))
            continue;

        const auto text = module->getStringAttribute (kept.attribute);

        if (isUsable (text))
            continue;

        module->setAttribute (kept.attribute, kept.fallback == StoredFolderFallback::defaultOutputFolder ? IOProvider::getDefaultOutputDir().getFullPathName()
                                                                                                         : juce::String());
        watchFolderOff = watchFolderOff || kept.ofWatchFolder;

        if (kept.shownAs != nullptr)
            told.add (describeRefusal (kept, text));
    }

    if (watchFolderOff)
        if (auto* core = findModuleElement (tree, "Core"))
            core->setAttribute ("watchfolderEnabled", 0);

    return told;
}
