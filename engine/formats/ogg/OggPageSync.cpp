/*
 * Wraps libogg's sync state: feed copies bytes into its buffer, and next or seek then takes pages
 * out until more are needed. pageAt uses the same state to judge a single place in a file,
 * dropping whatever was buffered before.
 */
#include "engine/formats/ogg/OggPageSync.h"

#include <cstring>

int OggPageSync::feed (juce::InputStream& stream, int maxBytes)
{
    auto* buffer = ogg_sync_buffer (&state, maxBytes);
    const int numRead = buffer != nullptr ? stream.read (buffer, maxBytes) : 0;

    if (numRead <= 0)
        return 0;

    ogg_sync_wrote (&state, numRead);
    return numRead;
}

bool OggPageSync::feed (const void* bytes, size_t numBytes)
{
    auto* buffer = ogg_sync_buffer (&state, (long)numBytes);

    if (buffer == nullptr)
        return false;

    std::memcpy (buffer, bytes, numBytes);
    ogg_sync_wrote (&state, (long)numBytes);
    return true;
}

bool OggPageSync::next (ogg_page& page)
{
    for (;;)
    {
        const int found = ogg_sync_pageout (&state, &page);

        if (found == 1)
            return true;

        // Any other result means bytes were passed over, so the search goes on.
        if (found == 0)
            return false;
    }
}

OggPageSync::PageAt OggPageSync::pageAt (juce::InputStream& stream, juce::int64 position, juce::int64 end, OggPageSync& sync, ogg_page& page)
{
    ogg_sync_reset (&sync.state);

    const auto available = (int)juce::jlimit ((juce::int64)0, (juce::int64)maxPageBytes, end - position);

    // The bytes asked for are enough for the largest page, so a page still incomplete after this
    // one feed is cut by end.
    if (available == 0 || position < 0 || !stream.setPosition (position) || sync.feed (stream, available) != available)
        return PageAt::none;

    // One call is enough: a negative result means the page does not begin exactly at position,
    // even if one follows later.
    const auto n = sync.seek (page);

    if (n > 0)
        return PageAt::whole;

    if (n < 0)
        return PageAt::none;

    // libogg waits for more bytes: for a header of fewer than 27 bytes it has not looked at
    // them yet, so the capture pattern they begin with says whether a page was cut.
    constexpr int headerBytes = 27;
    static constexpr char capture[] = "OggS";
    const auto compared = (size_t)juce::jmin (4, available);

    if (available >= headerBytes)
        return PageAt::cut;

    char start[4] = {};
    return stream.setPosition (position) && stream.read (start, (int)compared) == (int)compared && std::memcmp (start, capture, compared) == 0
               ? PageAt::cut
               : PageAt::none;
}
