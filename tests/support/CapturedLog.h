#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace test_support
{
/** The lines written to JUCE's log (the program's standard error) while it lives. Make it
    before anything whose threads log, so that it outlives them. */
class CapturedLog : public juce::Logger
{
public:
    CapturedLog() { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }

    /** The lines that hold the text (every line for an empty text). */
    juce::StringArray linesWith (const juce::String& text) const
    {
        const std::lock_guard<std::mutex> held (lock);
        juce::StringArray found;

        for (const auto& line : lines)
            if (line.contains (text))
                found.add (line);

        return found;
    }

    int countContaining (const juce::String& text) const { return linesWith (text).size(); }

private:
    void logMessage (const juce::String& message) override
    {
        const std::lock_guard<std::mutex> held (lock);
        lines.add (message);
    }

    mutable std::mutex lock;
    juce::StringArray lines;
};
} // namespace test_support
