#include "core/jobs/OutputNameClaims.h"

#include "engine/fs/NameStatus.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <utility>

#include <sys/stat.h>

namespace
{
struct ClaimRegister
{
    struct Hash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t)s.hashCode64(); }
    };

    std::mutex lock;
    std::unordered_set<juce::String, Hash> heldPaths;
};

ClaimRegister& claimRegister()
{
    static ClaimRegister instance;
    return instance;
}

// Anything at the path, a dangling link included. A path that cannot be looked at counts
// as free: writing there fails with the system's own error.
bool somethingIsAt (const juce::String& path)
{
    struct stat info;
    if (!juce::File::isAbsolutePath (path))
        return ::lstat (path.toRawUTF8(), &info) == 0;

    return NameStatus::of (juce::File (path), info, NameStatus::Links::lookedAt);
}
} // namespace

OutputNameClaims::~OutputNameClaims()
{
    release();
}

OutputNameClaims::OutputNameClaims (OutputNameClaims&& other) noexcept
    : paths (std::move (other.paths))
    , number (std::exchange (other.number, 0))
{
    other.paths.clear();
}

OutputNameClaims& OutputNameClaims::operator= (OutputNameClaims&& other) noexcept
{
    if (this != &other)
    {
        release();
        paths = std::move (other.paths);
        number = std::exchange (other.number, 0);
        other.paths.clear();
    }

    return *this;
}

OutputNameClaims OutputNameClaims::claim (const std::function<juce::StringArray (int)>& pathsFor, int firstNumber)
{
    OutputNameClaims result;
    auto& reg = claimRegister();
    const std::lock_guard<std::mutex> guard (reg.lock);

    for (int n = juce::jmax (1, firstNumber), tried = 0; tried < maxNumbersTried; ++n, ++tried)
    {
        const auto candidates = pathsFor (n);

        if (candidates.isEmpty())
            return result;

        const bool free = std::none_of (candidates.begin(), candidates.end(), [&reg] (const juce::String& path)
                                        { return reg.heldPaths.count (path) != 0 || somethingIsAt (path); });

        if (free)
        {
            for (const auto& path : candidates)
                reg.heldPaths.insert (path);

            result.paths = candidates;
            result.number = n;
            return result;
        }
    }

    return result;
}

void OutputNameClaims::release()
{
    if (paths.isEmpty())
    {
        number = 0;
        return;
    }

    auto& reg = claimRegister();

    {
        const std::lock_guard<std::mutex> guard (reg.lock);

        for (const auto& path : paths)
            reg.heldPaths.erase (path);
    }

    paths.clear();
    number = 0;
}
