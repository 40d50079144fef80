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

/** The bytes read from the head of an MP3 after its ID3v2 tags, where its first frame is looked for. */
constexpr int mp3HeadBytes = 65536;

/** How far before the first packet bytes are searched for a frame the demuxer passed over. */
constexpr juce::int64 maxSkippedBytesSearched = 1 << 20;

juce::int64 readLittleEndian (const juce::uint8* bytes, int numBytes)
{
    juce::uint64 value = 0;
    for (int i = numBytes; --i >= 0;)
        value = (value << 8) | bytes[i];
    return (juce::int64) (value & 0x7FFFFFFFFFFFFFFFull);
}

bool readBytesAt (juce::InputStream& stream, juce::int64 position, void* destination, int numBytes)
{
    return position >= 0 && stream.setPosition (position) && stream.read (destination, numBytes) == numBytes;
}

/** readBytesAt, with the stream's position put back: the reader's demuxer reads on from it. */
bool readBytesKeepingPosition (juce::InputStream& stream, juce::int64 position, void* destination, int numBytes)
{
    const auto before = stream.getPosition();
    const bool read = readBytesAt (stream, position, destination, numBytes);
    stream.setPosition (before);
    return read;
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
    const auto available = stream.setPosition (tagEnd) ? stream.read (head.get(), mp3HeadBytes) : 0;
    lengthHeader = Mp3LengthHeader::read (head.get(), juce::jmax (0, available), 0);

    if (lengthHeader.frameStart >= 0)
        lengthHeader.frameStart += tagEnd;

    audioStart = lengthHeader.found == Mp3LengthHeader::Found::header ? lengthHeader.frameStart + lengthHeader.headerFrameBytes : tagEnd;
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

        if (!readBytesKeepingPosition (stream, nextPacketRead, packet.get(), (int)packetBytes) || !asfPacketInOrder (packet.get()))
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
    const Packet damaged{Verdict::damaged, 0, 0};

    // Tags after the last frame, and zeros, are no audio.
    if (position >= audioEnd)
        return {Verdict::leaveOut, 0, 0};

    // The demuxer hands an ID3v2 tag between frames out with the frame after it.
    int offset = 0;

    while (numBytes - offset >= 10)
    {
        const auto size = Mp3LengthHeader::id3v2Size (data + offset, numBytes - offset);
        if (size <= 0 || size > numBytes - offset - 4)
            break;
        offset += (int)size;
    }

    const auto framePosition = position + offset;
    const auto frame = numBytes - offset >= 4 ? Mp3LengthHeader::parseFrame (data + offset) : std::nullopt;

    if (!streamFrame.has_value())
    {
        // A stream the check cannot follow: free format, Layer I or II.
        if (!frame)
        {
            following = false;
            lastEnd = position + numBytes;
            return {Verdict::decode, 0, numBytes};
        }

        streamFrame = frame;
        const bool isLengthHeader = lengthHeader.found == Mp3LengthHeader::Found::header && framePosition == lengthHeader.frameStart;

        if (!isLengthHeader && framePosition > audioStart)
        {
            // After a Xing/Info/VBRI frame the audio follows at once; before the first frame
            // of a file without one lie junk and padding, but no frame of the stream.
            const bool skipped = lengthHeader.found == Mp3LengthHeader::Found::header ? !holdsOnlyId3v2Tags (audioStart, framePosition)
                                                                                      : holdsStreamFrame (audioStart, framePosition, *frame);
            if (skipped)
                return damaged;
        }

        if (isLengthHeader)
        {
            // A demuxer that hands out the header's frame: it decodes to silence, as before.
            lastEnd = framePosition + frame->numBytes;
            return {Verdict::decode, offset, numBytes - offset};
        }
    }
    else
    {
        // A frame of another rate is told by the decoder, naming the change.
        if (!frame)
            return damaged;

        // Bytes between the last frame and this one that the demuxer passed over.
        if (position != lastEnd && !(position > lastEnd && holdsOnlyId3v2Tags (lastEnd, position)))
            return damaged;

        // A second length header: another file's start, joined on.
        if (Mp3LengthHeader::holdsLengthHeader (data + offset, numBytes - offset))
            return damaged;
    }

    const auto frameEnd = (juce::int64)offset + frame->numBytes;
    const bool reachesTheEnd = position + numBytes >= audioEnd;

    if (numBytes < frameEnd)
    {
        if (!reachesTheEnd)
            return damaged;

        // The last frame, broken off by the end of the file.
        brokenOff = true;
        lastEnd = position + numBytes;
        return {Verdict::leaveOut, 0, 0};
    }

    if (numBytes > frameEnd)
    {
        // Bytes after the frame that the demuxer swept into its packet: damage inside the
        // data; after the last frame, a frame broken off or bytes that hold none.
        if (!reachesTheEnd)
            return damaged;

        if (numBytes - frameEnd >= 4 && Mp3LengthHeader::parseFrame (data + frameEnd).has_value())
            brokenOff = true;
    }

    ++framesSeen;
    lastEnd = position + numBytes;

    // More frames than the header counts: the stream goes on past its own end.
    if (lengthHeader.numFrames >= 0 && framesSeen > lengthHeader.numFrames)
        return damaged;

    return {Verdict::decode, offset, (int)frameEnd - offset};
}

bool PacketChainCheck::holdsOnlyId3v2Tags (juce::int64 from, juce::int64 to)
{
    juce::uint8 tag[10];

    while (from < to)
    {
        if (!readBytesAt (stream, from, tag, 10))
            return false;

        const auto size = Mp3LengthHeader::id3v2Size (tag, 10);
        if (size <= 0)
            return false;

        from += size;
    }

    return from == to;
}

std::optional<Mp3LengthHeader::Frame> PacketChainCheck::frameAt (juce::int64 position)
{
    juce::uint8 header[4];
    return readBytesAt (stream, position, header, 4) ? Mp3LengthHeader::parseFrame (header) : std::nullopt;
}

bool PacketChainCheck::holdsStreamFrame (juce::int64 from, juce::int64 to, const Mp3LengthHeader::Frame& first)
{
    from = juce::jmax (from, to - maxSkippedBytesSearched);

    if (to <= from)
        return false;

    juce::HeapBlock<juce::uint8> bytes ((size_t)(to - from) + 4, true);
    const auto numBytes = readBytesAt (stream, from, bytes.get(), (int)(to - from)) ? to - from : 0;

    for (juce::int64 at = 0; at + 4 <= numBytes; ++at)
    {
        const auto frame = Mp3LengthHeader::parseFrame (bytes.get() + at);

        // A length header's frame holds no audio, wherever the demuxer left it.
        if (!frame || !frame->sameStreamAs (first) || Mp3LengthHeader::holdsLengthHeader (bytes.get() + at, numBytes - at))
            continue;

        // A frame at the very start, or one that leads to the first packet or to another frame.
        const auto next = from + at + frame->numBytes;
        const auto after = next == to ? std::optional (first) : next < to ? frameAt (next)
                                                                          : std::nullopt;

        if (at == 0 || (after.has_value() && after->sameStreamAs (first)))
            return true;
    }

    return false;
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
