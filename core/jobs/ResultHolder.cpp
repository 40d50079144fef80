#include "core/jobs/ResultHolder.h"

#include "core/NumberText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace
{
const juce::Identifier numChannelsAttribute{"numChannels"};
const juce::Identifier ilAttribute{"il"};
const juce::Identifier mslAttribute{"msl"};
const juce::Identifier mmlAttribute{"mml"};
const juce::Identifier lrAttribute{"lr"};
const juce::Identifier valAttribute{"val"};
const juce::Identifier posAttribute{"pos"};
const juce::Identifier numFoundAttribute{"numFound"};
const juce::String peaksTag{"maxTruePeakPerChannel"};
const juce::String overShootsTag{"overShotsPerChannel"};

juce::String channelTag (int index) { return "Ch" + juce::String (index); }

float toDb (float linear) { return 20.0f * std::log10 (linear); }

/** Narrows a stored double to float. The XML writer keeps 15 significant digits, so the
    lowest float can come back a hair beyond the float range; clamp instead of overflowing. */
float readFloat (const juce::XmlElement& element, const juce::Identifier& name)
{
    const auto value = element.getDoubleAttribute (name, 0.0);

    if (std::isnan (value))
        return 0.0f;

    return (float)juce::jlimit ((double)std::numeric_limits<float>::lowest(),
                                (double)std::numeric_limits<float>::max(), value);
}

/** "value:position;" per entry; the value with 12 decimals reads back to the same float.
    Built in a std::string: appending to a juce::String rescans it, which is quadratic over
    100000 entries. */
juce::String overShootsToText (const std::vector<OverShoot>& entries)
{
    std::string text;
    text.reserve (entries.size() * 24);

    for (const auto& entry : entries)
    {
        NumberText::appendFixed (text, (double)entry.value, 12);
        text += ':';
        text += std::to_string ((long long)entry.position);
        text += ';';
    }

    return juce::String (text);
}

/** Reads an over-shoot value. Lists written before numbers were locale-free may carry the
    decimal comma of the locale the process was switched to. */
float parseOverShootValue (const juce::String& text)
{
    auto number = text.toStdString();
    std::replace (number.begin(), number.end(), ',', '.');
    return (float)NumberText::parse (number).value_or (0.0);
}

/** Reads a position written as an integer, or as a decimal with a fraction by older
    writers; the fraction of a frame position is always zero. */
juce::int64 parsePosition (const juce::String& text)
{
    return text.trim().getLargeIntValue();
}
} // namespace

ResultHolder::ResultHolder() = default;

ResultHolder::ResultHolder (const ResultHolder& other)
{
    const std::lock_guard<std::mutex> guard (other.lock);
    numChannels = other.numChannels;
    channelValues = other.channelValues;
    overShoots = other.overShoots;
    il = other.il;
    msl = other.msl;
    mml = other.mml;
    lr = other.lr;
}

ResultHolder& ResultHolder::operator= (const ResultHolder& other)
{
    if (this == &other)
        return *this;

    // Copy out first so that the two locks are never held together.
    ResultHolder copy (other);
    const std::lock_guard<std::mutex> guard (lock);
    numChannels = copy.numChannels;
    channelValues = std::move (copy.channelValues);
    overShoots = std::move (copy.overShoots);
    il = copy.il;
    msl = copy.msl;
    mml = copy.mml;
    lr = copy.lr;
    return *this;
}

void ResultHolder::clearLocked()
{
    numChannels = -1;
    il = msl = mml = lr = clearedValue;
    std::vector<ChannelValue>().swap (channelValues);
    std::vector<OverShootList>().swap (overShoots);
}

void ResultHolder::setNumChannelsLocked (int n)
{
    clearLocked();

    if (n < 0)
        return;

    // The lists grow as over-shoots come: most files have none, and a job keeps its
    // results for as long as it is listed.
    numChannels = juce::jmin (n, maxChannels);
    overShoots.resize ((size_t)numChannels);
}

