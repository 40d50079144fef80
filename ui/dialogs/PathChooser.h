#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace sonorell
{
/** The choosers of the Preferences' folders and profile files: JUCE's own browser in the
    product look, run modally, handing out the path of the entry it listed, its bytes as
    they are. juce::FileChooser builds the choice from the file-name box, whose text is the
    name decoded: a folder "<C0> traiter" came back as its parent, "caf<E9>" as another name.
    A choice whose path is not UTF-8 is then refused by its caller (isTakeable). Thread:
    message thread. */
namespace PathChooser
{
    /** The folder highlighted in the browser, else the folder it shows; nothing when
        cancelled. */
    std::optional<juce::File> chooseFolder (const juce::String& title, const juce::File& startFolder);

    /** A file to open (openMode) or to save (saveMode, with warnAboutOverwriting as the
        flags say) among those matching patterns ("*.ext"); nothing when cancelled. In save
        mode a listed file that was clicked is handed out as listed, a typed name as typed. */
    std::optional<juce::File> chooseFile (const juce::String& title, const juce::File& startFolder,
                                          const juce::String& patterns, int flags);

    /** Whether the path's bytes are UTF-8, as every folder and file the settings keep must be. */
    bool isTakeable (const juce::File& chosen);

    /** The message that refuses a chosen folder or file (what: "folder", "file") that is not
        UTF-8, its path shown with each byte outside UTF-8 as "\xHH". */
    juce::String refusalMessage (const juce::String& what, const juce::File& chosen);
} // namespace PathChooser
} // namespace sonorell
