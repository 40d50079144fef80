#include "core/watch/WatchedFolders.h"

#include "engine/naming/ConfiguredFolders.h"
#include "engine/naming/ControlCharacters.h"
#include "engine/naming/FileTransfer.h"
#include "engine/naming/FolderResolver.h"
#include "engine/naming/IOProvider.h"

#include <cerrno>

#include <unistd.h>

namespace
{
std::shared_ptr<const FolderHandles::Handle> openAndHold (const juce::File& folder)
{
    if (folder == juce::File())
        return nullptr;

    const auto opened = FolderResolver::open (folder);
    return opened.fd >= 0 ? FolderHandles::hold (folder, opened.fd) : nullptr;
}
} // namespace

WatchedFolders::WatchedFolders (const juce::File& input, const juce::File& output)
    : inputFolder (input)
    , outputFolder (output)
    , inputHeld (openAndHold (input))
    , outputHeld (openAndHold (output))
{
}

juce::String WatchedFolders::inputProblem (const juce::File& folder, const juce::String& cause)
{
    return "The input folder " + ControlCharacters::escape (folder.getFullPathName()) + " cannot be listed: " + ControlCharacters::escape (cause) + ". Files put there are processed once it can be listed again.";
}

WatchedFolders::Check WatchedFolders::check() const
{
    Check check;
    bool moved = false;

    for (const auto* held : {&inputHeld, &outputHeld})
    {
        const auto& folder = held == &inputHeld ? inputFolder : outputFolder;

        if (folder == juce::File())
            continue;

        const auto now = FolderResolver::open (folder);

        if (now.fd < 0)
        {
            check.state = Check::State::waiting;
            const auto cause = now.missing ? FileTransfer::describeError (ENOENT) : now.result.getErrorMessage();
            check.problem = held == &inputHeld ? inputProblem (folder, cause)
                                               : "The watch folder takes no files: " + (now.missing ? ConfiguredFolders::missingText (IOProvider::watchOutputFolderLabel, folder) : "its output folder is not used: " + cause) + ". They are taken once the folder is there again.";
            return check;
        }

        moved = moved || *held == nullptr || !FolderResolver::sameFolder (now.fd, (*held)->fd);
        ::close (now.fd);
    }

    check.state = moved ? Check::State::moved : Check::State::held;
    return check;
}
