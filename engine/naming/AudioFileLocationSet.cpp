#include "engine/naming/AudioFileLocationSet.h"

#include "engine/fs/FilePlacement.h"
#include "engine/fs/HeldFolders.h"
#include "engine/fs/JobFiles.h"
#include "engine/naming/FileGroupingRule.h"
#include "engine/naming/PathBytes.h"

#include <vector>

namespace
{
juce::File toFile (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

juce::String withExtension (const juce::String& path, const juce::String& extension)
{
    auto parts = PathParts::of (path);
    parts.extension = extension;
    return parts.join();
}
} // namespace

AudioFileLocationSet::AudioFileLocationSet (const juce::String& inputPath, const juce::String& outputPath)
    : inputFile (inputPath)
    , outputFile (outputPath)
{
}

AudioFileLocationSet::AudioFileLocationSet (const AudioFileLocationSet& other)
    : inputFile (other.inputFile)
    , temporaryFiles (other.temporaryFiles)
    , outputFile (other.outputFile)
    , discriminators (other.discriminators)
    , heldFolders (other.heldFolders)
{
}

AudioFileLocationSet& AudioFileLocationSet::operator= (const AudioFileLocationSet& other)
{
    if (this != &other)
    {
        keepOwnershipOf (other.temporaryFiles);
        inputFile = other.inputFile;
        temporaryFiles = other.temporaryFiles;
        outputFile = other.outputFile;
        discriminators = other.discriminators;
        heldFolders = other.heldFolders;
    }

    return *this;
}

AudioFileLocationSet::AudioFileLocationSet (AudioFileLocationSet&& other) noexcept
    : inputFile (std::move (other.inputFile))
    , temporaryFiles (std::move (other.temporaryFiles))
    , outputFile (std::move (other.outputFile))
    , discriminators (std::move (other.discriminators))
    , ownedTemporaryFiles (std::move (other.ownedTemporaryFiles))
    , heldFolders (std::move (other.heldFolders))
{
    other.ownedTemporaryFiles.clear();
}

AudioFileLocationSet& AudioFileLocationSet::operator= (AudioFileLocationSet&& other) noexcept
{
    if (this != &other)
    {
        keepOwnershipOf (other.temporaryFiles);
        inputFile = std::move (other.inputFile);
        temporaryFiles = std::move (other.temporaryFiles);
        outputFile = std::move (other.outputFile);
        discriminators = std::move (other.discriminators);
        ownedTemporaryFiles.mergeArray (other.ownedTemporaryFiles);
        other.ownedTemporaryFiles.clear();
        heldFolders = std::move (other.heldFolders);
    }

    return *this;
}

AudioFileLocationSet::~AudioFileLocationSet()
{
    deleteOwnedTemporaryFiles();
}

void AudioFileLocationSet::deleteOwnedTemporaryFiles()
{
    for (const auto& path : ownedTemporaryFiles)
        JobFiles::removePassFile (path);

    ownedTemporaryFiles.clear();
}

void AudioFileLocationSet::keepOwnershipOf (const juce::StringArray& pathsStillNamed)
{
    // Owned files the set will no longer name would be left behind: delete them now.
    for (int i = ownedTemporaryFiles.size(); --i >= 0;)
    {
        if (!pathsStillNamed.contains (ownedTemporaryFiles[i]))
        {
            JobFiles::removePassFile (ownedTemporaryFiles[i]);
            ownedTemporaryFiles.remove (i);
        }
    }
}

//==============================================================================
juce::File AudioFileLocationSet::getInputFolder() const
{
    return toFile (inputFile).getParentDirectory();
}

juce::File AudioFileLocationSet::getOutputFolder() const
{
    return toFile (outputFile).getParentDirectory();
}

juce::String AudioFileLocationSet::getInputFileName (bool asStored) const
{
    return asStored ? inputFile : getDisplayFile (inputFile);
}

juce::String AudioFileLocationSet::getInputExtension() const
{
    return PathParts::of (inputFile).extension;
}

//==============================================================================
void AudioFileLocationSet::addDiscriminator (const juce::String& suffix)
{
    discriminators.add (suffix);
    collapseDiscriminator (inputFile);
    collapseDiscriminator (outputFile);
}

juce::StringArray AudioFileLocationSet::takeDiscriminators()
{
    auto taken = discriminators;
    discriminators.clear();
    return taken;
}

juce::StringArray AudioFileLocationSet::getInputFiles() const
{
    return discriminators.isEmpty() ? juce::StringArray (inputFile) : expandWithDiscriminators (inputFile);
}

juce::StringArray AudioFileLocationSet::getOutputFiles() const
{
    return discriminators.isEmpty() ? juce::StringArray (outputFile) : expandWithDiscriminators (outputFile);
}

juce::StringArray AudioFileLocationSet::getCopyOutputFiles() const
{
    if (outputFile.isEmpty())
        return getOutputFiles();

    const auto copyPath = withExtension (outputFile, getInputExtension());
    return discriminators.isEmpty() ? juce::StringArray (copyPath) : expandWithDiscriminators (copyPath);
}

bool AudioFileLocationSet::containsInputFile (const juce::File& file) const
{
    return getInputFiles().contains (file.getFullPathName(), false);
}

//==============================================================================
juce::StringArray AudioFileLocationSet::createTemporaryFiles (std::vector<int>* openFiles)
{
    // The names of an earlier run are spent: their files were moved into place or are
    // removed now, and nothing that someone put at such a name since is ever opened.
    removeTemporaryFiles();
    temporaryFiles.clear();

    while (temporaryFiles.size() < getNumFiles())
    {
        // Made new, so that the name is this set's before a pass writes it.
        const auto made = JobFiles::createPassFile (openFiles != nullptr);

        if (openFiles != nullptr)
            openFiles->push_back (made.descriptor);

        temporaryFiles.add (made.path);
        ownedTemporaryFiles.add (made.path);
    }

    return temporaryFiles;
}

juce::Result AudioFileLocationSet::commitOutputFiles (bool replaceExisting, bool* nameTaken, const IsOtherInput& isOtherInput)
{
    if (nameTaken != nullptr)
        *nameTaken = false;

    placementFailure = {};
    return FilePlacement::placeAll (temporaryFiles, getOutputFiles(), getInputFiles(), replaceExisting, nameTaken, true, {}, isOtherInput, placementFailure,
                                    heldFolders.get());
}

juce::Result AudioFileLocationSet::copyInputsToOutputs (bool replaceExisting, bool* nameTaken, const CopyWriter& writeCopy,
                                                        const IsOtherInput& isOtherInput)
{
    if (nameTaken != nullptr)
        *nameTaken = false;

    placementFailure = {};

    if (outputFile.isEmpty())
        return juce::Result::fail ("no output path");

    outputFile = withExtension (outputFile, getInputExtension());
    const auto inputs = getInputFiles();
    return FilePlacement::placeAll (inputs, getOutputFiles(), inputs, replaceExisting, nameTaken, false, writeCopy, isOtherInput, placementFailure,
                                    heldFolders.get());
}

void AudioFileLocationSet::removeTemporaryFiles()
{
    for (const auto& path : temporaryFiles)
    {
        if (ownedTemporaryFiles.contains (path))
        {
            JobFiles::removePassFile (path);
            ownedTemporaryFiles.removeString (path);
        }
    }
}

void AudioFileLocationSet::releaseTemporaryFiles()
{
    for (const auto& path : temporaryFiles)
        ownedTemporaryFiles.removeString (path);
}

NewFile::Created AudioFileLocationSet::createStagingFileFor (const juce::File& target, int folderDescriptor)
{
    return FilePlacement::createStagingFileFor (target, folderDescriptor);
}

void AudioFileLocationSet::removeStagingFile (const juce::File& staging, int folderDescriptor)
{
    FilePlacement::removeStagingFile (staging, folderDescriptor);
}

void AudioFileLocationSet::removeStagingLeftovers()
{
    FilePlacement::removeStagingLeftovers();
}

bool AudioFileLocationSet::isSameFile (const juce::File& a, const juce::File& b)
{
    return FilePlacement::isSameFile (a, b);
}

bool AudioFileLocationSet::deleteInputFiles (const std::function<bool (const juce::File& input)>& mayDelete) const
{
    bool allGone = true;

    for (const auto& path : getInputFiles())
    {
        const auto file = toFile (path);

        if (file != juce::File() && mayDelete != nullptr && !mayDelete (file))
            continue;

        allGone = JobFiles::deleteInput (file) && allGone;
    }

    return allGone;
}

bool AudioFileLocationSet::revealOutputFolder (const std::function<bool (const juce::File&)>& openFolder) const
{
    const auto folder = getOutputFolder();
    return JobFiles::isFolder (folder) && openFolder != nullptr && openFolder (folder);
}

//==============================================================================
void AudioFileLocationSet::toXml (juce::XmlElement& element) const
{
    element.setAttribute ("inputFile", inputFile);
    element.setAttribute ("outputFile", outputFile);
    element.setAttribute ("discriminators", discriminators.joinIntoString (";"));
}

bool AudioFileLocationSet::storesUtf8Paths (const juce::XmlElement& element)
{
    for (const auto* key : {"inputFile", "outputFile", "discriminators"})
        if (!PathBytes::isUtf8 (element.getStringAttribute (key)))
            return false;

    return true;
}

AudioFileLocationSet AudioFileLocationSet::fromXml (const juce::XmlElement& element)
{
    const auto readPath = [&element] (const char* key)
    {
        return toFile (element.getStringAttribute (key)).getFullPathName();
    };

    AudioFileLocationSet set (readPath ("inputFile"), readPath ("outputFile"));

    juce::StringArray suffixes;
    suffixes.addTokens (element.getStringAttribute ("discriminators"), ";", "");

    for (const auto& suffix : suffixes)
        if (suffix.isNotEmpty())
            set.addDiscriminator (suffix);

    return set;
}

//==============================================================================
juce::StringArray AudioFileLocationSet::expandWithDiscriminators (const juce::String& path) const
{
    juce::StringArray expanded;
    auto parts = PathParts::of (path);
    const auto base = parts.baseName.trimCharactersAtEnd ("~");

    for (const auto& suffix : discriminators)
    {
        parts.baseName = base + suffix;
        expanded.add (path.isEmpty() ? juce::String() : parts.join());
    }

    return expanded;
}

juce::String AudioFileLocationSet::getDisplayFile (const juce::String& path)
{
    auto parts = PathParts::of (path);
    parts.baseName = parts.baseName.trimCharactersAtEnd ("~");
    return parts.join();
}

void AudioFileLocationSet::collapseDiscriminator (juce::String& path) const
{
    auto parts = PathParts::of (path);

    if (parts.baseName.isNotEmpty() && parts.baseName.endsWithChar ('~'))
        return;

    for (const auto& suffix : discriminators)
    {
        if (suffix.isNotEmpty() && parts.baseName.endsWith (suffix))
        {
            parts.baseName = parts.baseName.dropLastCharacters (suffix.length()) + "~";
            path = parts.join();
            return;
        }
    }
}
