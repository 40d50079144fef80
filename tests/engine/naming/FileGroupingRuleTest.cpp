#include "engine/naming/FileGroupingRule.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
FileGroupingRuleList standardRules()
{
    FileGroupingRuleList rules;
    addStandardFileGroupingRules (rules);
    return rules;
}

const FileGroupingRule& ruleNamed (const FileGroupingRuleList& rules, const juce::String& name)
{
    for (const auto& rule : rules)
        if (rule.getName() == name)
            return rule;

    throw std::runtime_error ("no such rule");
}
} // namespace

TEST (PathParts, SplitsFolderBaseNameAndExtension)
{
    struct Case
    {
        const char* path;
        const char* folder;
        const char* baseName;
        const char* extension;
    };

    const Case cases[] = {
        {"/x/take_L.wav", "/x/", "take_L", ".wav"},
        {"/x/take.L.wav", "/x/", "take.L", ".wav"},
        {"/x/take_L", "/x/", "take_L", ""},
        {"/x.d/take", "/x.d/", "take", ""},   // a dot in the folder is not an extension
        {"/x/.hidden", "/x/", ".hidden", ""}, // a leading dot starts the name
        {"take.wav", "", "take", ".wav"},
        {"", "", "", ""},
    };

    for (const auto& c : cases)
    {
        const auto parts = PathParts::of (c.path);
        EXPECT_EQ (parts.folder, c.folder) << c.path;
        EXPECT_EQ (parts.baseName, c.baseName) << c.path;
        EXPECT_EQ (parts.extension, c.extension) << c.path;
        EXPECT_EQ (parts.join(), c.path);
    }
}

TEST (FileGroupingRule, StandardRulesMapNamesToChannels)
{
    const auto rules = standardRules();
    ASSERT_EQ (rules.size(), 2u);
    EXPECT_EQ (rules[0].getName(), "StandardLetterEndings");
    EXPECT_EQ (rules[1].getName(), "ProToolsEndings");

    struct Case
    {
        const char* path;
        const char* rule; // expected first matching rule, "" for none
        int index;
        const char* suffix;
        const char* groupName;
    };

    const Case cases[] = {
        {"/in/take_L.wav", "StandardLetterEndings", 0, "_L", "/in/take.wav"},
        {"/in/take_R.wav", "StandardLetterEndings", 1, "_R", "/in/take.wav"},
        {"/in/take_C.wav", "StandardLetterEndings", 2, "_C", "/in/take.wav"},
        {"/in/take_LFE.wav", "StandardLetterEndings", 3, "_LFE", "/in/take.wav"},
        // Case decides the channel: "_Ls" back left, "_LS" side left; "_LB" is back left too.
        {"/in/take_Ls.wav", "StandardLetterEndings", 4, "_Ls", "/in/take.wav"},
        {"/in/take_LS.wav", "StandardLetterEndings", 9, "_LS", "/in/take.wav"},
        {"/in/take_LB.wav", "StandardLetterEndings", 4, "_LB", "/in/take.wav"},
        {"/in/take_Rs.wav", "StandardLetterEndings", 5, "_Rs", "/in/take.wav"},
        {"/in/take_RS.wav", "StandardLetterEndings", 10, "_RS", "/in/take.wav"},
        {"/in/take_CB.wav", "StandardLetterEndings", 8, "_CB", "/in/take.wav"},
        {"/in/take.L.wav", "ProToolsEndings", 0, ".L", "/in/take.wav"},
        {"/in/take.Lss.wav", "ProToolsEndings", 9, ".Lss", "/in/take.wav"},
        {"/in/take.Rsr.aiff", "ProToolsEndings", 5, ".Rsr", "/in/take.aiff"},
        // No match: lower case, suffix only in the folder or the extension, no base name.
        {"/in/take_l.wav", "", 0, "", "/in/take_l.wav"},
        {"/in_L/take.wav", "", 0, "", "/in_L/take.wav"},
        {"/in/take.L", "", 0, "", "/in/take.L"},
        {"/in/take_LFE_x.wav", "", 0, "", "/in/take_LFE_x.wav"},
    };

    for (const auto& c : cases)
    {
        const auto found = findFileGroupingRule (rules, c.path);
        EXPECT_EQ (found.has_value(), juce::String (c.rule).isNotEmpty()) << c.path;

        const auto& rule = found ? *found : rules[0];
        if (found)
        {
            EXPECT_EQ (found->getName(), c.rule) << c.path;
        }

        EXPECT_EQ (rule.matches (c.path), found.has_value()) << c.path;
        EXPECT_EQ (rule.indexOfMatchingDiscriminator (c.path), c.index) << c.path;
        EXPECT_EQ (rule.getMatchingSuffix (c.path), c.suffix) << c.path;
        EXPECT_EQ (rule.getGroupFileName (c.path), c.groupName) << c.path;
    }
}

