#include "engine/naming/FileGroupingRule.h"

#include <algorithm>

PathParts PathParts::of (const juce::String& path)
{
    const auto nameStart = path.lastIndexOfChar ('/') + 1;
    const auto name = path.substring (nameStart);
    const auto dot = name.lastIndexOfChar ('.');

    PathParts parts;
    parts.folder = path.substring (0, nameStart);

    if (dot > 0)
    {
        parts.baseName = name.substring (0, dot);
        parts.extension = name.substring (dot);
    }
    else
    {
        parts.baseName = name;
    }

    return parts;
}

void FileGroupingRule::addDiscriminator (const FileGroupingDiscriminator& discriminator)
{
    discriminators.push_back (discriminator);
}

const FileGroupingDiscriminator* FileGroupingRule::findMatch (const juce::String& path) const
{
    const auto baseName = PathParts::of (path).baseName;

    for (const auto& discriminator : discriminators)
        if (baseName.matchesWildcard (discriminator.wildcard, false))
            return &discriminator;

    return nullptr;
}

bool FileGroupingRule::matches (const juce::String& path) const
{
    return findMatch (path) != nullptr;
}

int FileGroupingRule::indexOfMatchingDiscriminator (const juce::String& path) const
{
    const auto* match = findMatch (path);
    return match != nullptr ? match->index : 0;
}

juce::String FileGroupingRule::getMatchingSuffix (const juce::String& path) const
{
    const auto* match = findMatch (path);
    return match != nullptr ? match->getSuffix() : juce::String();
}

juce::String FileGroupingRule::getGroupFileName (const juce::String& path) const
{
    const auto* match = findMatch (path);

    if (match == nullptr)
        return path;

    auto parts = PathParts::of (path);
    parts.baseName = parts.baseName.dropLastCharacters (match->getSuffix().length());
    return parts.join();
}

juce::uint32 FileGroupingRule::getChannelMask (const juce::StringArray& paths) const
{
    juce::uint32 mask = 0;

    for (const auto& path : paths)
        mask |= juce::uint32 (1) << indexOfMatchingDiscriminator (path);

    return mask;
}

void FileGroupingRule::sortByChannel (juce::StringArray& paths) const
{
    std::sort (paths.begin(), paths.end(), FileGroupingDiscriminatorOrder (this));
}

bool addFileGroupingRule (FileGroupingRuleList& rules, const FileGroupingRule& rule)
{
    const auto sameName = [&rule] (const FileGroupingRule& existing)
    { return existing.getName() == rule.getName(); };

    if (std::any_of (rules.begin(), rules.end(), sameName))
        return false;

    rules.push_back (rule);
    return true;
}

void addStandardFileGroupingRules (FileGroupingRuleList& rules)
{
    struct Entry
    {
        const char* wildcard;
        int index;
    };

    const auto makeRule = [] (const char* name, std::initializer_list<Entry> entries)
    {
        FileGroupingRule rule (name);

        for (const auto& entry : entries)
            rule.addDiscriminator ({entry.wildcard, entry.index});

        return rule;
    };

    // "_Ls" and "_LB" are both back left; "_LS" (upper case) is side left.
    addFileGroupingRule (rules, makeRule ("StandardLetterEndings", {{"*_L", 0}, {"*_R", 1}, {"*_C", 2}, {"*_LFE", 3}, {"*_Ls", 4}, {"*_Rs", 5}, {"*_LB", 4}, {"*_RB", 5}, {"*_LS", 9}, {"*_RS", 10}, {"*_CB", 8}}));
    addFileGroupingRule (rules, makeRule ("ProToolsEndings", {{"*.L", 0}, {"*.R", 1}, {"*.C", 2}, {"*.LFE", 3}, {"*.Ls", 4}, {"*.Rs", 5}, {"*.Lsr", 4}, {"*.Rsr", 5}, {"*.Lss", 9}, {"*.Rss", 10}}));
}

std::optional<FileGroupingRule> findFileGroupingRule (const FileGroupingRuleList& rules, const juce::String& path)
{
    for (const auto& rule : rules)
        if (rule.matches (path))
            return rule;

    return std::nullopt;
}

int FileGroupingDiscriminatorOrder::compare (const juce::String& first, const juce::String& second) const
{
    const auto a = rule->indexOfMatchingDiscriminator (first);
    const auto b = rule->indexOfMatchingDiscriminator (second);
    return a < b ? -1 : (a > b ? 1 : 0);
}
