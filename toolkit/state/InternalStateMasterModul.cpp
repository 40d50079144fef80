#include "toolkit/state/InternalStateMasterModul.h"

#include "toolkit/state/ValueTreeStreamCheck.h"

#include <juce_events/juce_events.h>

namespace quorix
{
namespace
{
    constexpr int saveIntervalMs = 10000;

    /** JUCE's base-64 text is "<number of bytes>.<characters>", 6 bits per character; the
        decoder allocates the number of bytes unchecked. @returns true when the number is a
        plain non-negative integer that the characters after the dot can carry. */
    bool hasPlausibleByteCount (const juce::String& text)
    {
        const int dot = text.indexOfChar ('.');

        if (dot <= 0 || dot > 18)
            return false;

        const auto count = text.substring (0, dot);

        if (!count.containsOnly ("0123456789"))
            return false;

        const auto numChars = (juce::int64) (text.length() - dot - 1);
        return count.getLargeIntValue() <= numChars * 6 / 8;
    }
} // namespace

InternalStateMasterModul::InternalStateMasterModul (juce::ApplicationProperties* propertiesToUse, juce::String name)
    : InternalStateModul (name)
    , properties (propertiesToUse)
{
    startTimer (saveIntervalMs);
}

InternalStateMasterModul::~InternalStateMasterModul()
{
    stopTimer();
}

void InternalStateMasterModul::stateChanged (juce::String)
{
    saveState();
}

void InternalStateMasterModul::saveState()
{
    juce::ValueTree tree{juce::Identifier (getModulName())};
    writeStateTo (tree);

    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);

    auto* settings = properties != nullptr ? properties->getUserSettings() : nullptr;

    if (settings == nullptr)
        return;

    settings->setValue (getModulName(), stream.getMemoryBlock().toBase64Encoding());
}

void InternalStateMasterModul::loadState()
{
    auto* settings = properties != nullptr ? properties->getUserSettings() : nullptr;

    if (settings == nullptr)
        return;

    const auto text = settings->getValue (getModulName(), {});

    if (!hasPlausibleByteCount (text))
        return;

    juce::MemoryBlock bytes;

    if (!bytes.fromBase64Encoding (text))
        return;

    // Almost any bytes read back as some tree, whose type is whatever comes before the
    // first zero byte: only a tree that starts with our own name is read, or its
    // properties would replace ours.
    juce::MemoryInputStream input (bytes, false);

    if (input.readString() != getModulName())
        return;

    // JUCE's reader trusts the stored counts (a damaged one keeps it busy for minutes) and
    // reads a damaged tree only partly: nothing is loaded unless all of it is sound.
    if (!ValueTreeStreamCheck::holdsOneCompleteTree (bytes))
        return;

    input.setPosition (0);
    const auto tree = juce::ValueTree::readFromStream (input);

    if (!tree.isValid() || !input.isExhausted() || !acceptsState (tree))
        return;

    readStateFrom (tree);
}

bool InternalStateMasterModul::acceptsState (const juce::ValueTree&)
{
    return true;
}

void InternalStateMasterModul::timerCallback()
{
    // Without an application object (tests, a plug-in host) nothing is initialising.
    auto* application = juce::JUCEApplicationBase::getInstance();

    if (application == nullptr || !application->isInitialising())
        saveState();
}
} // namespace quorix
