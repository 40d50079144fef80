#include "Mutator.h"

#include <array>
#include <string>
#include <vector>

namespace fuzz
{
namespace
{
    /** Values that break size and count fields: zero, one, the largest and smallest of signed
        and unsigned 16- and 32-bit integers. */
    constexpr std::array<std::uint32_t, 9> extremeValues{0u, 1u, 0x7FFFu,
                                                         0x8000u, 0xFFFFu, 0x7FFFFFFFu,
                                                         0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu};

    /** Attribute values that an XML reader must refuse or clamp. */
    const char* const nastyValues[] = {"", "nan", "inf", "-inf", "1e309", "-1e309",
                                       "0", "-0", "2147483648", "-2147483649", "99999999999999999999",
                                       "abc", "0x10", "1,5", "  7 ", "&amp;", "&#0;",
                                       "\xC3\x28", "-1", "65", "1e-320"};

    const char* const tags[] = {"RIFF", "WAVE", "fmt ", "data", "bext", "FORM", "COMM", "SSND",
                                "OggS", "fLaC", "ID3", "Xing", "Info", "LAME"};
} // namespace

std::uint64_t caseSeed (std::uint64_t baseSeed, int formatIndex, std::int64_t caseIndex)
{
    // SplitMix64 of the three numbers: consecutive cases get unrelated seeds.
    auto z = baseSeed * 0x9E3779B97F4A7C15ull + (std::uint64_t)formatIndex * 0xBF58476D1CE4E5B9ull + (std::uint64_t)caseIndex;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Mutator::Mutator (std::uint64_t seed)
    : random (seed)
{
}

int Mutator::below (int limit)
{
    if (limit <= 0)
        return 0;
    return (int)(random() % (std::uint64_t)limit);
}

juce::MemoryBlock Mutator::mutateBytes (const juce::MemoryBlock& original)
{
    juce::MemoryBlock bytes (original);
    const int numMutations = 1 + below (4);

    for (int i = 0; i < numMutations && bytes.getSize() > 0; ++i)
    {
        switch (below (10))
        {
            case 0:
            case 1:
                flipBits (bytes);
                break;
            case 2:
            case 3:
                overwriteBytes (bytes);
                break;
            case 4:
            case 5:
            case 6:
                writeExtremeField (bytes);
                break;
            case 7:
                truncate (bytes);
                break;
            case 8:
                removeRange (bytes);
                break;
            default:
                repeatRange (bytes);
                break;
        }
    }

    return bytes;
}

juce::MemoryBlock Mutator::mutateXml (const juce::MemoryBlock& original)
{
    // Plain bytes throughout: a damaged text need not be UTF-8, and JUCE's strings read
    // past the end of a broken sequence.
    std::string text (static_cast<const char*> (original.getData()), original.getSize());
    const int numMutations = 1 + below (3);

    for (int i = 0; i < numMutations; ++i)
    {
        const int choice = below (6);

        if (choice <= 2)
        {
            // Replace the value of a randomly chosen attribute.
            std::vector<size_t> quotes;
            for (auto pos = text.find ("=\""); pos != std::string::npos; pos = text.find ("=\"", pos + 2))
                quotes.push_back (pos + 2);

            if (quotes.empty())
                continue;

            const auto start = quotes[(size_t)below ((int)quotes.size())];
            const auto end = text.find ('"', start);
            if (end == std::string::npos)
                continue;

            std::string value (nastyValues[below ((int)std::size (nastyValues))]);
            if (below (8) == 0)
                value.assign ((size_t)(1 + below (4000)), '9');
            text.replace (start, end - start, value);
        }
        else
        {
            juce::MemoryBlock bytes (text.data(), text.size());
            if (choice == 3)
                removeRange (bytes);
            else if (choice == 4)
                repeatRange (bytes);
            else if (bytes.getSize() > 0)
                overwriteBytes (bytes);
            text.assign (static_cast<const char*> (bytes.getData()), bytes.getSize());
        }
    }

    return juce::MemoryBlock (text.data(), text.size());
}

void Mutator::flipBits (juce::MemoryBlock& bytes)
{
    const int numBits = 1 + below (8);
    auto* data = static_cast<std::uint8_t*> (bytes.getData());
    for (int i = 0; i < numBits; ++i)
        data[pickFieldOffset (bytes)] ^= (std::uint8_t) (1u << below (8));
}

void Mutator::overwriteBytes (juce::MemoryBlock& bytes)
{
    const auto start = pickFieldOffset (bytes);
    const auto count = juce::jmin ((size_t)(1 + below (16)), bytes.getSize() - start);
    auto* data = static_cast<std::uint8_t*> (bytes.getData());
    for (size_t i = 0; i < count; ++i)
        data[start + i] = (std::uint8_t)below (256);
}

void Mutator::writeExtremeField (juce::MemoryBlock& bytes)
{
    const auto value = extremeValues[(size_t)below ((int)extremeValues.size())];
    const size_t width = below (2) == 0 ? 2 : 4;
    const bool bigEndian = below (2) == 0; // RIFF is little-endian, AIFF and FLAC big-endian
    const auto start = pickFieldOffset (bytes);
    auto* data = static_cast<std::uint8_t*> (bytes.getData());

    for (size_t i = 0; i < width && start + i < bytes.getSize(); ++i)
    {
        const auto shift = 8 * (bigEndian ? width - 1 - i : i);
        data[start + i] = (std::uint8_t) (value >> shift);
    }
}

void Mutator::truncate (juce::MemoryBlock& bytes)
{
    // Mostly a cut near the end (a download broken off), sometimes anywhere.
    const auto size = bytes.getSize();
    const auto keep = below (2) == 0 ? size - juce::jmin (size, (size_t)(1 + below (512)))
                                     : (size_t)below ((int)juce::jmin (size, (size_t)1 << 30));
    bytes.setSize (keep);
}

void Mutator::removeRange (juce::MemoryBlock& bytes)
{
    const auto start = pickFieldOffset (bytes);
    const auto count = juce::jmin ((size_t)(1 + below (64)), bytes.getSize() - start);
    bytes.removeSection (start, count);
}

void Mutator::repeatRange (juce::MemoryBlock& bytes)
{
    const auto start = (size_t)below ((int)bytes.getSize());
    const auto count = juce::jmin ((size_t)(1 + below (256)), bytes.getSize() - start);
    const juce::MemoryBlock copy (static_cast<const char*> (bytes.getData()) + start, count);
    bytes.insert (copy.getData(), copy.getSize(), (size_t)below ((int)bytes.getSize() + 1));
}

size_t Mutator::pickFieldOffset (const juce::MemoryBlock& bytes)
{
    const auto size = bytes.getSize();
    const int choice = below (10);

    if (choice < 4)
    {
        const auto* data = static_cast<const char*> (bytes.getData());
        const auto limit = juce::jmin (size, (size_t)4096);
        std::vector<size_t> found;

        for (size_t pos = 0; pos + 4 <= limit; ++pos)
        {
            const bool frameSync = (std::uint8_t)data[pos] == 0xFF && ((std::uint8_t)data[pos + 1] & 0xE0) == 0xE0;
            if (frameSync)
                found.push_back (pos + 1);
            for (auto* tag : tags)
                if (std::memcmp (data + pos, tag, std::strlen (tag)) == 0)
                    found.push_back (pos + std::strlen (tag));
        }

        if (!found.empty())
            return juce::jmin (size - 1, found[(size_t)below ((int)found.size())] + (size_t)below (12));
    }

    if (choice < 7)
        return (size_t)below ((int)juce::jmin (size, (size_t)128));

    return (size_t)below ((int)juce::jmin (size, (size_t)1 << 30));
}
} // namespace fuzz
