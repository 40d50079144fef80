#include "FlacStructureDamage.h"

#include "engine/formats/flac/FlacInitInterposer.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace fuzz
{
namespace flac_damage
{
    /** Where one frame lies in the file and what it holds. */
    struct FrameSpan
    {
        size_t offset;
        size_t size;
        int blockFrames;
    };

    /** A FLAC file decoded by libFLAC: its stream information, where its frames lie and
        their samples (per channel, as libFLAC hands them out). */
    struct Decoded
    {
        unsigned int numChannels = 0;
        unsigned int bitsPerSample = 0;
        unsigned int sampleRate = 0;
        unsigned int maxBlockFrames = 0;
        size_t metadataEnd = 0;
        std::vector<FrameSpan> frames;
        std::vector<std::vector<FLAC__int32>> samples;
        FlacFramesFound found;
    };

    /** libFLAC's client: reads from memory and records what it decodes. */
    struct Client
    {
        const juce::MemoryBlock& bytes;
        size_t position = 0;
        Decoded decoded;
        bool errorSeen = false;
        bool keepSamples = false;

        static Client& of (void* data) { return *static_cast<Client*> (data); }

        static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* numBytes, void* data)
        {
            auto& self = of (data);
            const auto count = juce::jmin (*numBytes, self.bytes.getSize() - self.position);
            std::memcpy (buffer, static_cast<const char*> (self.bytes.getData()) + self.position, count);
            self.position += count;
            *numBytes = count;
            return count > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
        {
            if (offset > of (data).bytes.getSize())
                return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
            of (data).position = (size_t)offset;
            return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
        }

        static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
        {
            *offset = of (data).position;
            return FLAC__STREAM_DECODER_TELL_STATUS_OK;
        }

        static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* numBytes, void* data)
        {
            *numBytes = of (data).bytes.getSize();
            return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
        }

        static FLAC__bool eof (const FLAC__StreamDecoder*, void* data)
        {
            return of (data).position >= of (data).bytes.getSize();
        }

        static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* data)
        {
            auto& self = of (data);
            auto& found = self.decoded.found;
            const auto blockFrames = (int)frame->header.blocksize;

            if (self.errorSeen)
                found.framesFollowAnError = true;

            found.framesDecoded += blockFrames;

            if (self.keepSamples && frame->header.channels == self.decoded.numChannels)
                for (unsigned int ch = 0; ch < frame->header.channels; ++ch)
                    self.decoded.samples[ch].insert (self.decoded.samples[ch].end(), buffer[ch], buffer[ch] + blockFrames);

            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        }

        static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data)
        {
            auto& self = of (data);

            if (block->type == FLAC__METADATA_TYPE_STREAMINFO)
            {
                const auto& info = block->data.stream_info;
                self.decoded.numChannels = info.channels;
                self.decoded.bitsPerSample = info.bits_per_sample;
                self.decoded.sampleRate = info.sample_rate;
                self.decoded.maxBlockFrames = info.max_blocksize;
                self.decoded.found.sampleRate = (double)info.sample_rate;
                self.decoded.samples.assign (info.channels, {});
            }
        }

        static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
        {
            auto& self = of (data);

            if (!self.errorSeen)
            {
                self.decoded.found.firstErrorAt = self.decoded.found.framesDecoded;
                self.decoded.found.firstErrorIsCrc16 = status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH;
            }

            self.errorSeen = true;
        }
    };

    size_t headerLength (const juce::uint8* bytes, size_t available);

    /** A frame header's coded number and whether it counts samples (the blocking strategy
        bit); found is false where no header parses. */
    struct CodedNumber
    {
        bool found = false;
        juce::uint64 number = 0;
        bool countsSamples = false;
    };

    /** The coded number (UTF-8's form) of the frame header at bytes. */
    CodedNumber codedNumber (const juce::uint8* bytes, size_t available)
    {
        CodedNumber coded;

        if (headerLength (bytes, available) == 0)
            return coded;

        int extra = 0;
        for (auto lead = bytes[4]; (lead & 0x80) != 0 && extra < 7; lead = (juce::uint8) (lead << 1))
            ++extra;

        coded.number = extra == 0 ? bytes[4] : (juce::uint64) (bytes[4] & (0x7F >> extra));
        for (int i = 1; i < extra; ++i)
            coded.number = (coded.number << 6) | (juce::uint64) (bytes[4 + i] & 0x3F);

        coded.found = true;
        coded.countsSamples = (bytes[1] & 1) != 0;
        return coded;
    }

    /** Decodes the file frame by frame, noting where each frame lies. */
    std::optional<Decoded> decode (const juce::MemoryBlock& bytes, bool keepSamples)
    {
        Client client{bytes, 0, {}, false, keepSamples};
        auto* decoder = FLAC__stream_decoder_new();

        if (decoder == nullptr)
            return std::nullopt;

        FLAC__stream_decoder_set_md5_checking (decoder, false);
        bool opened = FLAC__stream_decoder_init_stream (decoder, Client::read, Client::seek, Client::tell, Client::length, Client::eof,
                                                        Client::write, Client::metadata, Client::error, &client) == FLAC__STREAM_DECODER_INIT_STATUS_OK;

        // The program's frame check sits in front of every libFLAC decoder in it: libFLAC
        // itself decodes blocks of any length.
        if (opened)
            letFlacBlocksOutgrowStreamInformation (decoder);

        opened = opened && FLAC__stream_decoder_process_until_end_of_metadata (decoder) && client.decoded.numChannels > 0;

        if (opened)
        {
            FLAC__uint64 position = 0;
            FLAC__stream_decoder_get_decode_position (decoder, &position);
            client.decoded.metadataEnd = (size_t)position;
            auto frameStart = (size_t)position;
            std::optional<juce::uint64> nextFirstSample; // where the next frame must start
            juce::uint64 lastBlockFrames = 0;

            for (int guard = 0; guard < 100000; ++guard)
            {
                const auto before = client.decoded.found.framesDecoded;
                const bool errorBefore = client.errorSeen;
                const bool processed = FLAC__stream_decoder_process_single (decoder) != 0;
                const auto state = FLAC__stream_decoder_get_state (decoder);

                if (client.decoded.found.framesDecoded > before && FLAC__stream_decoder_get_decode_position (decoder, &position))
                {
                    // Before any error the frame lies where the one before ended: its header
                    // says where its samples start (a frame number counts blocks of the
                    // size of the frames before it).
                    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
                    const auto coded = frameStart < bytes.getSize() ? codedNumber (data + frameStart, bytes.getSize() - frameStart) : CodedNumber();
                    const auto blockFrames = (juce::uint64) (client.decoded.found.framesDecoded - before);

                    if (!errorBefore && !client.errorSeen && coded.found)
                    {
                        const auto first = coded.countsSamples ? coded.number : coded.number * (lastBlockFrames > 0 ? lastBlockFrames : blockFrames);

                        if (nextFirstSample.has_value() && first != *nextFirstSample && !client.decoded.found.firstGapAt.has_value())
                            client.decoded.found.firstGapAt = before;

                        nextFirstSample = first + blockFrames;
                        lastBlockFrames = blockFrames;
                    }

                    client.decoded.frames.push_back ({frameStart, (size_t)position - frameStart, (int)(client.decoded.found.framesDecoded - before)});
                    frameStart = (size_t)position;
                }

                if (!processed || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED)
                {
                    client.decoded.found.decodedToTheEnd = processed && state == FLAC__STREAM_DECODER_END_OF_STREAM;
                    break;
                }
            }
        }

        FLAC__stream_decoder_delete (decoder);

        if (!opened)
            return std::nullopt;

        return std::move (client.decoded);
    }

    /** FLAC's CRC-8 (polynomial 0x07) or CRC-16 (0x8005) of the bytes, without reflection, from 0. */
    unsigned int crc (const juce::uint8* bytes, size_t numBytes, int numBits, unsigned int polynomial)
    {
        const unsigned int top = 1u << (numBits - 1), mask = (1u << numBits) - 1;
        unsigned int value = 0;

        for (size_t i = 0; i < numBytes; ++i)
        {
            value ^= (unsigned int)bytes[i] << (numBits - 8);
            for (int bit = 0; bit < 8; ++bit)
                value = ((value & top) != 0 ? (value << 1) ^ polynomial : value << 1) & mask;
        }

        return value;
    }

    /** The length of the frame header at bytes (its CRC-8 included), or 0 when none parses there. */
    size_t headerLength (const juce::uint8* bytes, size_t available)
    {
        if (available < 6 || bytes[0] != 0xFF || (bytes[1] & 0xFE) != 0xF8)
            return 0;

        size_t length = 4;
        int extra = 0;
        for (auto lead = bytes[4]; (lead & 0x80) != 0 && extra < 7; lead = (juce::uint8) (lead << 1))
            ++extra;

        length += extra == 0 ? 1 : (size_t)extra;
        const int blockCode = bytes[2] >> 4, rateCode = bytes[2] & 0x0F;
        length += blockCode == 6 ? 1 : blockCode == 7 ? 2
                                                      : 0;
        length += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2
                                                                          : 0;
        return length + 1 <= available ? length + 1 : 0;
    }

    void put (juce::MemoryOutputStream& out, std::initializer_list<unsigned int> values)
    {
        for (auto value : values)
            out.writeByte ((char)(value & 0xFF));
    }

    /** A number in FLAC's coded form (UTF-8's, up to 36 bits). */
    void putCodedNumber (juce::MemoryOutputStream& out, juce::uint64 number)
    {
        if (number < 0x80)
        {
            put (out, {(unsigned int)number});
            return;
        }

        int numBytes = 2;
        while (numBytes < 7 && number >= ((juce::uint64)1 << (5 * numBytes + 1)))
            ++numBytes;

        const auto leadBits = (unsigned int)(0xFF00 >> numBytes) & 0xFF;
        put (out, {leadBits | (unsigned int)(number >> (6 * (numBytes - 1)))});
        for (int i = numBytes - 2; i >= 0; --i)
            put (out, {0x80u | (unsigned int)((number >> (6 * i)) & 0x3F)});
    }

    /** The decoded samples written anew as frames of the given block sizes (variable block
        size, verbatim subframes, rate and depth from the stream information), whose stream
        information gives statedMax as the largest block. */
    juce::MemoryBlock writeFrames (const Decoded& decoded, const std::vector<int>& blocks, int statedMax)
    {
        juce::MemoryOutputStream out;
        const auto numChannels = decoded.numChannels, bits = decoded.bitsPerSample;
        juce::uint64 total = 0;
        for (auto block : blocks)
            total += (juce::uint64)block;

        out.write ("fLaC", 4);
        put (out, {0x80, 0, 0, 34});
        const auto smallest = (unsigned int)juce::jmin (statedMax, *std::min_element (blocks.begin(), blocks.end()));
        put (out, {smallest >> 8, smallest, (unsigned int)statedMax >> 8, (unsigned int)statedMax});
        put (out, {0, 0, 0, 0, 0, 0}); // frame sizes unknown
        const auto packed = ((juce::uint64)decoded.sampleRate << 44) | ((juce::uint64) (numChannels - 1) << 41) | ((juce::uint64) (bits - 1) << 36) | total;
        for (int shift = 56; shift >= 0; shift -= 8)
            put (out, {(unsigned int)(packed >> shift)});
        out.writeRepeatedByte (0, 16); // no MD5 signature

        juce::uint64 first = 0;

        for (auto block : blocks)
        {
            const auto frameStart = out.getDataSize();
            // Variable block size; a 16-bit block size after the number; rate and depth from
            // the stream information; independent channels.
            put (out, {0xFF, 0xF9, 0x70, (numChannels - 1) << 4});
            putCodedNumber (out, first);
            put (out, {(unsigned int)(block - 1) >> 8, (unsigned int)(block - 1)});
            put (out, {crc (static_cast<const juce::uint8*> (out.getData()) + frameStart, out.getDataSize() - frameStart, 8, 0x07)});

            for (unsigned int ch = 0; ch < numChannels; ++ch)
            {
                put (out, {0x02}); // a verbatim subframe
                for (int i = 0; i < block; ++i)
                {
                    const auto value = (juce::uint32)decoded.samples[ch][(size_t)first + (size_t)i];
                    for (int shift = (int)bits - 8; shift >= 0; shift -= 8)
                        put (out, {value >> shift});
                }
            }

            const auto frameCrc = crc (static_cast<const juce::uint8*> (out.getData()) + frameStart, out.getDataSize() - frameStart, 16, 0x8005);
            put (out, {frameCrc >> 8, frameCrc});
            first += (juce::uint64)block;
        }

        return out.getMemoryBlock();
    }

    /** The file written anew with blocks of a size near the stream information's largest and
        one to three blocks above it, at the start, in the middle or at the end. */
    juce::MemoryBlock withLargeBlocks (const Decoded& decoded, Mutator& mutator)
    {
        const auto totalFrames = (int)decoded.samples[0].size();
        const int statedMax = 192 + mutator.below (1024);
        std::vector<int> blocks;

        for (int left = totalFrames; left > 0;)
        {
            auto block = juce::jmin (left, 64 + mutator.below (statedMax - 63));

            // No block under 16 frames, which only a stream's last frame may hold.
            if (left - block < 16)
                block = left;

            blocks.push_back (block);
            left -= block;
        }

        // Blocks joined into ones above the largest, where the case chooses.
        for (int joins = 1 + mutator.below (3); joins > 0 && blocks.size() > 2; --joins)
        {
            const auto where = mutator.below (3);
            auto at = where == 0 ? (size_t)0 : where == 1 ? blocks.size() / 2
                                                          : blocks.size() - 2;
            at = juce::jmin (at, blocks.size() - 2);

            while (at + 1 < blocks.size() && blocks[at] <= statedMax)
            {
                blocks[at] += blocks[at + 1];
                blocks.erase (blocks.begin() + (std::ptrdiff_t)at + 1);
            }

            blocks[at] = juce::jmin (blocks[at], 65535);
        }

        // Frames longer than FLAC allows are split again.
        std::vector<int> allowed;
        for (auto block : blocks)
        {
            for (; block > 65535; block -= 65535)
                allowed.push_back (65535);
            allowed.push_back (block);
        }

        return writeFrames (decoded, allowed, statedMax);
    }

    /** One damage to the frame (or before it), the rest of the file as it was. */
    void damageFrame (juce::MemoryBlock& bytes, const FrameSpan& frame, Mutator& mutator)
    {
        if (frame.offset + frame.size > bytes.getSize())
            return;

        auto* data = static_cast<juce::uint8*> (bytes.getData());
        const auto header = headerLength (data + frame.offset, frame.size);

        switch (mutator.below (7))
        {
            case 0: // header bits
            case 1: // header bits, with its CRC-8 computed again
            {
                if (header < 2)
                    return;

                for (int flips = 1 + mutator.below (2); flips > 0; --flips)
                    data[frame.offset + 2 + (size_t)mutator.below ((int)header - 3)] ^= (juce::uint8) (1 << mutator.below (8));

                if (header > 3 && mutator.below (2) == 0)
                    data[frame.offset + header - 1] = (juce::uint8)crc (data + frame.offset, header - 1, 8, 0x07);
                break;
            }
            case 2: // body or CRC-16 bytes flipped
            {
                if (frame.size <= header)
                    return;

                for (int flips = 1 + mutator.below (20); flips > 0; --flips)
                    data[frame.offset + header + (size_t)mutator.below ((int)(frame.size - header))] ^= (juce::uint8) (1 + mutator.below (255));
                break;
            }
            case 3: // a run of zeros in the body
            {
                if (frame.size <= header)
                    return;

                const auto start = header + (size_t)mutator.below ((int)(frame.size - header));
                const auto count = juce::jmin ((size_t)(1 + mutator.below (64)), frame.size - start);
                std::memset (data + frame.offset + start, 0, count);
                break;
            }
            case 4: // garbage between frames: sync lost, found again at the next frame
            {
                juce::MemoryBlock garbage ((size_t)(1 + mutator.below (300)));
                for (size_t i = 0; i < garbage.getSize(); ++i)
                    garbage[(int)i] = (char)mutator.below (256);
                bytes.insert (garbage.getData(), garbage.getSize(), frame.offset);
                break;
            }
            case 6: // the whole frame removed: frames lost, the frames around them whole
                bytes.removeSection (frame.offset, frame.size);
                break;
            default: // a range removed from inside the frame
            {
                if (frame.size <= header + 2)
                    return;

                const auto start = header + (size_t)mutator.below ((int)(frame.size - header - 1));
                const auto count = juce::jmin ((size_t)(1 + mutator.below (200)), frame.size - start - 1);
                bytes.removeSection (frame.offset + start, count);
                break;
            }
        }
    }
} // namespace flac_damage

