#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace fixtures
{
/** Creates a new, empty folder in the system's temporary folder and returns it.
    ctest runs test programs in parallel, so the name must be claimed atomically: mkdtemp
    creates the folder under a fresh random name or fails, where picking a free name and
    creating it later lets two processes end up sharing (and deleting) one folder. */
inline juce::File createUniqueTemporaryFolder (const juce::String& prefix)
{
    const auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile (prefix + "XXXXXX")
                             .getFullPathName();
    juce::HeapBlock<char> path (pattern.getNumBytesAsUTF8() + 1, true);
    pattern.copyToUTF8 (path.get(), pattern.getNumBytesAsUTF8() + 1);

    if (::mkdtemp (path.get()) == nullptr)
    {
        jassertfalse;
        return {};
    }

    return juce::File (juce::CharPointer_UTF8 (path.get()));
}
} // namespace fixtures
