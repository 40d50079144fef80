#pragma once

#include <juce_core/juce_core.h>

namespace quorix
{
/** Checks bytes in the form juce::ValueTree::writeToStream writes before they are handed
    to juce::ValueTree::readFromStream, which trusts every stored count: a damaged count can
    make it allocate gigabytes or loop for minutes, and deep nesting can exhaust the stack.

    The bytes pass when they hold exactly one tree, nothing missing and nothing left over:
    every count and size fits the bytes that remain, names and texts are zero-terminated
    UTF-8, values are of the kinds a juce::var writes, and nesting stays within maxDepth.
    Thread: any; no state. */
class ValueTreeStreamCheck
{
public:
    /** Trees and arrays nested deeper than this are refused. */
    static constexpr int maxDepth = 64;

    /** @returns true when the bytes hold one complete tree with a non-empty type. */
    static bool holdsOneCompleteTree (const juce::MemoryBlock& bytes);
};
} // namespace quorix
