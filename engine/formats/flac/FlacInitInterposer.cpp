/*
 * Stands between libFLAC and whoever sets up a decoder, so that a frame is held against its stream
 * information before the client gets it. The init call stores the client's callbacks in a record
 * and gives libFLAC the wrappers here, with that record as client data. onMetadata fills in the
 * stream's limits, onFrame tests each frame against them, and the other wrappers pass straight
 * through. The map owns the records; the mutex guards the map, while the callbacks reach their
 * record by pointer and take no lock.
 */
#include "engine/formats/flac/FlacInitInterposer.h"

#include "engine/formats/flac/FlacStreamInfo.h"

#include <FLAC/stream_decoder.h>

#include <dlfcn.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>

namespace
{
/** What one decoder's stream announced, and JUCE's callbacks for it. */
struct CheckedDecoder
{
    FLAC__StreamDecoderReadCallback read = nullptr;
    FLAC__StreamDecoderSeekCallback seek = nullptr;
    FLAC__StreamDecoderTellCallback tell = nullptr;
    FLAC__StreamDecoderLengthCallback length = nullptr;
    FLAC__StreamDecoderEofCallback eof = nullptr;
    FLAC__StreamDecoderWriteCallback write = nullptr;
    FLAC__StreamDecoderMetadataCallback metadata = nullptr;
    FLAC__StreamDecoderErrorCallback error = nullptr;
    void* clientData = nullptr;

