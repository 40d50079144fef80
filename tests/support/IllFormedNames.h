#pragma once

// File names that are not UTF-8, made and removed by their bytes with POSIX calls, so that
// the test itself never hands them to JUCE's path functions.

#include <juce_core/juce_core.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace test_support
{
/** A name that is not UTF-8, with what makes it so. */
struct IllFormedName
{
    const char* what;
    std::string bytes;
};

/** One name of each kind, every one ending in ".wav" by its bytes. */
inline std::vector<IllFormedName> illFormedNames()
{
    return {
        {"a Latin-1 letter before ASCII", "caf\xE9.wav"},
        {"Latin-1 \"voila\" in a long name", "voil\xE0 - interview with the mayor of the town, second take, long name.wav"},
        {"a Windows-1252 euro sign (a lone 80)", "\x80"
                                                 "20 take.wav"},
        {"a zero in two bytes", "a\xC0\x80"
                                "b.wav"},
        {"a slash in two bytes", "a\xC0\xAF"
                                 "b.wav"},
        {"a dot in three bytes", "take\xE0\x80\xAE"
                                 "x.wav"},
        {"a sequence cut by ASCII", "\xE6\x97"
                                    "take.wav"},
        {"a UTF-16 surrogate", "take\xED\xA0\x80.wav"},
        {"above U+10FFFF", "take\xF4\x90\x80\x80.wav"},
        {"FE and FF", "take\xFE\xFF.wav"},
    };
}

/** The path's bytes as a string (a juce::String keeps them as they are). */
inline juce::String stringOfBytes (const std::string& bytes)
{
    return juce::String::fromUTF8 (bytes.data(), (int)bytes.size());
}

/** Whether something exists at the path's bytes. */
inline bool existsAtBytes (const std::string& path)
{
    struct stat status;
    return ::stat (path.c_str(), &status) == 0;
}

/** Files and folders made under names given as bytes, removed (deepest first) when it goes:
    before a fixture's clean-up lists their folder, and whatever JUCE makes of such names. */
class IllFormedFiles
{
public:
    IllFormedFiles() = default;
    IllFormedFiles (const IllFormedFiles&) = delete;
    IllFormedFiles& operator= (const IllFormedFiles&) = delete;

    ~IllFormedFiles()
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (::unlink (it->c_str()) != 0)
                ::rmdir (it->c_str());
    }

    /** Copies source to folder/name (bytes); @returns the new path's bytes, "" on failure. */
    std::string copy (const juce::File& source, const juce::File& folder, const std::string& name)
    {
        return copyInto (source, folder.getFullPathName().toStdString(), name);
    }

    /** Copies source to name (bytes) inside the folder whose path's bytes are given (one made
        by makeFolder); @returns the new path's bytes, "" on failure. */
    std::string copyInto (const juce::File& source, const std::string& folderBytes, const std::string& name)
    {
        const auto path = folderBytes + "/" + name;
        juce::MemoryBlock data;
        std::FILE* out = source.loadFileAsData (data) ? std::fopen (path.c_str(), "wb") : nullptr;

        if (out == nullptr)
            return {};

        made.push_back (path);
        const bool written = std::fwrite (data.getData(), 1, data.getSize(), out) == data.getSize();
        return std::fclose (out) == 0 && written ? path : std::string();
    }

    /** Makes the folder name (bytes) inside folderBytes; @returns its path's bytes, "" on
        failure. */
    std::string makeFolder (const std::string& folderBytes, const std::string& name)
    {
        const auto path = folderBytes + "/" + name;

        if (::mkdir (path.c_str(), 0755) != 0)
            return {};

        made.push_back (path);
        return path;
    }

private:
    std::vector<std::string> made;
};
} // namespace test_support
