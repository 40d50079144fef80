#pragma once

#include <juce_core/juce_core.h>

namespace quorix
{
/** Opens documents and web addresses in the programs the desktop assigns to them.
    Toolkit components take one so that tests can record what would be opened.
    Thread: any. */
class DesktopOpener
{
public:
    virtual ~DesktopOpener() = default;

    /** Starts opening the document without waiting for the program.
        @returns true when the opener was started. */
    virtual bool openDocument (const juce::File& document) = 0;

    /** Starts showing the web address in the default browser without waiting for it.
        @returns true when the opener was started. */
    virtual bool openUrl (const juce::String& address) = 0;
};

/** Opens through "xdg-open", found on the PATH and started with an argument list, never
    through a shell, so no character of a path or address is interpreted. A target that
    begins with "-" is refused (xdg-open would read it as an option), as is an empty one.
    Openers are not waited for; finished ones are reaped later. Thread: any. */
class SystemDesktopOpener : public DesktopOpener
{
public:
    bool openDocument (const juce::File& document) override;
    bool openUrl (const juce::String& address) override;

    /** The opener the toolkit uses when it is given none. */
    static SystemDesktopOpener& getInstance();

    /** The full path of program found as an executable file in a folder of the PATH, or
        an empty text. Thread: any. */
    static juce::String findOnPath (const juce::String& program);

private:
    bool open (const juce::String& target);
};
} // namespace quorix
