#include "app/import/ImportFileChooser.h"

namespace sonorell::ImportFileChooser
{
std::optional<juce::StringArray> runBrowser (const juce::File& startFolder)
{
#if JUCE_MODAL_LOOPS_PERMITTED
    juce::FileChooser chooser ("Choose files and/or folders...", startFolder,
                               "*.wav,*.bwf,*.mp3,*.aiff,*.aif,*.flac,*.ogg,*.wma", false);
    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::canSelectMultipleItems;

    if (!chooser.showDialog (flags, nullptr))
        return std::nullopt;

    juce::StringArray paths;
    for (auto& file : chooser.getResults())
        paths.add (file.getFullPathName());
    return paths;
#else
    juce::ignoreUnused (startFolder);
    return std::nullopt;
#endif
}

juce::File getStartFolder (const juce::String& rememberedPath, const juce::File& desktop, const juce::File& home)
{
    if (rememberedPath.isNotEmpty() && juce::File::isAbsolutePath (rememberedPath))
    {
        const juce::File remembered (rememberedPath);
        if (remembered.exists())
            return remembered;
    }

    return desktop.isDirectory() ? desktop : home;
}

juce::File getStartFolder (const juce::PropertySet* settings)
{
    const auto remembered = settings != nullptr ? settings->getValue (lastRootPathKey) : juce::String();
    return getStartFolder (remembered, juce::File::getSpecialLocation (juce::File::userDesktopDirectory),
                           juce::File::getSpecialLocation (juce::File::userHomeDirectory));
}

juce::String getFolderToRemember (const juce::StringArray& expandedPaths)
{
    if (expandedPaths.isEmpty())
        return {};

    const juce::File last (expandedPaths[expandedPaths.size() - 1]);
    return last.isDirectory() ? last.getFullPathName() : last.getParentDirectory().getFullPathName();
}
} // namespace sonorell::ImportFileChooser
