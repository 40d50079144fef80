#include "app/reporter/ReporterArguments.h"

juce::String ReporterArguments::annotation (const juce::String& key) const
{
    for (const auto& [name, value] : annotations)
        if (name == key)
            return value;

    return {};
}

namespace
{
bool isQuoted (const juce::String& text)
{
    return text.length() >= 2 && text.startsWithChar ('"') && text.endsWithChar ('"');
}

juce::String unquote (const juce::String& text)
{
    return text.substring (1, text.length() - 1);
}
} // namespace

juce::Result parseReporterArguments (const juce::StringArray& arguments, ReporterArguments& result)
{
    result = {};
    bool haveFolder = false;

    for (const auto& argument : arguments)
    {
        const auto fail = [&argument] (const juce::String& why)
        { return juce::Result::fail (why + ": " + argument); };

        if (argument.startsWith ("--dir="))
        {
            const auto quoted = argument.fromFirstOccurrenceOf ("=", false, false);

            if (haveFolder)
                return fail ("More than one crash folder");

            if (!isQuoted (quoted) || !juce::File::isAbsolutePath (unquote (quoted)))
                return fail ("The crash folder must be an absolute path in double quotes");

            result.crashFolder = juce::File (unquote (quoted));
            haveFolder = true;
        }
        else if (argument.startsWith ("--annotation="))
        {
            const auto rest = argument.fromFirstOccurrenceOf ("=", false, false);
            const auto key = rest.upToFirstOccurrenceOf ("=", false, false);
            const auto quoted = rest.fromFirstOccurrenceOf ("=", false, false);

            if (key.isEmpty() || !rest.containsChar ('=') || !isQuoted (quoted))
                return fail ("An annotation must read key=\"value\"");

            result.annotations.emplace_back (key, unquote (quoted));
        }
        else
        {
            return fail ("Unknown argument");
        }
    }

    if (!haveFolder)
        return juce::Result::fail ("The crash folder (--dir=\"...\") is missing");

    return juce::Result::ok();
}
