#include "toolkit/support/CommandTargetMap.h"

#include <gtest/gtest.h>

using quorix::CommandTargetMap;
using quorix::StdFunctionCommand;

namespace
{
juce::ApplicationCommandInfo makeInfo (juce::CommandID id, int flags = 0)
{
    juce::ApplicationCommandInfo info (id);
    info.setInfo ("Command " + juce::String (id), "Does thing " + juce::String (id), "Tests", flags);
    info.addDefaultKeypress ('k', juce::ModifierKeys::commandModifier);
    return info;
}

juce::ApplicationCommandTarget::InvocationInfo invocationOf (juce::CommandID id)
{
    return juce::ApplicationCommandTarget::InvocationInfo (id);
}
} // namespace

TEST (CommandTargetMapTest, TheEnabledTestDecidesTheDisabledFlagAtEveryQuery)
{
    struct Case
    {
        const char* name;
        int storedFlags;
        bool enabled;
    };

    const Case cases[] = {
        {"disabled by the test though stored enabled", 0, false},
        {"enabled by the test though stored disabled", juce::ApplicationCommandInfo::isDisabled, true},
        {"other flags kept", juce::ApplicationCommandInfo::isTicked | juce::ApplicationCommandInfo::wantsKeyUpDownCallbacks, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int queries = 0;
        bool enabled = c.enabled;
        StdFunctionCommand command (
            makeInfo (7, c.storedFlags), []
            { return true; },
            [&]
            { ++queries; return enabled; });

        juce::ApplicationCommandInfo result (0);
        command.getCommandInfo (result);
        EXPECT_EQ ((result.flags & juce::ApplicationCommandInfo::isDisabled) != 0, !c.enabled);
        EXPECT_EQ (result.flags & ~juce::ApplicationCommandInfo::isDisabled,
                   c.storedFlags & ~juce::ApplicationCommandInfo::isDisabled);
        EXPECT_EQ (result.commandID, 7);
        EXPECT_EQ (result.shortName, "Command 7");
        EXPECT_EQ (result.description, "Does thing 7");
        EXPECT_EQ (result.categoryName, "Tests");
        EXPECT_EQ (result.defaultKeypresses.size(), 1);

        // The application's state changes: the next query follows without notification.
        enabled = !enabled;
        command.getCommandInfo (result);
        EXPECT_EQ ((result.flags & juce::ApplicationCommandInfo::isDisabled) != 0, c.enabled);
        EXPECT_EQ (queries, 2);
    }
}

TEST (CommandTargetMapTest, PerformPrefersTheActionWithInvocationInfo)
{
    juce::CommandID seen = 0;
    StdFunctionCommand withInfo (makeInfo (3), StdFunctionCommand::ActionWithInfo ([&] (const auto& info)
                                                                                   {
                                     seen = info.commandID;
                                     return true; }),
                                 []
                                 { return true; });
    EXPECT_TRUE (withInfo.perform (invocationOf (3)));
    EXPECT_EQ (seen, 3);

    StdFunctionCommand failing (makeInfo (4), StdFunctionCommand::Action ([]
                                                                          { return false; }),
                                []
                                { return true; });
    EXPECT_FALSE (failing.perform (invocationOf (4)));
}

TEST (CommandTargetMapTest, EmptyFunctionsNeverThrow)
{
    StdFunctionCommand empty (makeInfo (5), StdFunctionCommand::Action(), StdFunctionCommand::EnabledTest());

    bool performed = true;
    EXPECT_NO_THROW (performed = empty.perform (invocationOf (5)));
    EXPECT_FALSE (performed);

    juce::ApplicationCommandInfo result (0);
    EXPECT_NO_THROW (empty.getCommandInfo (result));
    EXPECT_EQ (result.flags & juce::ApplicationCommandInfo::isDisabled, 0); // no test: enabled
}

TEST (CommandTargetMapTest, KeepsTheFirstCommandOfAnIdAndListsIdsAscending)
{
    CommandTargetMap map;
    juce::StringArray performed;
    auto add = [&] (juce::CommandID id, juce::String tag)
    {
        map.addCommand (std::make_unique<StdFunctionCommand> (
            makeInfo (id), StdFunctionCommand::Action ([&performed, tag]
                                                       { performed.add (tag); return true; }),
            []
            { return true; }));
    };

    add (30, "thirty");
    add (10, "ten");
    add (20, "twenty");
    add (10, "second ten");
    map.addCommand (nullptr);

    juce::Array<juce::CommandID> ids;
    map.getAllCommands (ids);
    EXPECT_EQ (ids, juce::Array<juce::CommandID> ({10, 20, 30}));

    EXPECT_TRUE (map.perform (invocationOf (10)));
    EXPECT_EQ (performed, juce::StringArray ({"ten"}));
    EXPECT_EQ (map.getNextCommandTarget(), nullptr);
}

TEST (CommandTargetMapTest, UnknownIdsAnswerFalseAndLeaveTheInfoAlone)
{
    CommandTargetMap map;
    map.addCommand (std::make_unique<StdFunctionCommand> (makeInfo (1), StdFunctionCommand::Action ([]
                                                                                                    { return true; }),
                                                          []
                                                          { return true; }));

    EXPECT_FALSE (map.perform (invocationOf (2)));

    juce::ApplicationCommandInfo result (99);
    result.shortName = "untouched";
    map.getCommandInfo (2, result);
    EXPECT_EQ (result.commandID, 99);
    EXPECT_EQ (result.shortName, "untouched");

    map.getCommandInfo (1, result);
    EXPECT_EQ (result.commandID, 1);
}

TEST (CommandTargetMapTest, WorksThroughAnApplicationCommandManager)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::ApplicationCommandManager manager;
    CommandTargetMap map;
    bool canSave = false;
    int saves = 0;
    map.addCommand (std::make_unique<StdFunctionCommand> (makeInfo (42), StdFunctionCommand::Action ([&]
                                                                                                     { ++saves; return true; }),
                                                          [&]
                                                          { return canSave; }));
    manager.registerAllCommandsForTarget (&map);
    manager.setFirstCommandTarget (&map);

    // A disabled command is not invoked.
    EXPECT_FALSE (manager.invokeDirectly (42, false));
    EXPECT_EQ (saves, 0);

    canSave = true;
    EXPECT_TRUE (manager.invokeDirectly (42, false));
    EXPECT_EQ (saves, 1);
    manager.setFirstCommandTarget (nullptr);
}
