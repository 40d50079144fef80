#include "engine/formats/ogg/OggLengthProof.h"

#include "engine/formats/ogg/OggPageSync.h"

#include <cstring>
#include <limits>

/** RFC 3533: whole when the file's last bytes are a whole page (libogg finds it and checks
    its CRC) with the end-of-stream flag; cut when its last whole page (zeros after it are
    space a copy never wrote) lacks that flag, or a page broken off follows it. */
LengthProof::Judgement OggLengthProof::judge (const LengthProof::Bytes& tail)
{
    using LengthProof::Verdict;

    LengthProof::Judgement judgement;

    if (tail.size == 0 || tail.size > (std::uint64_t)std::numeric_limits<long>::max())
        return judgement;

    auto written = tail.size;
    while (written > 0 && tail.data[written - 1] == 0)
        --written;

    OggPageSync sync;
    std::uint64_t lastPageEnd = 0;
    bool anyPage = false, lastPageEnds = false;

    if (sync.feed (tail.data, (size_t)tail.size))
    {
        std::uint64_t consumed = 0;
        ogg_page page;

        for (long n; (n = sync.seek (page)) != 0;)
        {
            consumed += (std::uint64_t) (n < 0 ? -n : n);

            if (n > 0)
            {
                anyPage = true;
                lastPageEnd = consumed;
                lastPageEnds = ogg_page_eos (&page) != 0;
            }
        }
    }

    if (!anyPage)
        return judgement;

    // What follows the last whole page: nothing, a page broken off, or other bytes.
    const auto rest = lastPageEnd < written ? written - lastPageEnd : 0;
    const bool brokenPage = rest > 0 && std::memcmp (tail.data + lastPageEnd, "OggS", (size_t)juce::jmin (rest, (std::uint64_t)4)) == 0;

    if (!lastPageEnds || brokenPage)
        judgement.verdict = Verdict::promisesMore;
    else if (lastPageEnd == tail.size)
        judgement.verdict = Verdict::provenWhole; // only a page that ends the file counts

    return judgement;
}
