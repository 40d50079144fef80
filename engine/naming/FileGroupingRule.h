#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The three parts of a file path as file grouping and naming see them.

    folder is the text up to and including the last "/" (empty when there is none);
    extension is the text from the last "." of the name on, when that "." comes after
    the name's first character (so ".hidden" has no extension); baseName lies between.
    folder + baseName + extension always gives the path back.
*/
struct PathParts
{
    juce::String folder;
    juce::String baseName;
    juce::String extension;

    /** Splits a path; never fails. */
    static PathParts of (const juce::String& path);

    /** folder + baseName + extension. */
    juce::String join() const { return folder + baseName + extension; }
};

/** One channel suffix of a grouping rule: a wildcard matched, case-sensitively, against
    a file's base name, and the channel's bit position in the WAVE channel mask
    (0 front left, 1 front right, 2 front centre, 3 LFE, 4 back left, 5 back right,
    8 back centre, 9 side left, 10 side right). */
struct FileGroupingDiscriminator
{
    FileGroupingDiscriminator (const juce::String& wildcardToUse, int channelIndex)
        : wildcard (wildcardToUse)
        , index (channelIndex)
    {
    }
    virtual ~FileGroupingDiscriminator() = default;

    FileGroupingDiscriminator (const FileGroupingDiscriminator&) = default;
    FileGroupingDiscriminator& operator= (const FileGroupingDiscriminator&) = default;

    /** The suffix the wildcard stands for: the wildcard without its "*" characters. */
    juce::String getSuffix() const { return wildcard.removeCharacters ("*"); }

    juce::String wildcard;
    int index = 0;
};

/** A named set of channel suffixes that decides which split-mono files form one job
    and which channel each file is. The first matching discriminator (in insertion
    order) wins. Matching looks at the base name only and is case-sensitive, so "_Ls"
    (back left) and "_LS" (side left) are different channels.

    A value type. Thread: any; all queries only read.
*/
class FileGroupingRule
{
public:
    /** A rule without discriminators; an empty name stands for "no rule". */
    explicit FileGroupingRule (const juce::String& ruleName = {})
        : name (ruleName)
    {
    }
    virtual ~FileGroupingRule() = default;

    FileGroupingRule (const FileGroupingRule&) = default;
    FileGroupingRule& operator= (const FileGroupingRule&) = default;

    /** Appends a copy of the discriminator. */
    void addDiscriminator (const FileGroupingDiscriminator& discriminator);

    const juce::String& getName() const noexcept { return name; }
    const std::vector<FileGroupingDiscriminator>& getDiscriminators() const noexcept { return discriminators; }

    /** Whether any discriminator matches the path's base name. */
    bool matches (const juce::String& path) const;

    /** The channel index of the first matching discriminator; 0 when none matches. */
    int indexOfMatchingDiscriminator (const juce::String& path) const;

    /** The suffix of the first matching discriminator (its wildcard without "*", such
        as "_L" or ".Ls"); empty when none matches. */
    juce::String getMatchingSuffix (const juce::String& path) const;

    /** The group's common path: the path without the first matching suffix at the end
        of its base name ("/x/take_L.wav" gives "/x/take.wav", "/x/take.L.wav" gives
        "/x/take.wav"); the path unchanged when none matches. */
    juce::String getGroupFileName (const juce::String& path) const;

    /** The channel mask of a group of files: the OR of 1 << index over the paths. */
    juce::uint32 getChannelMask (const juce::StringArray& paths) const;

    /** Orders the paths ascending by channel index (not stable: equal indices have no
        defined order). */
    void sortByChannel (juce::StringArray& paths) const;

private:
    const FileGroupingDiscriminator* findMatch (const juce::String& path) const;

    juce::String name;
    std::vector<FileGroupingDiscriminator> discriminators;
};

using FileGroupingRuleList = std::vector<FileGroupingRule>;

/** Appends a copy of rule unless the list holds a rule of the same name (exact text).
    @returns true when appended. */
bool addFileGroupingRule (FileGroupingRuleList& rules, const FileGroupingRule& rule);

/** Adds the built-in rules "StandardLetterEndings" and "ProToolsEndings", in this order. */
void addStandardFileGroupingRules (FileGroupingRuleList& rules);

/** A copy of the first rule in list order that matches the path; empty when none does. */
std::optional<FileGroupingRule> findFileGroupingRule (const FileGroupingRuleList& rules, const juce::String& path);

/** Compares paths by the channel index their rule gives them. The rule must outlive
    the comparator. */
class FileGroupingDiscriminatorOrder
{
public:
    explicit FileGroupingDiscriminatorOrder (const FileGroupingRule* ruleToUse)
        : rule (ruleToUse)
    {
    }

    /** -1, 0 or 1 as the first path's index is smaller than, equal to or larger than the
        second's. */
    int compare (const juce::String& first, const juce::String& second) const;

    /** Strict less-than by channel index: the predicate for std::sort. */
    bool operator() (const juce::String& first, const juce::String& second) const
    {
        return compare (first, second) < 0;
    }

private:
    const FileGroupingRule* rule;
};
