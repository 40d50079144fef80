/*
 * Makes and removes a run's temporary pass files and wraps two small disk operations on inputs and
 * folders, reporting trouble through return values.
 */
#include "engine/fs/JobFiles.h"

#include "engine/fs/Fd.h"
#include "engine/fs/NewFile.h"
#include "engine/naming/StagingFileName.h"

namespace JobFiles
{
PassFile createPassFile (bool keepOpen)
{
    const auto temporaryFolder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    // Made here, new, so that the name is the run's before a pass writes it.
    const auto made = NewFile::createUnderFreeName (temporaryFolder, []
                                                    { return StagingFileName::makePassFileName(); });

    Fd descriptor (made.descriptor);
    // When nothing could be made, the path names a file that does not exist yet, and the
    // descriptor returned is -1 even with keepOpen.
    const auto file = descriptor ? made.file : temporaryFolder.getChildFile (StagingFileName::makePassFileName());

    if (!keepOpen)
        descriptor.close();

    return {file.getFullPathName(), descriptor.release()};
}

void removePassFile (const juce::String& path)
{
    // The check comes first because juce::File expects an absolute path.
    if (juce::File::isAbsolutePath (path))
        juce::File (path).deleteFile();
}

bool deleteInput (const juce::File& input)
{
    return input != juce::File() && input.deleteFile();
}

bool isFolder (const juce::File& folder)
{
    return folder.isDirectory();
}
} // namespace JobFiles
