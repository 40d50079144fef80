#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include <sys/types.h>

/** Files the program makes, made new: each is created with O_CREAT | O_EXCL | O_NOFOLLOW, so
    that whatever already has its name (a file, a link, a dangling link, a FIFO) is never
    opened, truncated or written through. In a folder others may write to, anyone can plant
    something at a name the program is about to use; such a name is passed over for the next
    one, and the plant is left as it is.
    Thread: any. Each call blocks on the file system. */
namespace NewFile
{
/** Creates the file name in the folder open as folderDescriptor (AT_FDCWD: name is a path
    of its own), write-only, close-on-exec, with the mode given (less the umask).
    @returns the descriptor, or -1 with errno set (EEXIST: the name is taken, whatever takes
             it). */
int create (int folderDescriptor, const char* name, mode_t mode = 0644);

/** What createUnderFreeName made. */
struct Created
{
    juce::File file;     ///< the file made; a default File when none was
    int descriptor = -1; ///< open for writing, the caller's to close; -1 when none was made
    int errorNumber = 0; ///< why none was made
};

/** Creates a file in folder under the first name of nextName's sequence that nothing has
    yet (each call of nextName gives another name). folderDescriptor, when not AT_FDCWD, is
    the folder opened, and the file is made through it (folder then only names it).
    Gives up after many taken names in a row (EEXIST then), or at the first other error. */
Created createUnderFreeName (const juce::File& folder, const std::function<juce::String()>& nextName, mode_t mode = 0644,
                             int folderDescriptor = -100 /* AT_FDCWD */);
} // namespace NewFile
