#pragma once

#include <juce_core/juce_core.h>

/** How a decoder's stream opens: the stream is what its first decoded frame holds, so
    opening decodes that frame and holds it until the first read hands it out. Damage
    before it opens the stream all the same (its first read then fails, saying where); a
    stream in which no frame decodes opens as an empty one, so that callers tell "no such
    stream" from "nothing decodes". The decoders behind the reader (FFmpeg's Ogg demuxing,
    the MP3 frame walk, the ASF packets) all open so.

    Thread: belongs to its decoder. */
class FirstFrameOpening
{
public:
    /** Notes what decoding the first frame gave: 1 a frame (held), 0 the end, -1 damage. */
    void opened (int received) noexcept
    {
        holding = received == 1;
        damaged = received < 0;
        ended = received == 0;
    }

    /** Opens the stream with its first frame: receive() decodes it (1 a frame, 0 the end, -1
        damage), and where one decoded, the stream's channels, rate (Hz) and channel mask
        become what codec says that frame holds (its getFrameChannels, getFrameRate and
        getFrameChannelMask); otherwise they stay as the headers announced them. */
    template <typename Receive, typename Codec>
    void open (Receive&& receive, const Codec& codec, int& numChannels, int& sampleRate, juce::int64& channelMask)
    {
        opened (receive());

        if (holding)
        {
            numChannels = codec.getFrameChannels();
            sampleRate = codec.getFrameRate();
            channelMask = codec.getFrameChannelMask();
        }
    }

    /** Whether the first frame decoded (and is held until the first read). */
    bool holdsFirstFrame() const noexcept { return holding; }

    /** The length to announce for a stream whose headers announce announced frames (0 or
        less: none) and whose first frame held firstFrameLength: what the headers announce,
        else what is known to decode; at least one frame where damage came first, a length
        to read that fails at once. */
    juce::int64 announcedLength (juce::int64 announced, juce::int64 firstFrameLength) const noexcept
    {
        if (damaged)
            return juce::jmax (announced, (juce::int64)1);

        return announced > 0 && !ended ? announced : firstFrameLength;
    }

    /** Makes the next frame ready to hand out: the one held since opening, else one that
        receive() decodes (1 a frame, 0 the end, -1 a fault). faulted: decoding can no
        longer go on. @returns 1 when a frame is ready, 0 at the end of the stream, -1 at a
        fault. */
    template <typename Receive>
    int next (bool faulted, Receive&& receive)
    {
        if (ended)
            return 0;

        if (faulted)
            return -1;

        if (!holding)
            if (const int received = receive(); received != 1)
                return received;

        holding = false;
        return 1;
    }

private:
    bool holding = false; // the first frame, decoded at opening, not handed out yet
    bool ended = false;   // the first frame did not decode
    bool damaged = false; // damage came before the first frame
};
