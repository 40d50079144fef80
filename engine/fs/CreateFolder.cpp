#include "engine/fs/CreateFolder.h"

juce::Result createFolder (const juce::File& folder)
{
    if (folder == juce::File())
        return juce::Result::fail ("No folder given");

    if (folder.isDirectory())
        return juce::Result::ok();

    const auto parent = folder.getParentDirectory();

    if (parent == folder)
        return juce::Result::fail ("Cannot create the folder " + folder.getFullPathName());

    // Each level separately, so that a parent made by someone else in between is no
    // failure either.
    if (const auto madeParent = createFolder (parent); madeParent.failed())
        return madeParent;

    const auto made = folder.createDirectory();

    if (made.wasOk() || folder.isDirectory())
        return juce::Result::ok();

    // mkdir says only "File exists" when a plain file has the folder's name.
    if (folder.existsAsFile())
        return juce::Result::fail (folder.getFullPathName() + " is a file, not a folder");

    return made;
}
