#include "app/reporter/CrashRecord.h"

namespace
{
uint64_t parseHex (juce::String text)
{
    if (text.startsWithIgnoreCase ("0x"))
        text = text.substring (2);

    return (uint64_t)text.getHexValue64();
}

bool parseMapping (const juce::String& line, MemoryMapping& mapping)
{
    // start-end perms offset dev inode path (the path may hold spaces)
    auto tokens = juce::StringArray::fromTokens (line, " ", "");
    tokens.removeEmptyStrings();

    if (tokens.size() < 5 || !tokens[0].containsChar ('-'))
        return false;

    mapping.start = parseHex (tokens[0].upToFirstOccurrenceOf ("-", false, false));
    mapping.end = parseHex (tokens[0].fromFirstOccurrenceOf ("-", false, false));
    mapping.fileOffset = parseHex (tokens[2]);

    // The path starts after the fifth field.
    auto rest = line.trimStart();

    for (int field = 0; field < 5; ++field)
        rest = rest.fromFirstOccurrenceOf (" ", false, false).trimStart();

    mapping.path = rest;
    return mapping.end > mapping.start;
}
} // namespace

ModuleAddress CrashRecord::locate (uint64_t codeAddress) const
{
    for (const auto& mapping : maps)
    {
        if (codeAddress < mapping.start || codeAddress >= mapping.end)
            continue;

        if (mapping.path.isEmpty())
            return {};

        uint64_t base = mapping.start;

        for (const auto& other : maps)
            if (other.path == mapping.path)
                base = std::min (base, other.start);

        return {mapping.path, codeAddress - base};
    }

    return {};
}

bool parseCrashRecord (const juce::String& text, CrashRecord& record)
{
    record = {};
    auto lines = juce::StringArray::fromLines (text);

    if (lines.isEmpty() || lines[0] != "Sonorell crash record")
        return false;

    juce::String section;

    for (int i = 1; i < lines.size(); ++i)
    {
        const auto& line = lines[i];

        if (line.startsWithChar ('[') && line.endsWithChar (']'))
        {
            section = line;
            record.complete = record.complete || section == "[end]";
            continue;
        }

        if (section == "[stack]")
        {
            if (line.startsWith ("0x"))
                record.stack.push_back (parseHex (line));
        }
        else if (section == "[maps]")
        {
            MemoryMapping mapping;

            if (parseMapping (line, mapping))
                record.maps.push_back (mapping);
        }
        else if (section == "[annotations]")
        {
            if (line.containsChar ('='))
                record.annotations.emplace_back (line.upToFirstOccurrenceOf ("=", false, false),
                                                 line.fromFirstOccurrenceOf ("=", false, false));
        }
        else if (section.isEmpty())
        {
            const auto key = line.upToFirstOccurrenceOf ("=", false, false);
            const auto value = line.fromFirstOccurrenceOf ("=", false, false);

            if (key == "signal")
            {
                record.signal = value.getIntValue();
                record.signalName = value.fromFirstOccurrenceOf (" ", false, false);
            }
            else if (key == "code")
                record.code = value;
            else if (key == "address")
                record.address = parseHex (value);
            else if (key == "sender")
                record.sender = value.getIntValue();
            else if (key == "thread")
                record.thread = value.getIntValue();
            else if (key == "process")
                record.process = value.getIntValue();
        }
    }

    return true;
}
