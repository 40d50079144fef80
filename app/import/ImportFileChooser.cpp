#include "app/import/ImportFileChooser.h"

#include "engine/formats/AudioFormats.h"

#include <cstring>
#include <strings.h>

namespace sonorell::ImportFileChooser
{
namespace
{
    /** The bytes of the path's last name (after its last "/"). */
    const char* lastNameOf (const juce::String& path)
    {
        const char* const bytes = path.toRawUTF8();
        const char* const lastSlash = std::strrchr (bytes, '/');
        return lastSlash != nullptr ? lastSlash + 1 : bytes;
    }

    /** Whether the name's bytes end in one of audioFilePatterns' extensions, ignoring the case of
        ASCII letters. By bytes: JUCE's wildcards step over a byte that is not UTF-8 together
        with the bytes after it, and would hide "caf<E9>.wav", which the import then could
        not name in its list. */
    bool hasAudioExtension (const char* name)
    {
        const char* const dot = std::strrchr (name, '.');

        if (dot == nullptr)
            return false;

        for (const auto& pattern : juce::StringArray::fromTokens (audioFilePatterns, ",", {}))
            if (::strcasecmp (dot, pattern.fromFirstOccurrenceOf ("*", false, false).toRawUTF8()) == 0)
                return true;

        return false;
    }

    /** The chooser's audio files and every folder, each only when the list hands it out as it
        is (isListedAsItIs). */
    class ChooserFilter : public juce::FileFilter
    {
    public:
        ChooserFilter()
            : juce::FileFilter ({})
        {
        }

        bool isFileSuitable (const juce::File& file) const override
        {
            return isListedAsItIs (file) && hasAudioExtension (lastNameOf (file.getFullPathName()));
        }

        bool isDirectorySuitable (const juce::File& folder) const override { return isListedAsItIs (folder); }
    };
} // namespace

bool isListedAsItIs (const juce::File& entry)
{
    return std::strcmp (entry.getFileName().toRawUTF8(), lastNameOf (entry.getFullPathName())) == 0;
}

std::optional<juce::StringArray> runBrowser (const juce::File& startFolder)
{
#if JUCE_MODAL_LOOPS_PERMITTED
    // JUCE's browser as juce::FileChooser builds it, but with a filter of its own, and the
    // choice taken from the browser itself: the chooser hands it out as URLs, whose escaping
    // counts a name's bytes by the characters they decode to and cuts a name that is not
    // UTF-8 short.
    const int flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::canSelectDirectories | juce::FileBrowserComponent::canSelectMultipleItems;
    ChooserFilter filter;
    juce::FileBrowserComponent browser (flags, startFolder, &filter, nullptr);
    juce::FileChooserDialogBox dialog (title, {}, browser, false, browser.findColour (juce::AlertWindow::backgroundColourId));

    if (!dialog.show())
        return std::nullopt;

    juce::StringArray paths;
    for (int i = 0; i < browser.getNumSelectedFiles(); ++i)
        paths.add (browser.getSelectedFile (i).getFullPathName());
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
