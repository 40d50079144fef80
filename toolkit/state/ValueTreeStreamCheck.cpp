#include "toolkit/state/ValueTreeStreamCheck.h"

#include "toolkit/support/Utf8Text.h"

namespace quorix
{
namespace
{
    // The markers juce::var writes before a value's bytes.
    enum VarMarker : juce::uint8
    {
        intMarker = 1,
        boolTrueMarker = 2,
        boolFalseMarker = 3,
        doubleMarker = 4,
        stringMarker = 5,
        int64Marker = 6,
        arrayMarker = 7,
        binaryMarker = 8,
        undefinedMarker = 9
    };

    /** Walks the bytes as juce::ValueTree and juce::var read them, refusing at the first
        thing their readers would misread. Every read checks the bytes that remain. */
    class Walker
    {
    public:
        Walker (const juce::uint8* dataToUse, size_t sizeToUse)
            : data (dataToUse)
            , size (sizeToUse)
        {
        }

        bool atEnd() const { return position == size; }

        bool tree (int depth)
        {
            if (depth > ValueTreeStreamCheck::maxDepth || !nonEmptyString())
                return false;

            int numProperties = 0;

            // A property is at least a one-character name, its zero and a value size.
            if (!count (numProperties, 3))
                return false;

            for (int i = 0; i < numProperties; ++i)
                if (!nonEmptyString() || !value (depth))
                    return false;

            int numChildren = 0;

            // A child is at least a one-character type, its zero and two counts.
            if (!count (numChildren, 4))
                return false;

            for (int i = 0; i < numChildren; ++i)
                if (!tree (depth + 1))
                    return false;

            return true;
        }

    private:
        size_t remaining() const { return size - position; }

        /** A juce::OutputStream::writeCompressedInt: a size byte (sign bit and 0 to 4)
            and that many little-endian bytes. Only values of 0 and more are counts. */
        bool compressedInt (int& result)
        {
            if (remaining() < 1)
                return false;

            const auto sizeByte = data[position++];
            const int numBytes = sizeByte & 0x7f;

            if ((sizeByte & 0x80) != 0 || numBytes > 4 || remaining() < (size_t)numBytes)
                return false;

            juce::uint32 value = 0;

            for (int i = 0; i < numBytes; ++i)
                value |= (juce::uint32)data[position++] << (8 * i);

            if (value > (juce::uint32)std::numeric_limits<int>::max())
                return false;

            result = (int)value;
            return true;
        }

        /** A count of items that each need at least minBytesEach of the bytes left. */
        bool count (int& result, size_t minBytesEach)
        {
            return compressedInt (result) && (size_t)result <= remaining() / minBytesEach;
        }

        /** A zero-terminated UTF-8 text of at least one character. */
        bool nonEmptyString()
        {
            const auto* start = data + position;
            const auto* end = static_cast<const juce::uint8*> (std::memchr (start, 0, remaining()));

            if (end == nullptr || end == start)
                return false;

            const auto length = (size_t)(end - start);

            if (!Utf8Text::isWellFormed (reinterpret_cast<const char*> (start), length))
                return false;

            position += length + 1;
            return true;
        }

        /** A juce::var as var::writeToStream writes it: its size, then as many bytes. */
        bool value (int depth)
        {
            int numBytes = 0;

            if (!compressedInt (numBytes) || (size_t)numBytes > remaining())
                return false;

            if (numBytes == 0)
                return true; // a void value

            const auto end = position + (size_t)numBytes;
            const auto marker = data[position++];
            const auto contentSize = (size_t)numBytes - 1;

            switch (marker)
            {
                case intMarker:
                    return contentSize == 4 && skip (4);
                case int64Marker:
                case doubleMarker:
                    return contentSize == 8 && skip (8);
                case boolTrueMarker:
                case boolFalseMarker:
                case undefinedMarker:
                    return contentSize == 0;
                case binaryMarker:
                    return skip (contentSize);
                case stringMarker:
                    return text (contentSize);
                case arrayMarker:
                    return array (depth + 1) && position == end;
                default:
                    return false;
            }
        }

        /** A var's text: contentSize bytes, UTF-8, ending in the zero the writer adds. */
        bool text (size_t contentSize)
        {
            if (contentSize < 1 || data[position + contentSize - 1] != 0)
                return false;

            const auto* start = reinterpret_cast<const char*> (data + position);

            if (!Utf8Text::isWellFormed (start, contentSize - 1))
                return false;

            return skip (contentSize);
        }

        bool array (int depth)
        {
            int numItems = 0;

            if (depth > ValueTreeStreamCheck::maxDepth || !count (numItems, 1))
                return false;

            for (int i = 0; i < numItems; ++i)
                if (!value (depth))
                    return false;

            return true;
        }

        bool skip (size_t numBytes)
        {
            if (numBytes > remaining())
                return false;

            position += numBytes;
            return true;
        }

        const juce::uint8* data;
        size_t size;
        size_t position = 0;
    };
} // namespace

bool ValueTreeStreamCheck::holdsOneCompleteTree (const juce::MemoryBlock& bytes)
{
    // juce::var sizes and JUCE's string lengths are ints.
    if (bytes.getSize() == 0 || bytes.getSize() > (size_t)std::numeric_limits<int>::max())
        return false;

    Walker walker (static_cast<const juce::uint8*> (bytes.getData()), bytes.getSize());
    return walker.tree (0) && walker.atEnd();
}
} // namespace quorix
