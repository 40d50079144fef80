#include "engine/formats/riff/ChunkedLengthProof.h"

#include <cstring>

namespace
{
constexpr std::uint64_t placeholderSize = 0xffffffff; // a streaming writer's "unknown"

/** Whether a 32-bit size is a writer's placeholder rather than a length. */
bool isPlaceholder (std::uint64_t size) noexcept
{
    return size == 0 || size == placeholderSize;
}

/** The first bytes of a file as a stream of the file's length: the chunk walk reads chunk
    headers where the bytes were read and finds nothing past them. */
class HeadOfFile : public juce::InputStream
{
public:
    HeadOfFile (const LengthProof::Bytes& headToRead, std::uint64_t fileSizeToClaim)
        : head (headToRead)
        , fileSize ((juce::int64)fileSizeToClaim)
    {
    }

    juce::int64 getTotalLength() override { return fileSize; }
    bool isExhausted() override { return position >= fileSize; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64)0, fileSize, newPosition);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        const auto held = (juce::int64)head.size;

        if (maxBytes <= 0 || position >= held)
            return 0;

        const auto n = (int)juce::jmin ((juce::int64)maxBytes, held - position);
        std::memcpy (destination, head.data + position, (size_t)n);
        position += n;
        return n;
    }

private:
    LengthProof::Bytes head;
    juce::int64 fileSize;
    juce::int64 position = 0;
};

} // namespace

/** WAV, RF64, BW64, AIFF and AIFC, judged by the sizes ContainerLayout's chunk walk reads. */
LengthProof::Judgement ChunkedLengthProof::judge (const LengthProof::Bytes& head, std::uint64_t fileSize, ContainerLayout::Kind kind)
{
    using LengthProof::Verdict;

    // BW64 is RF64 under another name: its sizes are read as RF64's.
    juce::MemoryBlock renamed;
    auto bytes = head;

    if (head.is (0, "BW64"))
    {
        renamed.append (head.data, (size_t)head.size);
        std::memcpy (renamed.getData(), "RF64", 4);
        bytes = {static_cast<const std::uint8_t*> (renamed.getData()), head.size};
    }

    HeadOfFile stream (bytes, fileSize);
    const auto layout = ContainerLayout::read (stream, kind);
    const auto& stated = layout.getStatedSizes();
    LengthProof::Judgement judgement;
    judgement.sampleRate = stated.sampleRate;

    const bool containerKnown = !isPlaceholder (stated.containerBytes);
    const auto containerEnd = 8 + stated.containerBytes;

    if (stated.audioChunkStart < 0)
    {
        // No audio chunk among the bytes read: a chunk before it, or the container, runs past the end.
        if (stated.chunkPastTheEnd || (containerKnown && containerEnd > fileSize))
            judgement.verdict = Verdict::promisesMore;

        return judgement;
    }

    const auto audioSize = stated.audioChunkBytes;

    if (audioSize == 0 || (!stated.largeSizes && audioSize == placeholderSize))
        return judgement;

    judgement.promisedFrames = stated.promisedFrames;
    const auto audioEnd = (std::uint64_t)stated.audioChunkStart + audioSize;
    // An odd audio chunk that ends the file lacks only its pad byte, which holds no audio.
    const auto padMissing = (audioSize & 1) != 0 && audioEnd == fileSize ? 1u : 0u;

    if (audioEnd > fileSize || (containerKnown && containerEnd > fileSize + padMissing))
        judgement.verdict = Verdict::promisesMore;
    else if (containerKnown && containerEnd >= fileSize)
        judgement.verdict = Verdict::provenWhole;

    return judgement;
}
