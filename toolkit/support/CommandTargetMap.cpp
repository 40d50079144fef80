#include "toolkit/support/CommandTargetMap.h"

namespace quorix
{
StdFunctionCommand::StdFunctionCommand (const juce::ApplicationCommandInfo& infoToUse, Action actionToUse,
                                        EnabledTest isEnabledToUse)
    : info (infoToUse)
    , action (std::move (actionToUse))
    , isEnabled (std::move (isEnabledToUse))
{
}

StdFunctionCommand::StdFunctionCommand (const juce::ApplicationCommandInfo& infoToUse, ActionWithInfo actionToUse,
                                        EnabledTest isEnabledToUse)
    : info (infoToUse)
    , actionWithInfo (std::move (actionToUse))
    , isEnabled (std::move (isEnabledToUse))
{
}

juce::CommandID StdFunctionCommand::getCommandID() const { return info.commandID; }

void StdFunctionCommand::getCommandInfo (juce::ApplicationCommandInfo& result)
{
    result.shortName = info.shortName;
    result.description = info.description;
    result.categoryName = info.categoryName;
    result.commandID = info.commandID;
    result.defaultKeypresses = info.defaultKeypresses;
    result.flags = info.flags;

    // An empty test must not throw into JUCE's command handling, which would end the program.
    const auto enabled = isEnabled == nullptr || isEnabled();
    result.setActive (enabled);
}

bool StdFunctionCommand::perform (const juce::ApplicationCommandTarget::InvocationInfo& invocation)
{
    if (actionWithInfo != nullptr)
        return actionWithInfo (invocation);

    if (action != nullptr)
        return action();

    return false;
}

CommandTargetMap::CommandTargetMap() = default;
CommandTargetMap::~CommandTargetMap() = default;

void CommandTargetMap::addCommand (std::unique_ptr<CommandBase> command)
{
    if (command == nullptr)
        return;

    const auto id = command->getCommandID();
    commands.emplace (id, std::move (command)); // an id already present keeps its command
}

juce::ApplicationCommandTarget* CommandTargetMap::getNextCommandTarget() { return nullptr; }

void CommandTargetMap::getAllCommands (juce::Array<juce::CommandID>& result)
{
    for (auto& entry : commands)
        result.add (entry.first);
}

void CommandTargetMap::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    const auto found = commands.find (commandID);

    if (found != commands.end())
        found->second->getCommandInfo (result);
}

bool CommandTargetMap::perform (const InvocationInfo& info)
{
    const auto found = commands.find (info.commandID);
    return found != commands.end() && found->second->perform (info);
}
} // namespace quorix
