#pragma once

#include "engine/io/AudioFileSource.h"
#include "engine/io/FileProbeResult.h"

/** A probed file opened as a chain source: the probe's refusal, or a source holding the
    probe's reader with the stream's description. */
struct OpenedAudioFileSource
{
    /** The probe's refusal; code 0 and no texts on success. */
    FileProbeError error;

    /** The source; null when the probe refused the file. */
    std::unique_ptr<AudioFileSource> source;

    /** The probe's description; default when the probe refused the file. */
    StreamInfo info;
};

/** Probes the file (probeAudioFile) and opens a source on it.
    Thread: any. Allocates and reads the file. */
OpenedAudioFileSource openAudioFileSource (const juce::File& file);