void ResultHolder::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    clearLocked();
}

void ResultHolder::setNumChannels (int n)
{
    const std::lock_guard<std::mutex> guard (lock);
    setNumChannelsLocked (n);
}

int ResultHolder::getNumChannels() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return numChannels;
}

void ResultHolder::setChannelValue (int channel, float linearPeak)
{
    if (channel < 0)
        return;

    const std::lock_guard<std::mutex> guard (lock);

    if ((size_t)channel < channelValues.size())
        channelValues[(size_t)channel] = {linearPeak, 0};
    else
        channelValues.push_back ({linearPeak, 0});
}

int ResultHolder::getNumChannelValues() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int)channelValues.size();
}

ChannelValue ResultHolder::getChannelValueEntry (int channel) const
{
    const std::lock_guard<std::mutex> guard (lock);

    if (channel < 0 || (size_t)channel >= channelValues.size())
        return {0.0f, -1};

    return channelValues[(size_t)channel];
}

float ResultHolder::getChannelValue (int channel, bool inDb) const
{
    float linear = clearedValue;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (channel < numChannels || numChannels == -1)
            linear = (channel >= 0 && (size_t)channel < channelValues.size())
                         ? channelValues[(size_t)channel].value
                         : 0.0f;
    }

    return inDb ? toDb (linear) : linear;
}

float ResultHolder::maxPeakLocked (const juce::Array<int>* excludedChannels) const
{
    float maximum = 0.0f;
    const auto count = juce::jmin ((size_t)juce::jmax (0, numChannels), channelValues.size());

    for (size_t c = 0; c < count; ++c)
        if (excludedChannels == nullptr || !excludedChannels->contains ((int)c))
            maximum = juce::jmax (maximum, channelValues[c].value);

    return maximum;
}

float ResultHolder::getMaxTruePeakDb() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return toDb (maxPeakLocked (nullptr));
}

float ResultHolder::getMaxTruePeak (bool inDb, const juce::Array<int>& excludedChannels) const
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto maximum = maxPeakLocked (&excludedChannels);
    return inDb ? toDb (maximum) : maximum;
}

void ResultHolder::addOverShoots (int channel, const OverShoot* entries, int numEntries)
{
    if (channel < 0 || entries == nullptr || numEntries <= 0)
        return;

    const std::lock_guard<std::mutex> guard (lock);

    if ((size_t)channel >= overShoots.size())
        return;

    auto& list = overShoots[(size_t)channel];
    list.numFound += numEntries;

    const auto room = (size_t)maxStoredOverShootsPerChannel - juce::jmin ((size_t)maxStoredOverShootsPerChannel, list.entries.size());
    const auto toStore = juce::jmin (room, (size_t)numEntries);
    list.entries.insert (list.entries.end(), entries, entries + toStore);
}

juce::int64 ResultHolder::getNumOverShoots() const
{
    const std::lock_guard<std::mutex> guard (lock);
    juce::int64 total = 0;

    for (const auto& list : overShoots)
        total += list.numFound;

    return total;
}

juce::int64 ResultHolder::getNumOverShoots (int channel) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (channel >= 0 && (size_t)channel < overShoots.size()) ? overShoots[(size_t)channel].numFound : 0;
}

std::vector<OverShoot> ResultHolder::getOverShoots (int channel) const
{
    const std::lock_guard<std::mutex> guard (lock);

    if (channel < 0 || (size_t)channel >= overShoots.size())
        return {};

    return overShoots[(size_t)channel].entries;
}

int ResultHolder::getNumOverShootLists() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int)overShoots.size();
}

void ResultHolder::setLoudness (float integratedLufs, float maxShortTermLufs, float maxMomentaryLufs, float rangeLu)
{
    const std::lock_guard<std::mutex> guard (lock);
    il = integratedLufs;
    msl = maxShortTermLufs;
    mml = maxMomentaryLufs;
    lr = rangeLu;
}