    unsigned int numChannels = 0; // 0 until the stream information arrives
    unsigned int bitsPerSample = 0;
    unsigned int maxBlockFrames = 0;
    bool anyBlockLength = false; // the client's buffers follow each frame's length
};

std::mutex decodersLock;
std::map<const FLAC__StreamDecoder*, std::unique_ptr<CheckedDecoder>> decoders;

// A plain call by name would reach this program's own definition again and recurse without end.
// The result is null where no later definition is loaded.
template <typename Function>
Function libflacFunction (const char* name)
{
    // The next definition after this program's own: libFLAC's.
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

// Holds only for the client data the init call below gives libFLAC, which is the record and not
// the client's own pointer.
const CheckedDecoder& checkedOf (void* clientData)
{
    return *static_cast<const CheckedDecoder*> (clientData);
}

// The callbacks that need no check hand JUCE its own client data back.
FLAC__StreamDecoderReadStatus onRead (const FLAC__StreamDecoder* decoder, FLAC__byte buffer[], size_t* bytes, void* clientData)
{
    return checkedOf (clientData).read (decoder, buffer, bytes, checkedOf (clientData).clientData);
}

FLAC__StreamDecoderSeekStatus onSeek (const FLAC__StreamDecoder* decoder, FLAC__uint64 offset, void* clientData)
{
    return checkedOf (clientData).seek (decoder, offset, checkedOf (clientData).clientData);
}

FLAC__StreamDecoderTellStatus onTell (const FLAC__StreamDecoder* decoder, FLAC__uint64* offset, void* clientData)
{
    return checkedOf (clientData).tell (decoder, offset, checkedOf (clientData).clientData);
}

FLAC__StreamDecoderLengthStatus onLength (const FLAC__StreamDecoder* decoder, FLAC__uint64* length, void* clientData)
{
    return checkedOf (clientData).length (decoder, length, checkedOf (clientData).clientData);
}

FLAC__bool onEof (const FLAC__StreamDecoder* decoder, void* clientData)
{
    return checkedOf (clientData).eof (decoder, checkedOf (clientData).clientData);
}

void onError (const FLAC__StreamDecoder* decoder, FLAC__StreamDecoderErrorStatus status, void* clientData)
{
    checkedOf (clientData).error (decoder, status, checkedOf (clientData).clientData);
}

void onMetadata (const FLAC__StreamDecoder* decoder, const FLAC__StreamMetadata* metadata, void* clientData)
{
    auto& checked = *static_cast<CheckedDecoder*> (clientData);

    // The limits must be in place before the first frame: while numChannels is 0, onFrame aborts.
    // A client that has libFLAC ignore this block would thus get no frames.
    if (metadata != nullptr && metadata->type == FLAC__METADATA_TYPE_STREAMINFO)
    {
        const auto info = FlacStreamInfo::from (metadata->data.stream_info);
        checked.numChannels = info.numChannels;
        checked.bitsPerSample = info.bitsPerSample;
        checked.maxBlockFrames = info.maxBlockFrames;
    }

    // The client may have given no metadata callback; this wrapper is registered all the same, as
    // the check needs the block.
    if (checked.metadata != nullptr)
        checked.metadata (decoder, metadata, checked.clientData);
}

FLAC__StreamDecoderWriteStatus onFrame (const FLAC__StreamDecoder* decoder, const FLAC__Frame* frame,
                                        const FLAC__int32* const buffer[], void* clientData)
{
    const auto& checked = *static_cast<const CheckedDecoder*> (clientData);
    const auto& header = frame->header;

    const bool blockFits = checked.anyBlockLength || header.blocksize <= checked.maxBlockFrames;

    // In a stereo 16-bit stream a frame of two channels or one passes, while one of three channels
    // or of 24 bits aborts. In a mono stream only a mono frame passes.
    if (checked.numChannels == 0 || header.bits_per_sample != checked.bitsPerSample || !blockFits || header.channels > FLAC__MAX_CHANNELS || (header.channels != checked.numChannels && header.channels != 1))
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;

    if (header.channels == checked.numChannels)
        return checked.write (decoder, frame, buffer, checked.clientData);

    // A mono frame in a multichannel stream: the one channel stands in every channel.
    std::array<const FLAC__int32*, FLAC__MAX_CHANNELS> channels{};
    // All the entries point at the same samples, so a client that loops over the stream's channel
    // count finds a valid pointer for each. The frame's own header still says one channel. The
    // array lives only for the write call, so the client must not keep it.
    channels.fill (buffer[0]);
    return checked.write (decoder, frame, channels.data(), checked.clientData);
}
} // namespace

bool flacInitIsInterposed()
{
    return true;
}

void letFlacBlocksOutgrowStreamInformation (const FLAC__StreamDecoder* decoder)
{
    // Does nothing for a decoder that has no record. onFrame reads the flag without this lock,
    // which is why the call belongs on the decoder's thread, before its first frame.
    const std::lock_guard<std::mutex> lock (decodersLock);

    if (const auto found = decoders.find (decoder); found != decoders.end())
        found->second->anyBlockLength = true;
}

// This program's definitions of two of libFLAC's exported calls, which every caller in the
// process reaches instead of libFLAC's: each forwards to libFLAC's own (see the header).
extern "C" FLAC__StreamDecoderInitStatus FLAC__stream_decoder_init_stream (
    FLAC__StreamDecoder* decoder, FLAC__StreamDecoderReadCallback readCallback,
    FLAC__StreamDecoderSeekCallback seekCallback, FLAC__StreamDecoderTellCallback tellCallback,
    FLAC__StreamDecoderLengthCallback lengthCallback, FLAC__StreamDecoderEofCallback eofCallback,
    FLAC__StreamDecoderWriteCallback writeCallback, FLAC__StreamDecoderMetadataCallback metadataCallback,
    FLAC__StreamDecoderErrorCallback errorCallback, void* clientData)
{
    using InitStream = decltype (&FLAC__stream_decoder_init_stream);
    // Looked up once per process, on the first call; the initialisation of a local static is
    // thread-safe.
    static const auto initStream = libflacFunction<InitStream> ("FLAC__stream_decoder_init_stream");

    // libFLAC requires the read, write and error callbacks.
    if (initStream == nullptr || readCallback == nullptr || writeCallback == nullptr || errorCallback == nullptr)
        return FLAC__STREAM_DECODER_INIT_STATUS_INVALID_CALLBACKS;

    auto checked = std::make_unique<CheckedDecoder>();
    checked->read = readCallback;
    checked->seek = seekCallback;
    checked->tell = tellCallback;
    checked->length = lengthCallback;
    checked->eof = eofCallback;
    checked->write = writeCallback;
    checked->metadata = metadataCallback;
    checked->error = errorCallback;
    checked->clientData = clientData;
    // Taken before the map takes the record over: the move passes on ownership and leaves the
    // record at this address.
    auto* checkedPointer = checked.get();

    {
        const std::lock_guard<std::mutex> lock (decodersLock);
        decoders[decoder] = std::move (checked);
    }

    // The optional callbacks stay null where the client gave none: libFLAC takes a null as a
    // missing ability, such as seeking, whereas a wrapper would be called and then call through
    // null.
    return initStream (decoder, onRead, seekCallback != nullptr ? onSeek : nullptr,
                       tellCallback != nullptr ? onTell : nullptr, lengthCallback != nullptr ? onLength : nullptr,
                       eofCallback != nullptr ? onEof : nullptr, onFrame, onMetadata, onError, checkedPointer);
}

extern "C" void FLAC__stream_decoder_delete (FLAC__StreamDecoder* decoder)
{
    using DeleteDecoder = decltype (&FLAC__stream_decoder_delete);
    static const auto deleteDecoder = libflacFunction<DeleteDecoder> ("FLAC__stream_decoder_delete");

    if (deleteDecoder != nullptr)
        deleteDecoder (decoder);

    const std::lock_guard<std::mutex> lock (decodersLock);
    decoders.erase (decoder);
}
