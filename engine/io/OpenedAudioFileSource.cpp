/*
 * Probes a file and, when it is accepted, moves the probe's open reader into a new source, so the
 * source reads through the reader already checked.
 */
#include "engine/io/OpenedAudioFileSource.h"

#include "engine/io/FileProbe.h"

OpenedAudioFileSource openAudioFileSource (const juce::File& file)
{
    auto probe = probeAudioFile (file);
    OpenedAudioFileSource opened;

    if (probe.failed())
    {
        opened.error.code = probe.error.code;
        opened.error.detail = probe.error.detail;
        return opened;
    }

    opened.source = makeAudioFileSource();
    opened.source->setReader (std::move (probe.reader));
    opened.info = probe.info;
    return opened;
}
