#pragma once

// libvorbisfile's reading of an Ogg Vorbis file: the reference for where its audio starts
// and ends (its granule positions). Header only, so that the tests of every folder can use it.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vorbis/vorbisfile.h>

namespace vorbis_reference
{
/** What libvorbisfile reads of the file. */
struct Reading
{
    juce::int64 pcmTotal = -1;        ///< ov_pcm_total of the whole file; -1 when it does not open
    juce::AudioBuffer<float> samples; ///< every frame ov_read_float hands out
};

inline Reading read (const juce::File& file)
{
    Reading reading;
    OggVorbis_File vf;

    if (ov_fopen (file.getFullPathName().toRawUTF8(), &vf) != 0)
        return reading;

    reading.pcmTotal = (juce::int64)ov_pcm_total (&vf, -1);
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
