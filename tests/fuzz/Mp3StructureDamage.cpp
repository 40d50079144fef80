#include "Mp3StructureDamage.h"

#include "EncodedLayouts.h"
#include "support/Mp3Frames.h"

#include <vector>

namespace fuzz
{
namespace mp3_damage
{
    /** Where one MPEG audio frame lies in a file. */
    struct FrameSpan
    {
        size_t offset;
        size_t size;
    };

    /** The end of an ID3v2 tag at the start of the file (0 when there is none). */
    size_t endOfLeadingId3 (const juce::MemoryBlock& bytes)
    {
        const auto* data = static_cast<const juce::uint8*> (bytes.getData());

        if (bytes.getSize() < 10 || std::memcmp (data, "ID3", 3) != 0)
            return 0;

        size_t size = 0;
        for (int i = 6; i < 10; ++i)
            size = (size << 7) | (data[i] & 0x7F);

        const size_t footer = (data[5] & 0x10) != 0 ? 10 : 0;
        return juce::jmin (bytes.getSize(), 10 + size + footer);
    }

    /** The frames that follow one another from the start of the audio, up to the first
        byte that does not begin a whole frame. */
    std::vector<FrameSpan> framesOf (const juce::MemoryBlock& bytes)
    {
        std::vector<FrameSpan> frames;
        const auto* data = static_cast<const juce::uint8*> (bytes.getData());

        for (auto offset = endOfLeadingId3 (bytes); offset + 4 <= bytes.getSize();)
        {
            const auto size = test_support::layer3FrameSize (data + offset);
            if (size < 4 || offset + size > bytes.getSize())
                break;

            frames.push_back ({offset, size});
            offset += size;
        }

        return frames;
    }

    /** Frames of other layouts (mono, other rates, MPEG-2 and 2.5), a quarter of a
        second each, without Xing frame or tags; encoded once. */
    const std::vector<juce::MemoryBlock>& otherEncodings()
    {
        static const std::vector<juce::MemoryBlock> encodings = encodeLayouts ({{1, 22050}, {2, 48000}, {2, 32000}, {1, 8000}, {2, 44100}}, 0.25,
                                                                               {"-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0"}, ".mp3");
        return encodings;
    }

    /** Bytes of a garbage run: noise, zeros, 0xFF, or false frame syncs over and over. */
    juce::MemoryBlock garbageRun (Mutator& mutator)
    {
        static constexpr int lengths[] = {1, 3, 4, 17, 417, 2000, 5000};
        const auto size = (size_t)(mutator.below (3) == 0 ? 1 + mutator.below (64) : lengths[mutator.below ((int)std::size (lengths))]);
        juce::MemoryBlock run (size);
        auto* data = static_cast<juce::uint8*> (run.getData());
        const int kind = mutator.below (4);

        for (size_t i = 0; i < size; ++i)
        {
            static constexpr juce::uint8 falseSync[4] = {0xFF, 0xFB, 0x90, 0x64};

            if (kind == 0)
                data[i] = (juce::uint8)mutator.below (256);
            else if (kind == 1)
                data[i] = 0;
            else if (kind == 2)
                data[i] = 0xFF;
            else
                data[i] = falseSync[i % 4];
        }

        return run;
    }

    /** Changes a field of the frame header at offset: version, layer, bit rate, sample
        rate, padding, protection or channel mode. */
    void damageHeaderField (juce::uint8* header, Mutator& mutator, int field)
    {
        switch (field)
        {
            case 0:
                header[1] = (juce::uint8) ((header[1] & ~0x18) | (mutator.below (4) << 3)); // version
                break;
            case 1:
                header[1] = (juce::uint8) ((header[1] & ~0x06) | (mutator.below (4) << 1)); // layer
                break;
            case 2:
                header[2] = (juce::uint8) ((header[2] & 0x0F) | (mutator.below (16) << 4)); // bit rate
                break;
            case 3:
                header[2] = (juce::uint8) ((header[2] & ~0x0C) | (mutator.below (4) << 2)); // sample rate
                break;
            case 4:
                header[2] ^= 0x02; // padding
                break;
            case 5:
                header[1] ^= 0x01; // protection: a CRC word follows, or no longer does
                break;
            default:
                header[3] = (juce::uint8) ((header[3] & 0x3F) | (mutator.below (4) << 6)); // channel mode
                break;
        }
    }

    /** Sets the Xing/Info frame's counts or the LAME tag's delay and padding to extremes. */
    void damageXingFrame (juce::MemoryBlock& bytes, Mutator& mutator)
    {
        auto* data = static_cast<juce::uint8*> (bytes.getData());
        const auto limit = juce::jmin (bytes.getSize(), (size_t)8192);

        for (size_t i = 0; i + 12 <= limit; ++i)
        {
            if (std::memcmp (data + i, "Xing", 4) != 0 && std::memcmp (data + i, "Info", 4) != 0)
                continue;

            static constexpr juce::uint32 extremes[] = {0u, 1u, 0x7FFFFFFFu, 0xFFFFFFFFu, 0x80000000u};
            const auto value = extremes[mutator.below ((int)std::size (extremes))];
            const int choice = mutator.below (3);

            // Big-endian fields after the tag: flags, frame count, byte count.
            auto* field = data + i + 4 + 4 * (size_t)choice;
            for (int b = 0; b < 4; ++b)
                field[b] = (juce::uint8) (value >> (24 - 8 * b));

            // The LAME tag's 12-bit encoder delay and padding, 141 bytes after "Xing".
            if (mutator.below (2) == 0 && i + 144 <= bytes.getSize())
                for (size_t b = 141; b < 144; ++b)
                    data[i + b] = (juce::uint8) (mutator.below (2) == 0 ? 0xFF : mutator.below (256));

            return;
        }
    }

