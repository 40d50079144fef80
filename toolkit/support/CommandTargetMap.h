#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

namespace quorix
{
/** An application command as an object: its id, its description and how to perform it.
    Thread: message thread, as JUCE's command handling is. */
class CommandBase
{
public:
    virtual ~CommandBase() = default;

    virtual juce::CommandID getCommandID() const = 0;
    /** Fills result with the command's description and current flags. */
    virtual void getCommandInfo (juce::ApplicationCommandInfo& result) = 0;
    /** Runs the command. @returns true when it was performed. */
    virtual bool perform (const juce::ApplicationCommandTarget::InvocationInfo& info) = 0;
};

/** A command whose action and enabled test are std::function objects, so that a command
    table can be written as a list of lambdas. Thread: message thread. */
class StdFunctionCommand : public CommandBase
{
public:
    using Action = std::function<bool()>;
    using ActionWithInfo = std::function<bool (const juce::ApplicationCommandTarget::InvocationInfo&)>;
    using EnabledTest = std::function<bool()>;

    /** @param isEnabled  asked at every getCommandInfo; an empty test counts as enabled. */
    StdFunctionCommand (const juce::ApplicationCommandInfo& info, Action action, EnabledTest isEnabled);
    StdFunctionCommand (const juce::ApplicationCommandInfo& info, ActionWithInfo action, EnabledTest isEnabled);

    juce::CommandID getCommandID() const override;
    /** The stored description; the isDisabled flag follows the enabled test at each call. */
    void getCommandInfo (juce::ApplicationCommandInfo& result) override;
    /** Runs the action (the one taking the invocation info when set).
        @returns the action's result; false when no action is set. */
    bool perform (const juce::ApplicationCommandTarget::InvocationInfo& invocation) override;

private:
    juce::ApplicationCommandInfo info;
    ActionWithInfo actionWithInfo;
    Action action;
    EnabledTest isEnabled;
};

/** A command target that owns its commands and answers JUCE's queries by asking them.
    Register it with a juce::ApplicationCommandManager (registerAllCommandsForTarget).
    Thread: message thread. */
class CommandTargetMap : public juce::ApplicationCommandTarget
{
public:
    CommandTargetMap();
    ~CommandTargetMap() override;

    /** Takes the command. Null is ignored; a command whose id is already registered is
        deleted and the registered one stays. */
    void addCommand (std::unique_ptr<CommandBase> command);

    /** @returns null: this target hands nothing on. */
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    /** Appends every registered id in ascending order. */
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    /** Fills result for a registered id; leaves it unchanged for another. */
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    /** @returns the command's result; false for an id that no command has. */
    bool perform (const InvocationInfo& info) override;

private:
    std::map<juce::CommandID, std::unique_ptr<CommandBase>> commands;

    JUCE_DECLARE_NON_COPYABLE (CommandTargetMap)
};
} // namespace quorix
