#pragma once

#include "UniqueTemporaryFolder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

/** Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for the lifetime of the
    object and restores them afterwards, so that tests never touch the real user's
    settings or documents. JUCE reads HOME at every "~" lookup, so no cache is stale. */
class TemporaryHome
{
public:
    enum class ConfigHome
    {
        set,  ///< XDG_CONFIG_HOME = <root>/config
        unset ///< XDG_CONFIG_HOME unset: the ~/.config fallback applies
    };

    explicit TemporaryHome (ConfigHome configHome = ConfigHome::set)
        : root (fixtures::createUniqueTemporaryFolder ("sonorell-home-"))
        , oldHome (read ("HOME"))
        , oldConfigHome (read ("XDG_CONFIG_HOME"))
    {
        home().createDirectory();
        ::setenv ("HOME", home().getFullPathName().toRawUTF8(), 1);

        if (configHome == ConfigHome::set)
            ::setenv ("XDG_CONFIG_HOME", config().getFullPathName().toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");
    }

    ~TemporaryHome()
    {
        restore ("HOME", oldHome);
        restore ("XDG_CONFIG_HOME", oldConfigHome);
        root.deleteRecursively();
    }

    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

    juce::File home() const { return root.getChildFile ("home"); }
    juce::File config() const { return root.getChildFile ("config"); }
    juce::File scratch() const { return root.getChildFile ("scratch"); }

private:
    static std::optional<std::string> read (const char* name)
    {
        if (const char* value = std::getenv (name))
            return std::string (value);

        return std::nullopt;
    }

    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    juce::File root;
    std::optional<std::string> oldHome, oldConfigHome;
};
