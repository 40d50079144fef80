#pragma once

#include "engine/formats/riff/SplicedInputStream.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <optional>

/** The chunks of a WAV (RIFF or RF64) or AIFF/AIFC file, read against the bytes the file
    really holds, and a checked copy of them for JUCE's readers.

    JUCE's WAV and AIFF readers trust every size and count a file states: a chunk that runs
    past the end of the file, a count of 2^31 cue points in a chunk of 4 bytes or a text cut
    inside a UTF-8 sequence make them loop forever, allocate gigabytes, or read past their
    buffers. read() walks the chunk list once, bounded by the stream's length, and builds a
    header holding only what is really there:
    - the format chunk ("fmt " or "COMM"); only PCM, float and extensible PCM/float WAV;
    - the metadata chunks JUCE parses (WAV: "bext", "smpl", "inst", "cue ", "LIST" INFO and
      adtl, "acid", "Trkn", "axml", "iXML"; AIFF: "FVER", "MARK", "COMT", "INST", "basc"),
      each at most maxMetadataChunkBytes, with every count bounded by its chunk's size and
      rewritten to the entries kept; an entry that does not fit, a text that is not UTF-8,
      an XML text nested deeper than 64 levels or holding a DTD, and a chunk cut by the
      file's end are left out;
    - the audio chunk ("data" or "SSND"), sized to the whole frames present (an AIFF's frame
      count bounded by them), followed by those bytes in the file, then its pad byte.
    Every size and count of that header agrees with the bytes that follow it (RF64, its
    sizes in a "ds64" chunk, only where the audio needs more than 32-bit sizes): the checked
    file is a well-formed file of the input's form, which writeCheckedCopy() writes out.
    The first chunk of each kind counts; later ones are left out. A WAV recording that broke
    off before its sizes were written is read to the end of the file: a RIFF size that ends
    before the format and data chunks are whole, and a data chunk of size 0 after which no
    well-formed chunk follows (its audio is then the rest of the file); both are damage.

    Thread: a plain value; read() reads the stream on the calling thread. */
class ContainerLayout
{
public:
    enum class Kind
    {
        wav,
        aiff
    };

    /** A metadata chunk larger than this is left out unread (JUCE would read it into memory). */
    static constexpr juce::int64 maxMetadataChunkBytes = (juce::int64)16 << 20;

    /** Reads the chunk list of the file in the stream, from the stream's start. Reads the
        chunk headers and the bodies of the metadata chunks kept (each at most
        maxMetadataChunkBytes, all together at most four times that), so its time grows
        with the number of chunks, never with a size a chunk claims. Leaves the stream's
        position anywhere. */
    static ContainerLayout read (juce::InputStream& stream, Kind kind);

    /** read() of the file when its extension is one of JUCE's WAV (".wav", ".bwf") or AIFF
        (".aiff", ".aif") ones and it is a regular file that opens; nothing otherwise
        (no file is opened that is not a regular one). */
    static std::optional<ContainerLayout> readFile (const juce::File& file);

    /** read() of the file open as stream (from its start) when file, its name, has one of
        those extensions; nothing otherwise. Opens nothing. */
    static std::optional<ContainerLayout> readFile (const juce::File& file, juce::InputStream& stream);

    /** ok, or why the file cannot be read: not the container's form, no format chunk, an
        encoding other than PCM or float, no audio chunk. */
    const juce::Result& getResult() const noexcept { return result; }

    /** True when the file has a format chunk but no audio chunk. */
    bool holdsNoAudioData() const noexcept { return noAudioData; }

    /** The bits per sample of a WAV file's PCM or float format chunk, or of an AIFF file's
        COMM chunk (its sample size: 64 for AIFF-C "fl64"); 0 where there is none. */
    int getBitsPerSample() const noexcept { return bitsPerSample; }