    /** A tag at the end of the file claiming any size: ID3v1, an APEv2 footer or an
        appended ID3v2 footer. */
    void appendTrailingTag (juce::MemoryBlock& bytes, Mutator& mutator)
    {
        juce::MemoryOutputStream tag;

        switch (mutator.below (3))
        {
            case 0:
                tag.write ("TAG", 3);
                for (int i = 0; i < 125; ++i)
                    tag.writeByte ((char)mutator.below (128));
                break;
            case 1:
            {
                static constexpr juce::uint32 sizes[] = {0u, 31u, 32u, 100u, 0x7FFFFFFFu, 0xFFFFFFFFu};
                tag.write ("APETAGEX", 8);
                tag.writeInt (2000);
                tag.writeInt ((int)sizes[mutator.below ((int)std::size (sizes))]);
                tag.writeInt (mutator.below (3));                             // items
                tag.writeInt (mutator.below (2) == 0 ? 0 : (int)0x80000000u); // header present
                tag.writeInt64 (0);
                break;
            }
            default:
                tag.write ("3DI", 3);
                tag.writeByte (4);
                tag.writeByte (0);
                tag.writeByte (0x10);
                for (int i = 0; i < 4; ++i)
                    tag.writeByte ((char)(mutator.below (2) == 0 ? 0x7F : mutator.below (128)));
                break;
        }

        bytes.append (tag.getData(), tag.getDataSize());
    }
} // namespace mp3_damage

juce::MemoryBlock damageMp3Structure (const juce::MemoryBlock& seed, Mutator& mutator)
{
    using namespace mp3_damage;

    auto bytes = seed;
    const auto frames = framesOf (bytes);

    if (frames.size() < 2)
        return mutator.mutateBytes (seed);

    auto frameAt = [&]
    { return frames[(size_t)mutator.below ((int)frames.size())]; };
    auto* data = static_cast<juce::uint8*> (bytes.getData());

    switch (mutator.below (10))
    {
        case 0:
        case 1:
        {
            // One header field of a frame or of a run of frames.
            const int field = mutator.below (7);
            const auto first = (size_t)mutator.below ((int)frames.size());
            const auto count = mutator.below (2) == 0 ? (size_t)1 : (size_t)(1 + mutator.below ((int)(frames.size() - first)));
            for (size_t f = first; f < juce::jmin (frames.size(), first + count); ++f)
                damageHeaderField (data + frames[f].offset, mutator, field);
            break;
        }
        case 2:
        case 3:
        {
            // A garbage run inserted at a frame boundary or anywhere, or written over frames.
            const auto run = garbageRun (mutator);
            const auto at = mutator.below (2) == 0 ? frameAt().offset : (size_t)mutator.below ((int)bytes.getSize());

            if (mutator.below (2) == 0)
                bytes.insert (run.getData(), run.getSize(), at);
            else
                bytes.copyFrom (run.getData(), (int)at, juce::jmin (run.getSize(), bytes.getSize() - at));
            break;
        }
        case 4:
        case 5:
        {
            // Frames of another rate or channel count spliced in, or replacing some.
            const auto& others = otherEncodings();
            if (others.empty())
                break;

            const auto& other = others[(size_t)mutator.below ((int)others.size())];
            const auto otherFrames = framesOf (other);
            if (otherFrames.empty())
                break;

            const auto first = (size_t)mutator.below ((int)otherFrames.size());
            const auto count = juce::jmin (otherFrames.size() - first, (size_t)(1 + mutator.below (8)));
            const auto start = otherFrames[first].offset;
            const auto end = otherFrames[first + count - 1].offset + otherFrames[first + count - 1].size;
            const auto target = frameAt();

            if (mutator.below (2) == 0)
                bytes.removeSection (target.offset, target.size);

            bytes.insert (static_cast<const char*> (other.getData()) + start, end - start, target.offset);
            break;
        }
        case 6:
        {
            // Frames dropped, repeated or swapped, or one cut in the middle.
            const auto a = frameAt();
            const auto b = frameAt();
            const juce::MemoryBlock copyA (data + a.offset, a.size);

            switch (mutator.below (4))
            {
                case 0:
                    bytes.removeSection (a.offset, a.size);
                    break;
                case 1:
                    bytes.insert (copyA.getData(), copyA.getSize(), b.offset);
                    break;
                case 2:
                    if (a.offset + a.size <= b.offset)
                    {
                        const juce::MemoryBlock copyB (data + b.offset, b.size);
                        bytes.removeSection (b.offset, b.size);
                        bytes.insert (copyA.getData(), copyA.getSize(), b.offset);
                        bytes.removeSection (a.offset, a.size);
                        bytes.insert (copyB.getData(), copyB.getSize(), a.offset);
                    }
                    break;
                default:
                    bytes.removeSection (a.offset + a.size / 2, a.size - a.size / 2);
                    break;
            }
            break;
        }
        case 7:
            damageXingFrame (bytes, mutator);
            break;
        case 8:
            appendTrailingTag (bytes, mutator);
            break;
        default:
        {
            // The leading ID3v2 tag's size, or the file cut at a frame boundary.
            if (endOfLeadingId3 (bytes) > 0 && mutator.below (2) == 0)
            {
                for (int i = 6; i < 10; ++i)
                    data[i] = (juce::uint8) (mutator.below (2) == 0 ? 0x7F : mutator.below (128));
            }
            else
            {
                const auto cut = frameAt();
                bytes.setSize (cut.offset + (size_t)mutator.below ((int)cut.size));
            }
            break;
        }
    }

    // Sometimes raw byte damage on top.
    if (mutator.below (6) == 0)
        bytes = mutator.mutateBytes (bytes);

    return bytes;
}
} // namespace fuzz
