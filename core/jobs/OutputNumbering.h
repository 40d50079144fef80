#pragma once

#include "core/jobs/OutputNaming.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class ProcessingJob;

/** Numbers the names of the jobs of one list so that no two of them write the same path:
    the audio outputs (every channel file of a split-mono group), the per-file reports
    beside the input, in the report folder and beside the output.

    The rule: jobs are taken in import order, and each takes, for its audio and for each of
    its reports, the smallest number whose paths no job before it holds (1 keeps the plain
    name, n adds " (n)", see OutputNaming::withNumber). A job holds every path it may write
    in the list's mode: where its folder or extension still depends on its verdict (a scan
    copy goes to non_compliant only when not compliant, normalise mode copies a compliant
    input with its own extension), it holds both, so that its number never depends on
    which job finished first. No job takes a path that is the input of another job of the
    list (a job's own input is left to the writing, which never writes over it): its
    number is passed by. The numbers are a function of the list, its import order and the
    context, so a list run again writes the same names. Watch-folder jobs are left out:
    they take free names in the watch output when they end (OutputNameClaims); their inputs
    count as inputs.

    A job added at the end of the list is numbered at once, and a job whose name it has as
    an input takes the next number free for that name first; a removal, a changed group or
    a changed context has every job numbered again at the next update(), except jobs that
    are being worked on, which keep their numbers (and their paths stay held).

    Thread: not locked itself; the JobList calls it under its lock. */
class OutputNumbering
{
public:
    /** What the paths depend on besides the job itself. */
    struct Context
    {
        OutputNaming::Settings naming;
        bool normalizeMode = false;   ///< the mode the list runs in
        bool reportsInFolder = false; ///< per-file reports go to reportFolder, not beside the audio
        juce::File reportFolder;

        bool operator== (const Context& other) const;
        bool operator!= (const Context& other) const { return !(*this == other); }
    };

    OutputNumbering() = default;

    /** Every job for which it is true keeps its numbers: a job being worked on. */
    using IsBusy = std::function<bool (const ProcessingJob&)>;

    /** Numbers a job that comes last in import order and hands it its numbers; its inputs
        from now on hold their paths against every other job. A job that is not busy and
        holds one of them as a name takes its next free number for that name now; a busy one
        at the first update() after it is done. */
    void add (ProcessingJob& job, const IsBusy& isBusy);

    /** Forgets the job and frees its paths. */
    void remove (const ProcessingJob& job);

    /** The job's files changed (a mono file joined it): numbers it again now, and every
        job at the next update(); its new inputs are taken as add() takes them. */
    void filesChanged (ProcessingJob& job, const IsBusy& isBusy);

    /** Takes the context. When it or the list changed since the last call, every job is
        numbered again in import order, but the jobs isBusy names keep their numbers (and
        paths) and are numbered again by a later call once they are no longer busy. Each
        job is handed its numbers (ProcessingJob::setOutputNumbers). */
    void update (const Context& newContext, const IsBusy& isBusy);

private:
    // The paths one number stands for: stem + number text + tail, for each pair.
    struct Names
    {
        juce::StringArray stems, tails;
        juce::String shape; // the plain paths: names of one shape share where their search starts
        int number = 1;

        juce::String pathAt (int index, int n) const { return stems[index] + OutputNaming::numberText (n) + tails[index]; }
    };

    struct Entry
    {
        ProcessingJob* job = nullptr;
        std::uint64_t order = 0;
        Names names[3];                // the audio output, the input's report, the output's report
        juce::StringArray inputs;      // the job's input paths, as counted in inputCounts
        std::uint64_t describedIn = 0; // the context generation the names were made for
    };

    struct StringHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t)s.hashCode64(); }
    };

    void describe (Entry& entry) const;
    void number (Entry& entry);
    int firstFree (const Names& names, const Entry& entry, int from);
    void hold (const Entry& entry);
    void release (const Entry& entry);
    void forget (const Entry& entry);
    std::vector<std::uint64_t> countInputs (Entry& entry);
    void renumberHolders (const std::vector<std::uint64_t>& holders, const IsBusy& isBusy);
    void uncountInputs (const Entry& entry);
    bool isInputOfAnother (const juce::String& path, const Entry& entry) const;
    static void handOver (const Entry& entry);
    Entry* find (const ProcessingJob& job);

    Context context;
    std::uint64_t contextGeneration = 0; // counts the changes of the context
    bool renumberDue = false;
    std::uint64_t nextOrder = 0;
    std::map<std::uint64_t, Entry> entries; // by import order
    std::unordered_map<const ProcessingJob*, std::uint64_t> orderOf;
    std::unordered_map<juce::String, std::uint64_t, StringHash> heldPaths; // and the import order of the job holding each

    // The input paths of the listed jobs (a path two jobs share counts twice), and those
    // that passed a job by since the last renumbering: only their removal frees a number.
    std::unordered_map<juce::String, int, StringHash> inputCounts;
    std::unordered_set<juce::String, StringHash> inputsInTheWay;
    std::vector<std::uint64_t> keptWhileBusy; // ascending: jobs the last renumbering left as they were

    // Where the search for a free number starts for names of the same shape (the plain
    // paths): the number after the last one given, so that many jobs of one name are
    // numbered without trying every lower number again.
    std::unordered_map<juce::String, int, StringHash> nextNumbers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutputNumbering)
};
