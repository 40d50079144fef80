/*
 * Finds float samples in WAV and AIFF files, overwrites some of them with values that are hard to
 * measure, and sums up how the result reads as 32-bit floats. Both public operations begin with
 * findFloatSamples, which picks a chunk walk by the file's first twelve bytes and returns a
 * layout; the sample reader and writer then compute positions from that layout with no bounds
 * checks of their own. The layout therefore has to come from the same bytes, and frames have to
 * stay below its numFrames. Damage goes into a copy, in place, so chunk sizes and file length do
 * not change.
 */
#include "FloatSampleDamage.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace fuzz
{
namespace
{
    constexpr int workerBlockFrames = 4096; // Worker::normalizeBlockSize

    // Each byte is widened to unsigned before its shift, since a byte of 0x80 or more shifted by
    // 24 as a plain int would reach the sign bit. Reading byte by byte also works at odd addresses
    // and on any host byte order.
    juce::uint32 readLittle32 (const juce::uint8* p) { return (juce::uint32)p[0] | ((juce::uint32)p[1] << 8) | ((juce::uint32)p[2] << 16) | ((juce::uint32)p[3] << 24); }
    juce::uint32 readLittle16 (const juce::uint8* p) { return (juce::uint32)p[0] | ((juce::uint32)p[1] << 8); }
    juce::uint32 readBig32 (const juce::uint8* p) { return ((juce::uint32)p[0] << 24) | ((juce::uint32)p[1] << 16) | ((juce::uint32)p[2] << 8) | (juce::uint32)p[3]; }
    juce::uint32 readBig16 (const juce::uint8* p) { return ((juce::uint32)p[0] << 8) | (juce::uint32)p[1]; }

    std::optional<FloatSamples> findInWav (const juce::uint8* bytes, size_t size)
    {
        FloatSamples found;
        bool isFloat = false;
        size_t dataBytes = 0;

        // The chunks begin after the 12-byte file header. They may come in either order, as
        // nothing is judged until the walk ends; if an id repeats, the last usable one counts.
        for (size_t at = 12; at + 8 <= size;)
        {
            const auto* id = bytes + at;
            const size_t chunkSize = readLittle32 (id + 4);
            const auto* body = id + 8;
            // A chunk may state more bytes than the file holds, so the size is cut to what is
            // left. The field reads and the frame count rely on this value, not on the stated one.
            const size_t available = juce::jmin (chunkSize, size - at - 8);

            if (std::memcmp (id, "fmt ", 4) == 0 && available >= 16)
            {
                auto tag = readLittle16 (body);
                // An extensible format keeps its real tag in the subformat. When the chunk is too
                // short to hold that, the tag stays 0xFFFE and the file counts as not float.
                if (tag == 0xFFFE && available >= 26)
                    tag = readLittle16 (body + 24); // the subformat's first two bytes

                found.numChannels = (int)readLittle16 (body + 2);
                found.sampleRate = (double)readLittle32 (body + 4);
                found.bytesPerSample = (int)readLittle16 (body + 14) / 8;
                isFloat = tag == 3;
            }
            else if (std::memcmp (id, "data", 4) == 0)
            {
                found.dataOffset = at + 8;
                dataBytes = available;
            }

            // Chunks are padded to an even length and the pad byte is not in the stated size: a
            // size of 5 moves on by 8 + 5 + 1 = 14. Even an empty chunk advances by 8, so the walk
            // ends.
            at += 8 + chunkSize + (chunkSize & 1);
        }

        // An offset of 0 means no data chunk was seen, because a real one cannot start before byte
        // 20. The channel and width checks also keep the division below from dividing by zero.
        if (!isFloat || found.dataOffset == 0 || found.numChannels <= 0 || (found.bytesPerSample != 4 && found.bytesPerSample != 8))
            return std::nullopt;

        // The division drops an incomplete last frame: 1003 bytes of 32-bit stereo give 125
        // frames, with 3 bytes left over.
        found.numFrames = (juce::int64) (dataBytes / (size_t)(found.numChannels * found.bytesPerSample));
        return found.numFrames > 0 ? std::optional<FloatSamples> (found) : std::nullopt;
    }

    std::optional<FloatSamples> findInAiff (const juce::uint8* bytes, size_t size)
    {
        FloatSamples found;
        found.bigEndian = true;
        bool isFloat = false;
        juce::int64 statedFrames = 0;
        size_t dataBytes = 0;

        for (size_t at = 12; at + 8 <= size;)
        {
            const auto* id = bytes + at;
            const size_t chunkSize = readBig32 (id + 4);
            const auto* body = id + 8;
            const size_t available = juce::jmin (chunkSize, size - at - 8);

            // The compression type sits at bytes 18 to 21, so a shorter COMM chunk, as in plain
            // AIFF, leaves isFloat false and the file yields no samples.
            if (std::memcmp (id, "COMM", 4) == 0 && available >= 22)
            {
                found.numChannels = (int)readBig16 (body);
                statedFrames = (juce::int64)readBig32 (body + 2);
                // The rate as an 80-bit extended float: 15-bit exponent, 64-bit mantissa.
                const int exponent = (int)(readBig16 (body + 8) & 0x7FFF);
                const auto mantissa = ((juce::uint64)readBig32 (body + 10) << 32) | readBig32 (body + 14);
                // The mantissa is a 64-bit integer with its top bit worth 1, hence the extra 63.
                // For 44100 Hz the exponent is 16398 and the mantissa 0xAC44 shifted up by 48;
                // 16398 - 16383 - 63 = -48 brings it back to 0xAC44 = 44100.
                found.sampleRate = std::ldexp ((double)mantissa, exponent - 16383 - 63);
                const bool fl32 = std::memcmp (body + 18, "fl32", 4) == 0 || std::memcmp (body + 18, "FL32", 4) == 0;
                const bool fl64 = std::memcmp (body + 18, "fl64", 4) == 0 || std::memcmp (body + 18, "FL64", 4) == 0;
                found.bytesPerSample = fl64 ? 8 : 4;
                isFloat = fl32 || fl64;
            }
            else if (std::memcmp (id, "SSND", 4) == 0 && available >= 8)
            {
                const size_t offset = readBig32 (body);
                // The 16 bytes are the chunk's id and size, then SSND's own offset and block size
                // fields. An offset past the chunk's end gives no data bytes, and so no samples.
                found.dataOffset = at + 16 + offset;
                dataBytes = available >= 8 + offset ? available - 8 - offset : 0;
            }

            at += 8 + chunkSize + (chunkSize & 1);
        }

        if (!isFloat || found.dataOffset == 0 || found.numChannels <= 0)
            return std::nullopt;

        // The smaller of the stated and the held count is used, so that a frame below numFrames
        // lies wholly inside the file even if COMM promises more.
        found.numFrames = juce::jmin (statedFrames, (juce::int64) (dataBytes / (size_t)(found.numChannels * found.bytesPerSample)));
        return found.numFrames > 0 ? std::optional<FloatSamples> (found) : std::nullopt;
    }

    /** A value to put in place of samples, with its bits when they must be exact (a
        signalling NaN, which a conversion would make quiet). */
    struct HostileValue
    {
        double value;
        std::optional<juce::uint64> bits64;
        std::optional<juce::uint32> bits32;
    };

    // Draws the sign first and then the kind. The last kind, values beyond float, can come up only
    // with the tenth choice that a 64-bit file gets.
    HostileValue pickHostileValue (Mutator& mutator, bool sixtyFourBit)
    {
        const double sign = mutator.below (2) == 0 ? 1.0 : -1.0;

        // A third NaNs and infinities, which fail a job at once; the rest values that a job
        // may measure, or whose measurement overflows.
        switch (mutator.below (sixtyFourBit ? 10 : 9))
        {
            case 0:
                return {sign * std::numeric_limits<double>::quiet_NaN(), {}, {}};
            case 1:
                // Both patterns have the exponent all ones, the top mantissa bit (the quiet bit)
                // clear and a lower one set. Each width needs its own pattern, as converting one
                // to the other would set the quiet bit. The drawn sign is not used.
                return {std::numeric_limits<double>::quiet_NaN(), 0x7FF4000000000000ull, 0x7FA00000u}; // signalling
            case 2:
                return {sign * std::numeric_limits<double>::infinity(), {}, {}};
            case 3:
            case 4:
            case 5:
            {
                // Denormals: the smallest, the largest, one between.
                const double denormals[] = {std::numeric_limits<float>::denorm_min(), FLT_MIN * 0.999, 1.0e-40};
                // These are denormal as floats only. In a 64-bit file they are stored as normal
                // doubles and become denormal when a reader rounds them to float.
                return {sign * denormals[mutator.below (3)], {}, {}};
            }
            case 6:
            case 7:
            case 8:
            {
                // Huge finite values, 1e19 up to the largest float, most often the overflowing end.
                const double edges[] = {1.0e19, 1.8446744e19, 1.0e20, 1.0e30, 1.7014118e38, 3.0e38, FLT_MAX};
                const bool edge = mutator.below (2) == 0;
                // Half the draws take a listed edge; the others spread evenly over the exponent,
                // from 10^19 to 10^37.99, so a draw of 950 gives 10^28.5.
                const double magnitude = edge ? edges[mutator.below ((int)std::size (edges))]
                                              : std::pow (10.0, 19.0 + mutator.below (1900) / 100.0);
                return {sign * juce::jmin (magnitude, (double)FLT_MAX), {}, {}};
            }
            default:
            {
                // Beyond any float: a 64-bit file's reader must not make them finite.
                const double beyond[] = {1.0e39, 1.0e300, DBL_MAX, std::numeric_limits<double>::denorm_min()};
                // Rounded to float, the first three become infinity, while the smallest double
                // denormal becomes zero.
                return {sign * beyond[mutator.below ((int)std::size (beyond))], {}, {}};
            }
        }
    }

    // Overwrites exactly one sample, in the file's width and byte order. The caller must keep
    // frame and channel inside the layout.
    void writeSample (juce::MemoryBlock& file, const FloatSamples& layout, juce::int64 frame, int channel, const HostileValue& v)
    {
        juce::uint8 raw[8];

        if (layout.bytesPerSample == 8)
        {
            juce::uint64 bits;
            std::memcpy (&bits, &v.value, 8);
            bits = v.bits64.value_or (bits);
            // Takes the lowest byte first and places it at the front or the back: 1.0f,
            // 0x3F800000, is written 00 00 80 3F in little-endian and 3F 80 00 00 in big-endian.
            for (int i = 0; i < 8; ++i)
                raw[layout.bigEndian ? 7 - i : i] = (juce::uint8) (bits >> (8 * i));
        }
        else
        {
            const auto f = (float)v.value;
            juce::uint32 bits;
            std::memcpy (&bits, &f, 4);
            bits = v.bits32.value_or (bits);
            for (int i = 0; i < 4; ++i)
                raw[layout.bigEndian ? 3 - i : i] = (juce::uint8) (bits >> (8 * i));
        }

        // Samples are interleaved: in 32-bit stereo, frame 10 of channel 1 lies (10 * 2 + 1) * 4 =
        // 84 bytes after dataOffset.
        const auto offset = layout.dataOffset + (size_t)((frame * layout.numChannels + channel) * layout.bytesPerSample);
        std::memcpy (static_cast<char*> (file.getData()) + offset, raw, (size_t)layout.bytesPerSample);
    }

    float readSampleAsFloat (const juce::uint8* bytes, const FloatSamples& layout, juce::int64 frame, int channel)
    {
        const auto* p = bytes + layout.dataOffset + (size_t)((frame * layout.numChannels + channel) * layout.bytesPerSample);
        juce::uint64 bits = 0;

        for (int i = 0; i < layout.bytesPerSample; ++i)
            bits |= (juce::uint64)p[layout.bigEndian ? layout.bytesPerSample - 1 - i : i] << (8 * i);

        if (layout.bytesPerSample == 8)
        {
            double d;
            std::memcpy (&d, &bits, 8);
            // A finite double too large for a float turns into infinity here, so the summary
            // reports its frame as non-finite although the file holds a finite number.
            return (float)d;
        }

        const auto bits32 = (juce::uint32)bits;
        float f;
        std::memcpy (&f, &bits32, 4);
        return f;
    }
} // namespace

std::optional<FloatSamples> findFloatSamples (const juce::MemoryBlock& file)
{
    const auto* bytes = static_cast<const juce::uint8*> (file.getData());
    const auto size = file.getSize();

    if (size < 12)
        return std::nullopt;

    if (std::memcmp (bytes, "RIFF", 4) == 0 && std::memcmp (bytes + 8, "WAVE", 4) == 0)
        return findInWav (bytes, size);

    if (std::memcmp (bytes, "FORM", 4) == 0 && (std::memcmp (bytes + 8, "AIFC", 4) == 0 || std::memcmp (bytes + 8, "AIFF", 4) == 0))
        return findInAiff (bytes, size);

    return std::nullopt;
}

juce::MemoryBlock damageFloatSamples (const juce::MemoryBlock& seed, Mutator& mutator)
{
    const auto layout = findFloatSamples (seed);

    if (!layout.has_value())
        return {};

    juce::MemoryBlock file (seed);
    const auto numFrames = layout->numFrames;
    const int numDamages = 1 + mutator.below (3);

    for (int d = 0; d < numDamages; ++d)
    {
        // These draws are made for each damage even when a result goes unused, such as the channel
        // when all are hit. Adding or reordering draws can change the cases a seed produces.
        const bool allChannels = mutator.below (3) == 0;
        const int channel = mutator.below (layout->numChannels);
        const bool newValueEachPlace = mutator.below (4) == 0;
        auto value = pickHostileValue (mutator, layout->bytesPerSample == 8);

        // Frames outside the file are dropped here, so the cases below may aim just past either
        // end. A fresh value, when wanted, is picked once per frame and shared by the channels it
        // hits.
        auto put = [&] (juce::int64 frame)
        {
            if (frame < 0 || frame >= numFrames)
                return;

            if (newValueEachPlace)
                value = pickHostileValue (mutator, layout->bytesPerSample == 8);

            for (int ch = allChannels ? 0 : channel; ch < (allChannels ? layout->numChannels : channel + 1); ++ch)
                writeSample (file, *layout, frame, ch, value);
        };

        switch (mutator.below (6))
        {
            case 0:
                put (0);
                break;
            case 1:
                put (numFrames - 1);
                break;
            case 2:
            case 3:
            {
                // Around a block boundary of the workers, or of the meters' 100 ms steps.
                const auto step = mutator.below (2) == 0 ? (juce::int64)workerBlockFrames : juce::jmax ((juce::int64)1, (juce::int64)std::lround (layout->sampleRate * 0.1));
                // With 10000 frames and a step of 4096 the boundary is 4096 or 8192, and the frame
                // hit is the one before it, on it or after it. A file much shorter than one step
                // still gets the first boundary, which put then drops, leaving the samples as they
                // were.
                const auto boundary = step * (1 + mutator.below ((int)juce::jmax ((juce::int64)1, numFrames / step)));
                put (boundary - 1 + mutator.below (3));
                break;
            }
            case 4:
            {
                const int everies[] = {1, 2, 3, 7, 64, 480, 1000, 2000, 4096};
                const auto every = (juce::int64)everies[mutator.below ((int)std::size (everies))];
                // The start is random and the stride fixed, so a stride of 1 overwrites everything
                // from the start to the file's end.
                for (auto frame = (juce::int64)mutator.below ((int)numFrames); frame < numFrames; frame += every)
                    put (frame);
                break;
            }
            default:
            {
                const int numPlaces = 1 + mutator.below (5);
                for (int i = 0; i < numPlaces; ++i)
                    put (mutator.below ((int)numFrames));
                break;
            }
        }
    }

    return file;
}

std::optional<FloatSampleSummary> summariseFloatSamples (const juce::MemoryBlock& file)
{
    const auto layout = findFloatSamples (file);

    if (!layout.has_value())
        return std::nullopt;

    const auto* bytes = static_cast<const juce::uint8*> (file.getData());
    FloatSampleSummary summary;
    juce::int64 numAudible = 0;

    for (juce::int64 frame = 0; frame < layout->numFrames; ++frame)
    {
        for (int ch = 0; ch < layout->numChannels; ++ch)
        {
            const float sample = readSampleAsFloat (bytes, *layout, frame, ch);

            // Once the first non-finite frame is known, later ones fall through to the second
            // test, which is why that one has to check isfinite again: an infinity would otherwise
            // count as audible.
            if (!std::isfinite (sample) && !summary.firstNonFiniteFrame.has_value())
                summary.firstNonFiniteFrame = frame;
            else if (std::isfinite (sample) && std::abs (sample) >= 0.001f)
                ++numAudible;
        }
    }

    // Non-finite samples stay in the total: 50 audible samples in 100 stereo frames give 50 / 200
    // = 0.25. The total cannot be zero, since a layout has at least one frame and one channel.
    summary.audibleFraction = (double)numAudible / (double)(layout->numFrames * layout->numChannels);
    return summary;
}
} // namespace fuzz
