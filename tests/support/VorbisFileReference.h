#pragma once

// libvorbisfile's reading of an Ogg Vorbis file: the reference for where its audio starts
// and ends (its granule positions). Header only, so that the tests of every folder can use it.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vorbis/vorbisfile.h>

namespace vorbis_reference
{
/** What libvorbisfile reads of the file: a chained file's links one after the other. */
struct Reading
{
    juce::int64 pcmTotal = -1;        ///< ov_pcm_total of the whole file; -1 when it does not open
    juce::AudioBuffer<float> samples; ///< every frame ov_read_float hands out, in the file's channel order
    int numLinks = 0;                 ///< ov_streams: the links of a chain, 1 for a file of one stream
};

inline Reading read (const juce::File& file)
{
    Reading reading;
    OggVorbis_File vf;

    if (ov_fopen (file.getFullPathName().toRawUTF8(), &vf) != 0)
        return reading;

    // Opened, libvorbisfile stands at its first link's end when that link's only audio
    // page also ends it, and would read a chain from the second link on: it reads from
    // the first frame once told to go there.
    if (ov_pcm_seek (&vf, 0) != 0)
    {
        ov_clear (&vf);
        return reading;
    }

    reading.pcmTotal = (juce::int64)ov_pcm_total (&vf, -1);
    reading.numLinks = (int)ov_streams (&vf);
    const int numChannels = ov_info (&vf, -1)->channels;
    reading.samples.setSize (numChannels, (int)juce::jmax ((juce::int64)0, reading.pcmTotal));
    int numFrames = 0;

    for (;;)
    {
        float** pcm = nullptr;
        int section = 0;
        const long count = ov_read_float (&vf, &pcm, 4096, &section);

        if (count <= 0)
            break;

        reading.samples.setSize (numChannels, numFrames + (int)count, true);

        for (int ch = 0; ch < numChannels; ++ch)
            reading.samples.copyFrom (ch, numFrames, pcm[ch], (int)count);

        numFrames += (int)count;
    }

    reading.samples.setSize (numChannels, numFrames, true);
    ov_clear (&vf);
    return reading;
}
} // namespace vorbis_reference
