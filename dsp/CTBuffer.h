#pragma once

#include "dsp/Qrxf.h"

#include <cstring>
#include <new>
#include <type_traits>

/** Planar sample buffer: one array per channel plus the array of channel pointers.
    T is float (audio and filter work) or int (integer samples).

    A buffer is empty, owning (after allocate) or a view over channel arrays that
    belong to someone else (view constructor, setView). A view never frees the arrays
    it was given: release, allocate, setView and the destructor free only memory the
    buffer allocated itself, so a forgotten detach cannot free someone else's samples.

    Memory comes from the library allocator; float channels from
    qrxfDispatch.qrxfAllocFloats, so they are aligned for the current processor level.
    Channel indices, offsets and counts are not checked: callers keep them within
    getNumChannels() and getNumFrames().

    Thread: a buffer belongs to one thread. Only allocate, setView, the constructors
    that allocate, release and detach allocate or free; everything else is
    allocation-free and may run in process(). */
template <typename T>
class CTBuffer
{
    static_assert (std::is_same_v<T, float> || std::is_same_v<T, int>, "CTBuffer holds float or int samples");

public:
    /** An empty buffer. */
    CTBuffer() { qrxfInit (-1); }

    /** An owning buffer, as allocate (numChannels, numFrames, clear). Throws std::bad_alloc. */
    CTBuffer (int numChannelsToUse, int numFramesToUse, bool clear = true)
    {
        qrxfInit (-1);
        allocate (numChannelsToUse, numFramesToUse, clear);
    }

    /** A view over outside channels, as setView. Throws std::bad_alloc. */
    CTBuffer (T** channelsToView, int numChannelsToUse, int numFramesToUse)
    {
        qrxfInit (-1);
        setView (channelsToView, numChannelsToUse, numFramesToUse);
    }

    CTBuffer (const CTBuffer&) = delete;
    CTBuffer& operator= (const CTBuffer&) = delete;

    CTBuffer (CTBuffer&& other) noexcept { takeFrom (other); }

    CTBuffer& operator= (CTBuffer&& other) noexcept
    {
        if (this != &other)
        {
            release();
            takeFrom (other);
        }

        return *this;
    }

    virtual ~CTBuffer() { release(); }

    /** Releases what the buffer holds, then allocates numChannels channels of numFrames
        samples. Float channels are zeroed when clear is set; int channels always are.
        numChannels <= 0 or numFrames < 0 leaves the buffer empty.
        Throws std::bad_alloc; the buffer is then empty. */
    void allocate (int numChannelsToUse, int numFramesToUse, bool clear = true)
    {
        release();

        if (numChannelsToUse <= 0 || numFramesToUse < 0)
            return;

        try
        {
            channels = allocatePointerArray (numChannelsToUse);
            std::memset (channels, 0, sizeof (T*) * static_cast<std::size_t> (numChannelsToUse));
            ownsChannels = true;
            numChannels = numChannelsToUse;
            numFrames = numFramesToUse;
            offsetChannels = allocatePointerArray (numChannelsToUse);

            for (int ch = 0; ch < numChannelsToUse; ++ch)
                channels[ch] = allocateChannel (numFramesToUse, clear);
        }
        catch (const std::bad_alloc&)
        {
            release();
            throw;
        }
    }

    /** Releases what the buffer holds, then views channelsToView (numChannels pointers
        to numFrames samples each, owned by the caller, who keeps them alive). Only the
        offset pointer array is allocated. Throws std::bad_alloc; the buffer is then empty. */
    void setView (T** channelsToView, int numChannelsToUse, int numFramesToUse)
    {
        release();

        if (channelsToView == nullptr || numChannelsToUse <= 0)
            return;

        offsetChannels = allocatePointerArray (numChannelsToUse);
        channels = channelsToView;
        ownsChannels = false;
        numChannels = numChannelsToUse;
        numFrames = numFramesToUse;
    }

    /** Frees what the buffer allocated (channels and pointer arrays of an owning buffer,
        the offset array of a view) and leaves it empty. Safe on an empty buffer. */
    void release() noexcept
    {
        if (ownsChannels && channels != nullptr)
        {
            for (int ch = 0; ch < numChannels; ++ch)
                qrxfFree (channels[ch]);

            qrxfFree (channels);
        }

        qrxfFree (offsetChannels);
        clearFields();
    }