TEST (FileGroupingRule, FirstMatchingDiscriminatorWins)
{
    FileGroupingRule rule ("Overlapping");
    rule.addDiscriminator ({"*_L", 0});
    rule.addDiscriminator ({"*L", 7});

    EXPECT_EQ (rule.indexOfMatchingDiscriminator ("/a/take_L.wav"), 0);
    EXPECT_EQ (rule.getMatchingSuffix ("/a/take_L.wav"), "_L");
    EXPECT_EQ (rule.indexOfMatchingDiscriminator ("/a/takeL.wav"), 7);
    EXPECT_EQ (rule.getGroupFileName ("/a/takeL.wav"), "/a/take.wav");

    FileGroupingRule reversed ("Reversed");
    reversed.addDiscriminator ({"*L", 7});
    reversed.addDiscriminator ({"*_L", 0});
    EXPECT_EQ (reversed.indexOfMatchingDiscriminator ("/a/take_L.wav"), 7);
    EXPECT_EQ (reversed.getGroupFileName ("/a/take_L.wav"), "/a/take_.wav");
}

TEST (FileGroupingRule, RuleListKeepsNamesUniqueAndOrder)
{
    FileGroupingRuleList rules;
    addStandardFileGroupingRules (rules);
    addStandardFileGroupingRules (rules);
    EXPECT_EQ (rules.size(), 2u);

    EXPECT_FALSE (addFileGroupingRule (rules, FileGroupingRule ("StandardLetterEndings")));
    // Names compare exactly: another case is another rule.
    EXPECT_TRUE (addFileGroupingRule (rules, FileGroupingRule ("standardletterendings")));
    EXPECT_EQ (rules.size(), 3u);

    // A rule earlier in the list is found first even if a later one also matches.
    FileGroupingRuleList overlapping;
    FileGroupingRule first ("First"), second ("Second");
    first.addDiscriminator ({"*_L", 5});
    second.addDiscriminator ({"*_L", 0});
    addFileGroupingRule (overlapping, first);
    addFileGroupingRule (overlapping, second);
    EXPECT_EQ (findFileGroupingRule (overlapping, "/a/x_L.wav")->getName(), "First");
}

TEST (FileGroupingRule, GroupIsOrderedByChannelWithItsMask)
{
    const auto rules = standardRules();
    const auto& rule = ruleNamed (rules, "StandardLetterEndings");

    const juce::StringArray expectedOrder{"/in/t_L.wav", "/in/t_R.wav", "/in/t_C.wav", "/in/t_LFE.wav", "/in/t_Ls.wav",
                                          "/in/t_Rs.wav", "/in/t_CB.wav", "/in/t_LS.wav", "/in/t_RS.wav"};

    std::mt19937 random (1234);

    for (int round = 0; round < 20; ++round)
    {
        auto paths = expectedOrder;
        std::shuffle (paths.begin(), paths.end(), random);
        rule.sortByChannel (paths);
        EXPECT_EQ (paths, expectedOrder);
    }

    EXPECT_EQ (rule.getChannelMask ({"/in/take_L.wav", "/in/take_R.wav", "/in/take_C.wav"}), 7u);
    EXPECT_EQ (rule.getChannelMask (expectedOrder), 0x73Fu); // bits 0-5, 8, 9, 10

    const FileGroupingDiscriminatorOrder order (&rule);
    EXPECT_EQ (order.compare ("/a/t_R.wav", "/a/t_L.wav"), 1);
    EXPECT_EQ (order.compare ("/a/t_L.wav", "/a/t_R.wav"), -1);
    EXPECT_EQ (order.compare ("/a/t_Ls.wav", "/a/t_LB.wav"), 0);
    EXPECT_FALSE (order ("/a/t_Ls.wav", "/a/t_LB.wav"));
}
