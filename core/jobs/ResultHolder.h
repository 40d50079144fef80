#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <mutex>
#include <vector>

/** A linear true-peak amplitude (1.0 = full scale) at a frame position counted from the
    start of the file. */
struct OverShoot
{
    float value = 0.0f;
    juce::int64 position = 0;

    bool operator== (const OverShoot& other) const noexcept
    {
        return value == other.value && position == other.position;
    }
};

/** The maximum true peak of one channel; position is 0 as stored by the workers. */
using ChannelValue = OverShoot;

/** The measurements of one side (input or output) of a job: the maximum true peak and the
    true-peak over-shoots of every channel, and the integrated loudness, maximum short-term
    and momentary loudness and loudness range.

    A worker fills the holder while the message thread, the report writer and the session
    read it, so every operation takes the holder's own lock and reads hand out copies.
    A single operation is atomic; a sequence of them is not.

    Over-shoots: the exact count per channel is always kept, but at most
    maxStoredOverShootsPerChannel entries per channel are stored (the first ones found), so
    a long, heavily clipped file cannot exhaust memory.

    Thread: any. Operations lock briefly and may allocate. */
class ResultHolder
{
public:
    /** The value of the four loudness figures of a cleared holder (lowest finite float). */
    static constexpr float clearedValue = std::numeric_limits<float>::lowest();

    /** Most over-shoot entries stored per channel; later ones are only counted. */
    static constexpr int maxStoredOverShootsPerChannel = 100000;

    /** Largest channel count a holder accepts. */
    static constexpr int maxChannels = 64;

    /** A cleared holder. */
    ResultHolder();
    virtual ~ResultHolder() = default;

    /** Copies take the source's lock, so a copy is a consistent snapshot. */
    ResultHolder (const ResultHolder& other);
    ResultHolder& operator= (const ResultHolder& other);

    /** Channel count -1, the four figures clearedValue, no channel values, no over-shoot
        lists; releases the storage of both lists. */
    void clear();

    /** clear(), then numChannels = n with one empty over-shoot list per channel (no room
        is taken before an over-shoot comes). n below 0 leaves a cleared holder; n is
        clamped to maxChannels. */
    void setNumChannels (int n);

    /** The channel count; -1 when cleared. */
    int getNumChannels() const;

    /** Stores the channel's maximum true peak (linear) with position 0: replaces entry
        channel when it exists, else appends it at the end (as the workers fill channels
        0, 1, ... in order). A negative channel is ignored. */
    void setChannelValue (int channel, float linearPeak);

    /** Number of stored channel values. */
    int getNumChannelValues() const;

    /** Entry channel of the channel values; {0, -1} beyond the list. */
    ChannelValue getChannelValueEntry (int channel) const;

    /** The maximum true peak of the channel: when channel < numChannels or numChannels is
        -1, the stored value (0 when there is no entry); otherwise the lowest float.
        With inDb, 20*log10 of that (so -inf for 0 and NaN for the lowest float). */
    float getChannelValue (int channel, bool inDb) const;

    /** 20*log10 of the largest channel value over channels 0 .. numChannels-1 (a negative
        count counts as 0), starting from 0.0: -inf without channels, in dBTP. */
    float getMaxTruePeakDb() const;

    /** The same maximum over channels 0 .. numChannels-1 leaving out the excluded
        channels; linear, or in dBTP with inDb. */
    float getMaxTruePeak (bool inDb, const juce::Array<int>& excludedChannels) const;

    /** Appends over-shoots of one channel in the order found. Entries beyond
        maxStoredOverShootsPerChannel are counted but not stored. A channel without a list
        (negative or not below numChannels) is ignored. */
    void addOverShoots (int channel, const OverShoot* entries, int numEntries);
    void addOverShoot (int channel, OverShoot entry) { addOverShoots (channel, &entry, 1); }

    /** Exact number of over-shoots found over channels 0 .. numChannels-1, stored or not. */
    juce::int64 getNumOverShoots() const;

    /** Exact number of over-shoots found on one channel; 0 for a channel without a list. */
    juce::int64 getNumOverShoots (int channel) const;

    /** A copy of the stored over-shoots of one channel, in the order found (at most
        maxStoredOverShootsPerChannel); empty for a channel without a list. */
    std::vector<OverShoot> getOverShoots (int channel) const;

    /** Number of over-shoot lists (the channel count, 0 when cleared). */
    int getNumOverShootLists() const;

    /** Stores the four loudness figures at once: integrated loudness (LUFS), maximum
        short-term and momentary loudness (LUFS) and loudness range (LU). */
    void setLoudness (float integratedLufs, float maxShortTermLufs, float maxMomentaryLufs,
                      float rangeLu);

    float getIntegratedLoudness() const;
    float getMaxShortTerm() const;
    float getMaxMomentary() const;
    float getLoudnessRange() const;

    /** Writes the holder into the element: attributes "numChannels", "il", "msl", "mml",
        "lr", then the children "maxTruePeakPerChannel" (one "Ch<i>" per channel value with
        "val" and "pos") and "overShotsPerChannel" (one "Ch<i>" per list, whose text holds
        "value:position;" per stored over-shoot, and, when more were found than stored, the
        attribute "numFound" with the exact count). The caller names the element. */
    void toXml (juce::XmlElement& element) const;

    /** Replaces the holder's contents with those written by toXml. Missing children or
        "Ch" children leave the matching lists empty; text pieces without ":" are skipped.
        The replacement is atomic for other readers.
        @returns ok, or a failure (holder cleared) when "numChannels" is outside
                 -1 .. maxChannels. */
    juce::Result fromXml (const juce::XmlElement& element);

private:
    struct OverShootList
    {
        std::vector<OverShoot> entries;
        juce::int64 numFound = 0;
    };

    void clearLocked();
    void setNumChannelsLocked (int n);
    float maxPeakLocked (const juce::Array<int>* excludedChannels) const;
    void readFromXml (const juce::XmlElement& element);

    mutable std::mutex lock;
    int numChannels = -1;
    std::vector<ChannelValue> channelValues;
    std::vector<OverShootList> overShoots;
    float il = clearedValue;
    float msl = clearedValue;
    float mml = clearedValue;
    float lr = clearedValue;

    JUCE_LEAK_DETECTOR (ResultHolder)
};
