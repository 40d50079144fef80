#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace layouttest
{
/** Collects what is written to standard error (where JUCE's debug output goes on Linux)
    while it lives. */
class DebugLines
{
public:
    DebugLines()
        : previous (std::cerr.rdbuf (captured.rdbuf()))
    {
    }
    ~DebugLines() { std::cerr.rdbuf (previous); }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        std::istringstream in (captured.str());
        for (std::string line; std::getline (in, line);)
            result.push_back (line);
        return result;
    }

private:
    std::ostringstream captured;
    std::streambuf* previous;
};

/** "Section markup (<line>): error: <message>". */
inline std::string markupError (int line, const std::string& message)
{
    return "Section markup (" + std::to_string (line) + "): error: " + message;
}

inline std::string markupWarning (int line, const std::string& message)
{
    return "Section markup (" + std::to_string (line) + "): warning: " + message;
}
} // namespace layouttest
