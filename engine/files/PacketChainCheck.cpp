#include "engine/files/PacketChainCheck.h"

#include <cstring>

namespace
{
/** The GUIDs that open an ASF file's header object, its data object and its file properties. */
constexpr juce::uint8 asfHeaderGuid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                           0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr juce::uint8 asfDataGuid[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr juce::uint8 asfFilePropertiesGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                   0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};

/** The GUIDs of a stream properties object and of the audio stream type it may give. */
constexpr juce::uint8 asfStreamPropertiesGuid[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                                     0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr juce::uint8 asfAudioMediaGuid[16] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                               0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

/** Where a stream properties object holds its stream type and its flags (whose low 7 bits
    are the stream number): after the object header, the type and error correction GUIDs,
    the time offset and two data lengths. */
constexpr juce::int64 asfStreamTypeOffset = 24, asfStreamFlagsOffset = 72;

/** The largest data packet whose header is read (the format's packets are a few kilobytes). */
constexpr juce::int64 maxAsfPacketBytesRead = 1 << 20;

/** Where the file properties object holds the smallest and largest data packet size. */
constexpr juce::int64 asfMinPacketSizeOffset = 92;

/** The header objects walked at most (a damaged header ends the walk early). */
constexpr int maxAsfHeaderObjects = 256;

/** The data object's header before its first packet: GUID, size, file id, packet count, reserved. */
constexpr juce::int64 asfDataObjectHeaderBytes = 50;

/** The bytes read from the head of an MP3 after its ID3v2 tags: where its first frame is
    looked for, and room after the last place searched for a frame and the header it leads
    to (the largest frame is 2,881 bytes: Layer II, MPEG-2.5, 160 kbit/s at 8 kHz). */
constexpr int mp3HeadBytes = (int)Mp3LengthHeader::searchBytes + 8192;

/** The samples an MP3 decoder hands out before the first it decodes of the audio: 528 of
    its filter bank and one more, as LAME's tag counts its delay against them. */
constexpr juce::int64 decoderDelayFrames = 529;

juce::int64 readLittleEndian (const juce::uint8* bytes, int numBytes)
{
    juce::uint64 value = 0;
    for (int i = numBytes; --i >= 0;)
        value = (value << 8) | bytes[i];
    return (juce::int64) (value & 0x7FFFFFFFFFFFFFFFull);
}

/** Reads numBytes at position, and leaves the stream where it was: the reader that lends
    it goes on from there. */
bool readBytesAt (juce::InputStream& stream, juce::int64 position, void* destination, int numBytes)
{
    const auto kept = stream.getPosition();
    const bool read = position >= 0 && stream.setPosition (position) && stream.read (destination, numBytes) == numBytes;
    stream.setPosition (kept);
    return read;
}

/** Whether bytes [0, to) of head, before the stream's first frame, hold a frame of its
    stream: one at their very start (the audio starts with a frame that leads nowhere), or
    one that leads to the first frame or to another frame of the stream. A length header's
    frame holds no audio, wherever it lies. */
bool holdsStreamFrame (const juce::uint8* head, juce::int64 to, const Mp3LengthHeader::Frame& first)
{
    for (juce::int64 at = 0; at + 4 <= to; ++at)
    {
        const auto frame = Mp3LengthHeader::parseFrame (head + at);

        if (!frame || !frame->sameStreamAs (first) || Mp3LengthHeader::holdsLengthHeader (head + at, to - at))
            continue;

        const auto next = at + frame->numBytes;
        const auto after = next + 4 <= to ? Mp3LengthHeader::parseFrame (head + next) : std::nullopt;

        if (at == 0 || next == to || (after.has_value() && after->sameStreamAs (first)))
            return true;
    }

    return false;
}

/** Whether an ASF payload comes after the stream's payload before it: a later media object
    (its number, which wraps, less than half the number space ahead) or a later part of
    the same one. Without object numbers nothing can be told. */
bool comesAfter (const AsfDataPacket::Payload& before, const AsfDataPacket::Payload& after)
{
    if (after.objectNumberBytes == 0 || after.objectNumberBytes != before.objectNumberBytes)
        return true;

    const auto mask = after.objectNumberBytes >= 4 ? 0xFFFFFFFFu : (1u << (8 * after.objectNumberBytes)) - 1;
    const auto step = (after.objectNumber - before.objectNumber) & mask;

    if (step == 0)
        return after.offsetBytes == 0 || after.offset > before.offset;

    return step <= mask / 2;
}
} // namespace

PacketChainCheck::PacketChainCheck (Container containerToCheck, juce::InputStream& streamToRead, juce::int64 audioDataEnd,
                                    bool tagsFollow)
    : container (containerToCheck)
    , stream (streamToRead)
    , audioEnd (audioDataEnd)
    , fileBytes (streamToRead.getTotalLength())
    , endedByTags (tagsFollow)
{
    const auto position = stream.getPosition();

    if (container == Container::mp3)
        readMp3Head();
    else
        readAsfHead();

    stream.setPosition (position);
}

void PacketChainCheck::readMp3Head()
{
    juce::uint8 tag[10];

    for (int i = 0; i < 16 && readBytesAt (stream, tagEnd, tag, 10); ++i)
    {
        const auto size = Mp3LengthHeader::id3v2Size (tag, 10);
        if (size <= 0)
            break;
        tagEnd += size;
    }

    juce::HeapBlock<juce::uint8> head (mp3HeadBytes);
    const auto available = juce::jlimit ((juce::int64)0, (juce::int64)mp3HeadBytes, fileBytes - tagEnd);

    if (available > 0 && !readBytesAt (stream, tagEnd, head.get(), (int)available))
        return;

    lengthHeader = Mp3LengthHeader::read (head.get(), available, 0);
    audioStart = tagEnd;

    if (lengthHeader.frameStart < 0)
        return;

    // The stream's first frame: the first that leads to another frame of its stream.
    const auto* first = head.get() + lengthHeader.frameStart;
    streamFrame = Mp3LengthHeader::parseFrame (first);
    damagedStart = holdsStreamFrame (head.get(), lengthHeader.frameStart, *streamFrame);
    lengthHeader.frameStart += tagEnd;
    firstFrame = lengthHeader.frameStart;
    audioStart = lengthHeader.found == Mp3LengthHeader::Found::header ? firstFrame + lengthHeader.headerFrameBytes : firstFrame;
    judgeCrcs (first, available - (firstFrame - tagEnd));

    // The length header's frame, which the demuxer may take for itself, is checked here.
    damagedStart = damagedStart || (crcsWritten && Mp3LengthHeader::failsCrc (first, available - (firstFrame - tagEnd)));
}

void PacketChainCheck::judgeCrcs (const juce::uint8* frames, juce::int64 available)
{
    int numProtected = 0, numHolding = 0;

    for (juce::int64 at = 0; at + 4 <= available;)
    {
        const auto frame = Mp3LengthHeader::parseFrame (frames + at);

        if (!frame || !frame->continues (*streamFrame) || at + frame->numBytes > available)
            break;

        if (frame->protectedByCrc)
        {
            ++numProtected;
            numHolding += Mp3LengthHeader::failsCrc (frames + at, available - at) ? 0 : 1;
        }

        at += frame->numBytes;
    }

    // An encoder that writes wrong CRCs writes them wrong in every frame.
    crcsWritten = numProtected == 0 || numHolding > 0;
}

void PacketChainCheck::readAsfHead()
{
    juce::uint8 object[24];

    if (!readBytesAt (stream, 0, object, 24) || std::memcmp (object, asfHeaderGuid, 16) != 0)
    {
        following = false;
        return;
    }

    const auto headerBytes = readLittleEndian (object + 16, 8);

    // The packets' size where every packet has one: the file properties' smallest and largest.
    packetBytes = 0;
    juce::int64 at = 30; // the header object's own header

    // Sizes are the file's word: bounded by what holds them before any sum, so none overflows.
    const auto objectsEnd = juce::jmin (headerBytes, fileBytes);

    for (int i = 0; i < maxAsfHeaderObjects && at <= objectsEnd - 24 && readBytesAt (stream, at, object, 24); ++i)
    {
        const auto objectBytes = readLittleEndian (object + 16, 8);
        juce::uint8 sizes[8];

        if (std::memcmp (object, asfFilePropertiesGuid, 16) == 0 && readBytesAt (stream, at + asfMinPacketSizeOffset, sizes, 8))
            if (const auto smallest = readLittleEndian (sizes, 4); smallest == readLittleEndian (sizes + 4, 4))
                packetBytes = smallest;

        juce::uint8 type[16];
        if (std::memcmp (object, asfStreamPropertiesGuid, 16) == 0 && readBytesAt (stream, at + asfStreamTypeOffset, type, 16) && std::memcmp (type, asfAudioMediaGuid, 16) == 0 && readBytesAt (stream, at + asfStreamFlagsOffset, sizes, 2))
            audioStreams.set (sizes[0] & 0x7F);

        if (objectBytes < 24 || objectBytes > objectsEnd - at)
            break;

        at += objectBytes;
    }

    if (packetBytes <= 0 || headerBytes <= 0 || !readBytesAt (stream, headerBytes, object, 24) || std::memcmp (object, asfDataGuid, 16) != 0)
    {
        following = false;
        return;
    }

    // Payloads of every stream are checked where the header names no audio stream.
    if (audioStreams.none())
        audioStreams.set();

    // A size of 0 marks a broadcast file, whose data runs to the end.
    const auto dataBytes = readLittleEndian (object + 16, 8);
    dataStart = headerBytes + asfDataObjectHeaderBytes;
    nextPacketRead = packetBytes <= maxAsfPacketBytesRead ? dataStart : -1;
    // A size past the file's end stays past it, however large.
    declaredDataEnd = dataBytes <= 0 ? -1 : dataBytes > fileBytes - headerBytes ? fileBytes + 1
                                                                                : headerBytes + dataBytes;
}

PacketChainCheck::Packet PacketChainCheck::check (juce::int64 position, const juce::uint8* data, int numBytes, bool ofTheStream)
{
    if (position < 0 || data == nullptr || numBytes <= 0)
        return {Verdict::decode, 0, numBytes};

    if (!following)
    {
        // A stream the check does not follow still shows where its data ends: a decoding
        // error there is the end of a file broken off.
        if (ofTheStream)
            lastEnd = position + numBytes;

        return {Verdict::decode, 0, numBytes};
    }

    if (container == Container::asf)
        return {checkAsf (position), 0, numBytes};

    if (!ofTheStream)
        return {Verdict::leaveOut, 0, 0};

    return checkMp3 (position, data, numBytes);
}

PacketChainCheck::Verdict PacketChainCheck::checkAsf (juce::int64 position)
{
    // Several payloads share a packet; a payload split over packets is placed at its first.
    if (lastPacket < 0 ? position > dataStart : position - lastPacket > packetBytes)
        return Verdict::damaged;

    if (!asfPacketsInOrder (position))
        return Verdict::damaged;

    lastPacket = juce::jmax (lastPacket, position);
    lastEnd = lastPacket + packetBytes;
    return Verdict::decode;
}

bool PacketChainCheck::asfPacketsInOrder (juce::int64 upTo)
{
    const auto dataEnd = juce::jmin (declaredDataEnd > 0 ? declaredDataEnd : audioEnd, fileBytes);
    juce::HeapBlock<juce::uint8> packet;

    // The packets up to the one the demuxer's packet lies in, each read once.
    for (; nextPacketRead >= 0 && nextPacketRead <= upTo && nextPacketRead <= dataEnd - packetBytes; nextPacketRead += packetBytes)
    {
        if (packet == nullptr)
            packet.malloc ((size_t)packetBytes);

        if (!readBytesAt (stream, nextPacketRead, packet.get(), (int)packetBytes) || !asfPacketInOrder (packet.get()))
            return false;
    }

    return true;
}

bool PacketChainCheck::asfPacketInOrder (const juce::uint8* data)
{
    const auto packet = AsfDataPacket::parse (data, (int)packetBytes);

    if (!packet.has_value())
    {
        // Packets laid out in a way the check does not read from the first on are not
        // followed; one that fails among packets that parse is damaged.
        if (!packetsParsed)
            nextPacketRead = -1;

        return !packetsParsed;
    }

    packetsParsed = true;

    if (lastSendMs.has_value() && packet->sendTimeMs < *lastSendMs)
        return false;

    lastSendMs = packet->sendTimeMs;

    for (const auto& payload : packet->payloads)
    {
        if (!audioStreams[(size_t)payload.streamNumber])
            continue;

        auto& before = lastPayloads[(size_t)payload.streamNumber];
        if (before.has_value() && !comesAfter (*before, payload))
            return false;

        before = payload;
    }

    return true;
}

PacketChainCheck::Packet PacketChainCheck::checkMp3 (juce::int64 position, const juce::uint8* data, int numBytes)
{
    const Packet damaged{Verdict::damaged, 0, 0}, leftOut{Verdict::leaveOut, 0, 0};

    // Tags after the last frame, and zeros, are no audio.
    if (position >= audioEnd)
        return leftOut;

    if (!started)
    {
        started = true;

        // Frames beyond the head searched: the stream starts with the demuxer's first.
        if (!streamFrame.has_value())
        {
            streamFrame = numBytes >= 4 ? Mp3LengthHeader::parseFrame (data) : std::nullopt;
            firstFrame = audioStart = position;
        }

        // A stream the check cannot follow: free format, Layer I or II.
        if (!streamFrame.has_value() || streamFrame->layer != 3)
        {
            following = false;
            lastEnd = position + numBytes;
            return {Verdict::decode, 0, numBytes};
        }

        if (damagedStart)
            return damaged;

        // A demuxer that took the length header hands out the audio after it.
        const bool headerTaken = lengthHeader.found == Mp3LengthHeader::Found::header && position >= audioStart;
        lastEnd = headerTaken ? audioStart : firstFrame;
    }

    // Bytes already accounted for: before the first frame, or read from the file.
    if (position + numBytes <= lastEnd)
        return leftOut;

    // Where the packets leave the chain of frames (a tag between frames, bytes the demuxer
    // passed over or read twice), the file's own bytes tell what lies there.
    if (position != lastEnd || Mp3LengthHeader::id3v2Size (data, numBytes) > 0)
        return followFileTo (position + numBytes) ? leftOut : damaged;

    const auto frame = numBytes >= 4 ? Mp3LengthHeader::parseFrame (data) : std::nullopt;

    if (!frame || !frame->continues (*streamFrame))
        return damaged;

    const auto frameEnd = frame->numBytes;
    const bool reachesTheEnd = position + numBytes >= audioEnd;

    if (numBytes < frameEnd)
    {
        if (!reachesTheEnd)
            return damaged;

        // The last frame, broken off by the end of the file.
        brokenOff = true;
        lastEnd = position + numBytes;
        return leftOut;
    }

    if (failsCheck (position, data, numBytes))
        return damaged;

    if (numBytes > frameEnd)
    {
        // Bytes after the frame that the demuxer swept into its packet: damage inside the
        // data; after the last frame, a frame broken off or bytes that hold none.
        if (!reachesTheEnd)
            return damaged;

        if (numBytes - frameEnd >= 4 && Mp3LengthHeader::parseFrame (data + frameEnd).has_value())
            brokenOff = true;
    }

    lastEnd = position + numBytes;

    if (isLengthHeaderAt (position))
        return leftOut;

    return countFrame() ? Packet{Verdict::decode, 0, (int)frameEnd} : damaged;
}

bool PacketChainCheck::followFileTo (juce::int64 end)
{
    while (lastEnd < end && lastEnd < audioEnd)
    {
        juce::uint8 header[10] = {};
        const auto numRead = (int)juce::jmin ((juce::int64)10, fileBytes - lastEnd);

        if (!readBytesAt (stream, lastEnd, header, numRead))
            return false;

        // A tag between frames is passed over whatever it holds; its size leads to a frame.
        if (const auto tagBytes = Mp3LengthHeader::id3v2Size (header, numRead); tagBytes > 0)
        {
            if (tagBytes > fileBytes - lastEnd)
                return false;

            lastEnd += tagBytes;
            continue;
        }

        const auto frame = numRead >= 4 ? Mp3LengthHeader::parseFrame (header) : std::nullopt;

        if (!frame || !frame->continues (*streamFrame))
            return false;

        // The last frame, broken off by the end of the file.
        if (frame->numBytes > audioEnd - lastEnd)
        {
            brokenOff = true;
            lastEnd = audioEnd;
            return true;
        }

        FileFrame read{lastEnd, juce::MemoryBlock ((size_t)frame->numBytes)};
        const auto* bytes = static_cast<const juce::uint8*> (read.bytes.getData());

        if (!readBytesAt (stream, lastEnd, read.bytes.getData(), (int)frame->numBytes) || failsCheck (lastEnd, bytes, frame->numBytes))
            return false;

        const bool isLengthHeader = isLengthHeaderAt (lastEnd);
        lastEnd += frame->numBytes;

        if (isLengthHeader)
            continue;

        if (countFrame())
            fileFrames.push_back (std::move (read));
        else
            return false;
    }

    return true;
}

bool PacketChainCheck::failsCheck (juce::int64 position, const juce::uint8* frame, juce::int64 numBytes) const
{
    // Its CRC, where the encoder wrote right ones; a second length header is another
    // file's start, joined on.
    return (crcsWritten && Mp3LengthHeader::failsCrc (frame, numBytes)) || (!isLengthHeaderAt (position) && Mp3LengthHeader::holdsLengthHeader (frame, numBytes));
}

bool PacketChainCheck::isLengthHeaderAt (juce::int64 position) const noexcept
{
    return lengthHeader.found == Mp3LengthHeader::Found::header && position == firstFrame;
}

bool PacketChainCheck::countFrame() noexcept
{
    // More frames than the header counts: the stream goes on past its own end.
    ++framesSeen;
    return lengthHeader.numFrames < 0 || framesSeen <= lengthHeader.numFrames;
}

std::optional<PacketChainCheck::FileFrame> PacketChainCheck::takeFileFrame()
{
    if (fileFrames.empty())
        return std::nullopt;

    auto frame = std::move (fileFrames.front());
    fileFrames.pop_front();
    return frame;
}

std::optional<PacketChainCheck::AudioSpan> PacketChainCheck::getOwnAudioSpan() const noexcept
{
    if (container != Container::mp3 || !following || lengthHeader.found != Mp3LengthHeader::Found::header || lengthHeader.encoderDelay < 0)
        return std::nullopt;

    return AudioSpan{lengthHeader.encoderDelay + decoderDelayFrames, lengthHeader.decodedFrames()};
}

PacketChainCheck::End PacketChainCheck::finish() const
{
    if (!following)
        return End::whole;

    if (container == Container::asf)
    {
        // A data object that runs past the end of the file, or packets missing at its end
        // (zeros there are the unwritten rest of a copy broken off).
        const bool cut = declaredDataEnd > fileBytes;
        const auto dataEnd = declaredDataEnd > 0 ? declaredDataEnd : audioEnd;
        return cut || (lastPacket >= 0 && lastEnd < dataEnd) ? End::damaged : End::whole;
    }

    if (brokenOff)
        return End::cut;

    if (lengthHeader.numFrames >= 0 && framesSeen < lengthHeader.numFrames)
        return endedByTags ? End::damaged : End::cut;

    return End::whole;
}

juce::int64 PacketChainCheck::getPromisedFrames() const noexcept
{
    return container == Container::mp3 ? juce::jmax ((juce::int64)0, lengthHeader.decodedFrames()) : 0;
}