juce::MemoryBlock damageFlacStructure (const juce::MemoryBlock& seed, Mutator& mutator)
{
    using namespace flac_damage;
    auto decoded = decode (seed, true);

    if (!decoded.has_value() || decoded->frames.empty() || decoded->samples.empty() || decoded->samples[0].empty())
        return mutator.mutateBytes (seed);

    auto bytes = seed;
    bool damaged = true;

    // Frames of other sizes, some above the largest the stream information gives: now and
    // then left whole (a valid file that must be read whole).
    if (mutator.below (3) == 0 && (decoded->bitsPerSample == 16 || decoded->bitsPerSample == 24))
    {
        bytes = withLargeBlocks (*decoded, mutator);
        damaged = mutator.below (3) != 0;

        if (auto rewritten = decode (bytes, false); rewritten.has_value())
            decoded = std::move (rewritten);
    }

    if (!damaged)
        return bytes;

    // Back to front, so that the spans of the frames before stay where they are.
    const auto& frames = decoded->frames;
    const int numDamages = 1 + mutator.below (2);
    std::vector<size_t> chosen;

    for (int i = 0; i < numDamages; ++i)
        chosen.push_back ((size_t)mutator.below ((int)frames.size()));

    std::sort (chosen.begin(), chosen.end(), std::greater<>());
    chosen.erase (std::unique (chosen.begin(), chosen.end()), chosen.end());

    for (auto index : chosen)
        damageFrame (bytes, frames[index], mutator);

    return bytes;
}

std::optional<FlacFramesFound> findFlacFrames (const juce::MemoryBlock& bytes)
{
    if (auto decoded = flac_damage::decode (bytes, false))
        return decoded->found;

    return std::nullopt;
}
} // namespace fuzz
