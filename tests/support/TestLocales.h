#pragma once

// Locales a test needs, made with localedef into a folder of the test process's own (named
// by LOCPATH), so that no test depends on the locales the machine has generated.

#include <juce_core/juce_core.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <locale.h>
#include <memory>
#include <thread>

namespace test_locales
{
/** The folder the locales of this test process go to, removed when the process ends. The
    first call sets LOCPATH to it (glibc reads LOCPATH at each load of a locale): make it
    before the test starts threads of its own. */
inline const juce::File& folder()
{
    struct Folder
    {
        Folder()
        {
            dir = juce::File::createTempFile ("sonorell-locales");
            dir.createDirectory();
            ::setenv ("LOCPATH", dir.getFullPathName().toRawUTF8(), 1);
        }
        ~Folder() { dir.deleteRecursively(); }
        juce::File dir;
    };

    static const Folder folder;
    return folder.dir;
}

/** Makes the locale `name`, "de_DE.UTF-8" say (language and charset taken from the name),
    unless this process has made it already. Takes a second or two per locale.
    @returns an empty string, or why it could not be made (the package "locales" holds
    localedef's sources). */
inline juce::String make (const juce::String& name)
{
    const auto target = folder().getChildFile (name);

    if (target.getChildFile ("LC_CTYPE").existsAsFile())
        return {};

    juce::ChildProcess localedef;

    if (!localedef.start (juce::StringArray{"localedef", "--no-archive", "-i", name.upToFirstOccurrenceOf (".", false, false),
                                            "-f", name.fromFirstOccurrenceOf (".", false, false), target.getFullPathName()}))
        return "localedef could not be started";

    const auto output = localedef.readAllProcessOutput();

    // Status 1 means warnings only: the locale is written all the same.
    if (!target.getChildFile ("LC_CTYPE").existsAsFile())
        return "localedef could not make " + name + " (exit status " + juce::String (localedef.getExitCode()) + "): " + output.trim();

    return {};
}

/** A locale made by `make` and opened with newlocale, freed at the end of its scope. */
struct Locale
{
    explicit Locale (const juce::String& name)
    {
        problem = make (name);

        if (problem.isEmpty())
        {
            // Named only while the locale loads: programs the test starts later must not
            // load theirs from the test's folder.
            ::setenv ("LOCPATH", folder().getFullPathName().toRawUTF8(), 1);
            handle = ::newlocale (LC_ALL_MASK, name.toRawUTF8(), (locale_t)0);
            ::unsetenv ("LOCPATH");

            if (handle == (locale_t)0)
                problem = "newlocale refused " + name;
        }
    }

    ~Locale()
    {
        if (handle != (locale_t)0)
            ::freelocale (handle);
    }

    Locale (const Locale&) = delete;
    Locale& operator= (const Locale&) = delete;

    locale_t handle = (locale_t)0;
    juce::String problem; ///< why the locale is not there; empty when it is
};

/** Runs `work` on a thread of its own whose locale is `locale` (uselocale), and waits for it. */
inline void runOnThreadWithLocale (locale_t locale, const std::function<void()>& work)
{
    std::thread thread ([&]
                        {
                            ::uselocale (locale);
                            work();
                            ::uselocale (LC_GLOBAL_LOCALE); });
    thread.join();
}
} // namespace test_locales