    /** Where the file's sizes and counts disagree with the bytes it holds (a chunk cut by
        the file's end, the audio announced longer than it is, a count larger than its
        chunk, a second format or audio chunk), as a sentence part ("its data chunk claims
        10000 bytes, 4000 are in the file"); empty when they agree. A text that is not
        UTF-8 or an unknown chunk is no disagreement. */
    const juce::String& getDamage() const noexcept { return damage; }

    /** The sizes the file states, as read() found them, before any is bounded by the bytes
        held: what a whole file of this header would hold. */
    struct StatedSizes
    {
        juce::uint64 containerBytes = 0;  ///< the RIFF (RF64: ds64) or FORM size: bytes after its first 8
        bool largeSizes = false;          ///< an RF64 file, whose sizes of 0xFFFFFFFF defer to its ds64 chunk
        juce::int64 audioChunkStart = -1; ///< where the audio chunk's body begins; -1 where none was read
        juce::uint64 audioChunkBytes = 0; ///< the audio chunk's size (an RF64 data chunk's from ds64)
        juce::int64 promisedFrames = -1;  ///< frames the header gives (data size / block align; COMM's count); -1 unknown
        double sampleRate = 0.0;          ///< Hz of the format chunk; 0 unknown
        bool chunkPastTheEnd = false;     ///< a chunk's size runs past the end of the file
    };

    /** The sizes the file states (see StatedSizes), also where getResult() failed. */
    const StatedSizes& getStatedSizes() const noexcept { return stated; }

    /** The checked file: the header built by read(), then the audio bytes read from
        source, then the audio chunk's pad byte. Null when getResult() failed.
        @param source      the stream the layout was read from
        @param ownsSource  whether the new stream deletes the source with itself */
    std::unique_ptr<SplicedInputStream> createStream (juce::InputStream* source, bool ownsSource) const;

    /** The size in bytes of the checked file (header, audio, pad byte); 0 when getResult()
        failed. */
    juce::int64 getCheckedLength() const noexcept;

    /** Writes the checked file of the file this layout was read from, read through source
        (a stream on that very file, such as the one a job measured: nothing is opened by
        name), to target, a new file (NewFile: a name that anything has already is never
        written through): a file of the input's form that holds the audio present and the
        metadata kept, with sizes and counts that agree with its bytes. input names the file
        in what is told. A job writes it in place of a byte-for-byte copy of a damaged input.
        Thread: any; reads and writes on the calling thread.
        @returns ok when getCheckedLength() bytes were written; otherwise why not (the
                 layout failed, the input shrank, the target cannot be written), leaving
                 whatever part of target was written to the caller.
                 openErrorNumber, when given, gets the error number of a failed creation of
                 target (EEXIST: its name was taken), else 0. */
    juce::Result writeCheckedCopy (juce::InputStream& source, const juce::File& input, const juce::File& target, int* openErrorNumber = nullptr) const;

    /** Reads the layout of the file in source and opens a reader on its checked view, in
        which a WAV channel mask has bit 31 cleared (JUCE reads it as a negative int).
        @param open    JUCE's own reader of the kind, opened on a stream it then owns (it
                       must leave the stream to the caller when it fails)
        @param accept  whether the reader opened is one that reads safely
        @returns the reader, owning the checked stream and through it the source; or null,
                 having deleted the source when deleteSourceIfOpeningFails, else left it to
                 the caller. Memory that runs out (std::bad_alloc, passed on) leaves the
                 source as a failed opening does, also where open's reader took the checked
                 stream and deleted it as its constructor threw. */
    static juce::AudioFormatReader* openReader (juce::InputStream* source, bool deleteSourceIfOpeningFails, Kind kind,
                                                const std::function<juce::AudioFormatReader*(juce::InputStream*)>& open,
                                                const std::function<bool (const juce::AudioFormatReader&)>& accept);

private:
    ContainerLayout() = default;

    friend class ContainerLayoutBuilder;

    juce::Result result = juce::Result::ok();
    bool noAudioData = false;
    int bitsPerSample = 0;
    juce::String damage;
    StatedSizes stated;
    juce::MemoryBlock header;
    juce::int64 audioStart = 0;
    juce::int64 audioBytes = 0;
};
