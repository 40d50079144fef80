#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

/** What an ASF file's header object says (Advanced Systems Format 1.2, section 3): the
    data packets' size, where the data object lies, the audio streams with their
    WAVEFORMATEX (format tag, channels, rate, bit rate, block alignment, the codec's own
    bytes) and audio spread, and the texts of the content descriptions. The GUIDs of the
    format live here, once.

    Thread: a plain value; read() reads only through the function given. */
struct AsfHeader
{
    using ReadAt = std::function<bool (juce::int64 position, void* destination, int numBytes)>;

    /** One audio stream, as its stream properties object describes it. */
    struct AudioStream
    {
        int streamNumber = 0;            ///< 1 to 127: its payloads carry it
        juce::int64 timeOffset100ns = 0; ///< added to the presentation times of its payloads, in 100 ns
        int formatTag = 0;               ///< WAVEFORMATEX's wFormatTag (for WAVE_FORMAT_EXTENSIBLE, its sub-format's)
        int numChannels = 0;             ///< nChannels
        int sampleRate = 0;              ///< nSamplesPerSec, Hz
        juce::int64 bitRate = 0;         ///< nAvgBytesPerSec x 8
        int blockAlign = 0;              ///< nBlockAlign, bytes
        int bitsPerSample = 0;           ///< wBitsPerSample
        juce::int64 channelMask = 0;     ///< WAVE_FORMAT_EXTENSIBLE's dwChannelMask; 0 without one
        juce::MemoryBlock extraData;     ///< the bytes after WAVEFORMATEX (its cbSize, bounded by the object)
        int spreadSpan = 0;              ///< audio spread (error correction data): the span, 0 without one
        int spreadPacketBytes = 0;       ///< its virtual packet length
        int spreadChunkBytes = 0;        ///< its virtual chunk length
    };

    juce::int64 headerBytes = 0;       ///< the header object's size: the data object follows it
    juce::int64 packetBytes = 0;       ///< the data packets' size (the file properties' largest)
    bool packetsOfOneSize = false;     ///< the file properties' smallest and largest packet sizes agree
    juce::int64 dataStart = -1;        ///< the first data packet
    juce::int64 dataEnd = -1;          ///< the end of the data object as it declares it (past the file's end in a file cut short); -1 for a broadcast file (size 0)
    juce::int64 playDuration100ns = 0; ///< the file properties' play duration, in 100 ns
    juce::int64 prerollMs = 0;         ///< the file properties' preroll, in ms: every presentation time and the play duration include it
    bool broadcast = false;            ///< the file properties' broadcast flag: a file still being written, whose durations and counts are not yet valid
    std::vector<AudioStream> audioStreams;
    std::vector<std::pair<juce::String, juce::String>> texts; ///< the content descriptions' texts under FFmpeg's names ("title", "artist", "album", ...)

    /** Whether the bytes (at least 16) begin an ASF header object. */
    static bool beginsAsf (const juce::uint8* bytes) noexcept;

    /** Whether the 16 bytes are the GUID of a top-level object that may follow the data
        object (the simple index, the index objects). */
    static bool isIndexObject (const juce::uint8* guid) noexcept;

    /** Reads the header object at the start of a file of fileBytes through readAt: nothing
        where it is no ASF file, its header object runs past the end, or no data object
        follows it. Objects it does not know are passed over by their sizes. */
    static std::optional<AsfHeader> read (const ReadAt& readAt, juce::int64 fileBytes);
};