float ResultHolder::getIntegratedLoudness() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return il;
}

float ResultHolder::getMaxShortTerm() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return msl;
}

float ResultHolder::getMaxMomentary() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return mml;
}

float ResultHolder::getLoudnessRange() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return lr;
}

void ResultHolder::toXml (juce::XmlElement& element) const
{
    // Format from a snapshot so that the text building runs without the lock.
    const ResultHolder snapshot (*this);

    element.setAttribute (numChannelsAttribute, snapshot.numChannels);
    element.setAttribute (ilAttribute, (double)snapshot.il);
    element.setAttribute (mslAttribute, (double)snapshot.msl);
    element.setAttribute (mmlAttribute, (double)snapshot.mml);
    element.setAttribute (lrAttribute, (double)snapshot.lr);

    auto* peaks = element.createNewChildElement (peaksTag);

    for (size_t i = 0; i < snapshot.channelValues.size(); ++i)
    {
        auto* ch = peaks->createNewChildElement (channelTag ((int)i));
        ch->setAttribute (valAttribute, (double)snapshot.channelValues[i].value);
        ch->setAttribute (posAttribute, juce::String (snapshot.channelValues[i].position));
    }

    auto* lists = element.createNewChildElement (overShootsTag);

    for (size_t i = 0; i < snapshot.overShoots.size(); ++i)
    {
        const auto& list = snapshot.overShoots[i];
        auto* ch = lists->createNewChildElement (channelTag ((int)i));

        if (list.numFound != (juce::int64)list.entries.size())
            ch->setAttribute (numFoundAttribute, juce::String (list.numFound));

        if (!list.entries.empty())
            ch->addTextElement (overShootsToText (list.entries));
    }
}

void ResultHolder::readFromXml (const juce::XmlElement& element)
{
    il = readFloat (element, ilAttribute);
    mml = readFloat (element, mmlAttribute);
    msl = readFloat (element, mslAttribute);
    lr = readFloat (element, lrAttribute);

    if (const auto* peaks = element.getChildByName (peaksTag))
    {
        // Entries are index-aligned with channels, so reading stops at the first gap.
        for (int i = 0; i < maxChannels; ++i)
        {
            const auto* ch = peaks->getChildByName (channelTag (i));

            if (ch == nullptr)
                break;

            channelValues.push_back ({readFloat (*ch, valAttribute),
                                      parsePosition (ch->getStringAttribute (posAttribute))});
        }
    }

    const auto* lists = element.getChildByName (overShootsTag);

    if (lists == nullptr)
        return;

    for (size_t i = 0; i < overShoots.size(); ++i)
    {
        const auto* ch = lists->getChildByName (channelTag ((int)i));

        if (ch == nullptr)
            continue;

        juce::StringArray pieces;
        pieces.addTokens (ch->getAllSubText(), ";", {});

        auto& list = overShoots[i];

        for (const auto& piece : pieces)
        {
            const auto colon = piece.indexOfChar (':');

            if (colon < 0)
                continue;

            const OverShoot entry{parseOverShootValue (piece.substring (0, colon)),
                                  parsePosition (piece.substring (colon + 1))};

            if (list.entries.size() < (size_t)maxStoredOverShootsPerChannel)
                list.entries.push_back (entry);

            ++list.numFound;
        }

        list.numFound = juce::jmax (list.numFound, ch->getStringAttribute (numFoundAttribute).getLargeIntValue());
    }
}

juce::Result ResultHolder::fromXml (const juce::XmlElement& element)
{
    const auto count = element.getIntAttribute (numChannelsAttribute, 0);
    ResultHolder parsed;
    auto result = juce::Result::ok();

    if (count < -1 || count > maxChannels)
        result = juce::Result::fail ("Invalid channel count in results: " + juce::String (count));
    else
    {
        parsed.setNumChannelsLocked (count);
        parsed.readFromXml (element);
    }

    *this = parsed;
    return result;
}