    /** Hands back the channel-pointer array without freeing any channel, frees the
        offset array and leaves the buffer empty. For an owning buffer the caller then
        owns the pointer array and the channels (free each with qrxfFree). */
    T** detach() noexcept
    {
        auto* result = channels;
        qrxfFree (offsetChannels);
        clearFields();
        return result;
    }

    /** True when the buffer allocated its channels (false when empty or a view). */
    bool ownsMemory() const noexcept { return ownsChannels; }

    T** getChannels() const noexcept { return channels; }
    T* getChannel (int channel) const noexcept { return channels[channel]; }

    /** The first channel whatever the index; kept for callers that pass one. */
    T* getFirstChannel (int /*ignoredChannel*/ = 0) const noexcept { return channels[0]; }

    int getNumChannels() const noexcept { return numChannels; }

    /** Samples per channel. */
    int getNumFrames() const noexcept { return numFrames; }

    /** Pointers offset samples into every channel, in one reused array (a later call
        overwrites it). Null for an empty buffer. Never allocates. */
    T** getChannelPointersAt (int offset) const noexcept
    {
        for (int ch = 0; ch < numChannels; ++ch)
            offsetChannels[ch] = channels[ch] + offset;

        return offsetChannels;
    }

    /** Copies count samples from src to channel, starting at offset. */
    void copyIntoChannel (const T* src, int channel, int offset, int count) noexcept
    {
        if (count > 0)
            std::memcpy (channels[channel] + offset, src, bytes (count));
    }

    /** Copies the first count samples of other's channel into the same channel of this buffer. */
    void copyChannel (const CTBuffer& other, int channel, int count) noexcept
    {
        if (count > 0)
            std::memmove (channels[channel], other.channels[channel], bytes (count));
    }

    /** Zeroes samples from .. to - 1 of one channel. */
    void clearChannelRange (int channel, int from, int to) noexcept
    {
        if (to > from)
            std::memset (channels[channel] + from, 0, bytes (to - from));
    }

    /** Moves samples amount .. numFrames - 1 to the front; with clearTail the last
        amount samples become 0. amount >= numFrames empties the channel (with clearTail). */
    void shiftChannel (int channel, int amount, bool clearTail) noexcept
    {
        if (amount <= 0)
            return;

        auto* data = channels[channel];
        const auto kept = amount < numFrames ? numFrames - amount : 0;

        if (kept > 0)
            std::memmove (data, data + amount, bytes (kept));

        if (clearTail)
            std::memset (data + kept, 0, bytes (numFrames - kept));
    }

private:
    static std::size_t bytes (int count) noexcept { return sizeof (T) * static_cast<std::size_t> (count); }

    static T** allocatePointerArray (int count)
    {
        return static_cast<T**> (qrxfAlloc (sizeof (T*) * static_cast<std::size_t> (count), alignof (T*)));
    }

    static T* allocateChannel (int frames, bool clear)
    {
        if constexpr (std::is_same_v<T, float>)
        {
            auto* data = qrxfDispatch.qrxfAllocFloats (frames);

            if (clear)
                qrxfDispatch.qrxfZero (data, frames);

            return data;
        }
        else
        {
            auto* data = static_cast<T*> (qrxfAlloc (bytes (frames), 4));
            std::memset (data, 0, bytes (frames));
            return data;
        }
    }

    void clearFields() noexcept
    {
        channels = nullptr;
        offsetChannels = nullptr;
        numChannels = 0;
        numFrames = 0;
        ownsChannels = false;
    }

    void takeFrom (CTBuffer& other) noexcept
    {
        channels = other.channels;
        offsetChannels = other.offsetChannels;
        numChannels = other.numChannels;
        numFrames = other.numFrames;
        ownsChannels = other.ownsChannels;
        other.clearFields();
    }

    T** channels = nullptr;
    T** offsetChannels = nullptr;
    int numChannels = 0;
    int numFrames = 0;
    bool ownsChannels = false;
};
