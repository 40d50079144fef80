#pragma once

#include "toolkit/state/InternalStateModul.h"

#include <juce_events/juce_events.h>

namespace quorix
{
/** The root of a state-module tree, stored as one value in the user settings.

    The whole tree is written with juce::ValueTree::writeToStream, encoded with
    juce::MemoryBlock::toBase64Encoding and stored under the key = the master's name in
    the user settings of a juce::ApplicationProperties. It saves every 10 s (once the
    application object, if there is one, has finished initialising) and at once on every
    stateChanged that reaches it. Without user settings saving and loading do nothing.
    Thread: message thread. */
class InternalStateMasterModul : public InternalStateModul, public juce::Timer
{
public:
    /** properties is not owned and must outlive the master (null: nothing is stored). */
    InternalStateMasterModul (juce::ApplicationProperties* properties, juce::String name);

    /** Stops the save timer; does not save. */
    ~InternalStateMasterModul() override;

    /** Saves at once; what is not used. */
    void stateChanged (juce::String what) override;

    /** Writes the tree into the user settings. */
    void saveState();

    /** Reads the stored tree back into the modules. Changes nothing unless the stored text
        decodes to exactly one complete tree whose top node is this master (and acceptsState
        agrees): a missing value, text that is not base-64 of the expected form, another
        tree and damaged bytes (counts the bytes cannot hold, an early end, bytes left over)
        are ignored. */
    void loadState();

    /** @returns whether the decoded tree may be read; always true here. */
    virtual bool acceptsState (const juce::ValueTree& storedTree);

    void timerCallback() override;

private:
    juce::ApplicationProperties* properties;
};
} // namespace quorix
