#pragma once

#include <juce_core/juce_core.h>

#include <ogg/ogg.h>

/** libogg's page finder (RFC 3533) over a file's bytes handed to it in order: the one place
    the program's Ogg code finds pages. libogg takes a page's length from its segment table
    and checks its checksum; bytes that begin no page, or a page whose checksum fails, are
    passed over. The pages it hands out point into its buffer, valid until the next call.

    Thread: one thread at a time. */
class OggPageSync
{
public:
    /** The largest page there can be: its header, 255 segments of 255 bytes. */
    static constexpr int maxPageBytes = 27 + 255 + 255 * 255;

    OggPageSync() { ogg_sync_init (&state); }
    ~OggPageSync() { ogg_sync_clear (&state); }

    /** Hands libogg up to maxBytes read from the stream's position. @returns the bytes read
        (0 at the stream's end or when it cannot be read). */
    int feed (juce::InputStream& stream, int maxBytes);

    /** Hands libogg the bytes. @returns false when they could not be taken. */
    bool feed (const void* bytes, size_t numBytes);

    /** The next page or bytes passed over, as ogg_sync_pageseek: n > 0 a whole page of n
        bytes (in page); n < 0, -n bytes that begin no whole page; 0, no more is known until
        more bytes are fed. */
    long seek (ogg_page& page) { return ogg_sync_pageseek (&state, &page); }

    /** The next whole page, passing over bytes that begin none. @returns false until more
        bytes are fed. */
    bool next (ogg_page& page);

    /** What begins at a place in a file. */
    enum class PageAt
    {
        whole, ///< a whole page, its checksum holding
        cut,   ///< the start of a page that the end of the bytes breaks off
        none   ///< bytes that begin no page, or a page whose checksum fails
    };

    /** What begins at position of the stream, reading no further than end; page is set to
        the whole page found (valid while sync lives). Leaves the stream's position anywhere. */
    static PageAt pageAt (juce::InputStream& stream, juce::int64 position, juce::int64 end, OggPageSync& sync, ogg_page& page);

private:
    ogg_sync_state state;

    JUCE_DECLARE_NON_COPYABLE (OggPageSync)
};
