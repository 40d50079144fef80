#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Names held for files about to be written into a folder where nothing may be replaced
    (the watch folder's output): a worker claims a number whose paths are all free (nothing
    on disk, no other claim), writes its files under them and releases the claim once they
    are in place. Two workers never hold the same path, so two jobs ending at once never
    pick the same free name.

    An object holds one claim and releases it when destroyed; the register of claimed
    paths is process-wide. Thread: any; the register has its own lock. */
class OutputNameClaims
{
public:
    /** Holds nothing. */
    OutputNameClaims() = default;

    /** Releases what it holds. */
    ~OutputNameClaims();

    OutputNameClaims (OutputNameClaims&& other) noexcept;
    OutputNameClaims& operator= (OutputNameClaims&& other) noexcept;

    /** Claims the smallest number from firstNumber on (at least 1) for which no path of
        pathsFor (number) exists (as a file, folder or link) or is held by another claim.
        pathsFor must give other paths for other numbers. Reads the file system under the
        register's lock (one status per path and number tried).
        @returns the claim; it holds nothing (number 0) when pathsFor gives no path or no
                 free number was found among the next maxNumbersTried. */
    static OutputNameClaims claim (const std::function<juce::StringArray (int)>& pathsFor, int firstNumber = 1);

    /** How many numbers a claim tries before it gives up. */
    static constexpr int maxNumbersTried = 100000;

    /** The number claimed; 0 when nothing is held. */
    int getNumber() const noexcept { return number; }

    /** The paths held (those of pathsFor (getNumber())). */
    const juce::StringArray& getPaths() const noexcept { return paths; }

    /** Frees the paths; the object holds nothing afterwards. */
    void release();

private:
    juce::StringArray paths;
    int number = 0;

    JUCE_DECLARE_NON_COPYABLE (OutputNameClaims)
};
