/*
 * Stamps the current time, then adds one FileInfo per path, so entries keep matching the inputs by
 * index.
 */
#include "engine/io/AnalyzeBill.h"

AnalyzeBill AnalyzeBill::makeFor (const juce::StringArray& inputPaths)
{
    AnalyzeBill bill;
    bill.creationDate = juce::Time::getCurrentTime().toMilliseconds();

    for (const auto& path : inputPaths)
        bill.files.add (FileInfo::of (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File()));

    return bill;
}
