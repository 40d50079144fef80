#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>

/** Names of the files a normalise run writes before its outputs are in place: the pass
    files in the system's temporary folder and the hidden copies beside an output. Each
    name says which process made it, so that a later start can tell the files of a run
    that died from those of a program still running:

        pass file:     sonorell-<pid>-<start>-<pidns>-<boot>-<n>@<host>.sonoTemp
        staging copy:  .<output name>.sonorell-<pid>-<start>-<pidns>-<boot>-<n>@<host>.sonoTemp

    <start> is the process's start time in clock ticks after boot (field 22 of
    /proc/<pid>/stat), which tells a reused process id apart; <pidns> the inode of its
    process-id namespace, so that a sandboxed program's ids are never looked up in another
    namespace; <boot> the boot id (/proc/sys/kernel/random/boot_id, 32 hex digits without
    dashes), which tells this boot of this machine from another machine of the same name or
    an earlier boot; <n> counts the names this process made; <host> is the host name with
    every byte other than A-Z, a-z, 0-9, ".", "_" and "-" written as "%XX". Names of earlier
    versions lack <boot>; they are still read. See README.md.

    Thread: any. */
class StagingFileName
{
public:
    /** The process a name says made its file. */
    struct Maker
    {
        juce::uint64 processId = 0;
        juce::uint64 startTime = 0;    ///< clock ticks after boot; 0: unknown
        juce::uint64 pidNamespace = 0; ///< 0 when the system does not tell it
        std::string host;              ///< the escaped host name; empty: unknown
        std::string bootId;            ///< 32 lower-case hex digits; empty: not said (an earlier name)

        /** Whether a name of this maker can ever be judged: a host and a start time known. */
        bool isKnown() const noexcept { return processId != 0 && startTime != 0 && !host.empty(); }

        bool operator== (const Maker& other) const noexcept
        {
            return processId == other.processId && startTime == other.startTime && pidNamespace == other.pidNamespace && host == other.host && bootId == other.bootId;
        }
    };

    /** This process, read once. Without /proc or a host name it is not known (isKnown()),
        and the files it names are never judged dead by anyone. */
    static const Maker& thisProcess();

    /** A new pass-file name of this process (a name only: nothing is created). */
    static juce::String makePassFileName();

    /** A new hidden name of this process for the copy of targetName being written beside
        it. The part taken from targetName is shortened (by whole characters) so that the
        name fits the 255 bytes a file name may have. */
    static juce::String makeStagingCopyName (const juce::String& targetName);

    /** The names above for any maker and number (tests name other processes' files so). */
    static juce::String passFileName (const Maker& maker, juce::uint64 number);
    static juce::String stagingCopyName (const juce::String& targetName, const Maker& maker, juce::uint64 number);

    /** The maker a directory entry's name (its bytes as stored) records, or nothing when
        the name is not exactly one of the two forms, with or without <boot> (earlier names
        of other forms give nothing: "temp_<hex>.sonoTemp", ".<name>.<hex>-<n>.sonoTemp"). */
    static std::optional<Maker> parse (std::string_view name);

    enum class Liveness
    {
        running, ///< the maker is this process or a process of this host that still runs
        ended,   ///< the maker ran on this host and no longer does
        unknown  ///< another host or namespace, or the system cannot tell: never ended
    };

    /** Whether the maker still runs. A maker of this boot (its boot id is this machine's) is
        ended only when it is of this namespace and /proc/<pid>/stat is missing or names a
        start time other than the maker's. A maker of this host name but of another boot id,
        or of a name that does not say its boot, is another machine of the same name or an
        earlier boot of this one: ended only when lastChanged (its file's modification time,
        seconds since 1970) is before this machine started, since a live writer elsewhere
        keeps changing its file; without lastChanged, unknown. Reads /proc. */
    static Liveness check (const Maker& maker, std::optional<juce::int64> lastChanged = std::nullopt);

    /** When this machine started, in seconds since 1970 ("btime" of /proc/stat), read once;
        nothing when the system does not tell it. */
    static std::optional<juce::int64> bootTime();

    /** The start time of a process of this namespace (clock ticks after boot), or nothing
        when it does not run or /proc cannot tell. Reads /proc. */
    static std::optional<juce::uint64> readStartTime (juce::uint64 processId);

    /** The host name written so that it holds only name-safe bytes and no "@". */
    static std::string escapeHost (std::string_view host);

    /** Bytes a file name may have (NAME_MAX). */
    static constexpr int maxNameBytes = 255;
};
