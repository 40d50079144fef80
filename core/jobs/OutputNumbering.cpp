#include "core/jobs/OutputNumbering.h"

#include "core/jobs/ProcessingJob.h"
#include "engine/naming/FileGroupingRule.h"

#include <algorithm>

namespace
{
/** A report's base path as the report manager makes it: the name in the folder, or a
    default File for names that would leave the folder. */
juce::File reportInFolder (const juce::File& folder, const juce::String& name)
{
    if (folder == juce::File() || name.isEmpty() || name == "." || name == ".." || name.containsChar ('/'))
        return {};

    return folder.getChildFile (name);
}
} // namespace

bool OutputNumbering::Context::operator== (const Context& other) const
{
    return naming.outputDir == other.naming.outputDir && naming.normalizedFileNameAddition == other.naming.normalizedFileNameAddition && naming.outputPathGenerationType == other.naming.outputPathGenerationType && naming.watchfolderOutputDir == other.naming.watchfolderOutputDir && normalizeMode == other.normalizeMode && reportsInFolder == other.reportsInFolder && reportFolder == other.reportFolder;
}

//==============================================================================
void OutputNumbering::add (ProcessingJob& job, const IsBusy& isBusy)
{
    if (orderOf.count (&job) != 0)
        return;

    const auto order = nextOrder++;
    auto& entry = entries[order];
    entry.job = &job;
    entry.order = order;
    orderOf[&job] = order;

    // Jobs before it whose names are its inputs move first, so that it numbers its own
    // names after them, as it would in a renumbering.
    renumberHolders (countInputs (entry), isBusy);
    describe (entry);
    number (entry);
    handOver (entry);
}

void OutputNumbering::remove (const ProcessingJob& job)
{
    const auto found = orderOf.find (&job);

    if (found == orderOf.end())
        return;

    const auto entry = entries.find (found->second);
    uncountInputs (entry->second);
    forget (entry->second);
    entries.erase (entry);
    orderOf.erase (found);
}

void OutputNumbering::filesChanged (ProcessingJob& job, const IsBusy& isBusy)
{
    auto* entry = find (job);

    if (entry == nullptr)
        return;

    forget (*entry);
    uncountInputs (*entry);
    renumberHolders (countInputs (*entry), isBusy);
    describe (*entry);
    number (*entry);
    handOver (*entry);
}

void OutputNumbering::update (const Context& newContext, const IsBusy& isBusy)
{
    const auto busy = [&isBusy] (const Entry& entry)
    { return isBusy != nullptr && isBusy (*entry.job); };

    if (newContext == context && !renumberDue)
    {
        // Jobs that kept their numbers through the last renumbering while they ran take
        // numbers of the current context once they are done.
        for (auto it = keptWhileBusy.begin(); it != keptWhileBusy.end();)
        {
            const auto entry = entries.find (*it);

            if (entry != entries.end() && busy (entry->second))
            {
                ++it;
                continue;
            }

            if (entry != entries.end())
            {
                release (entry->second);
                describe (entry->second);
                number (entry->second);
                handOver (entry->second);
            }

            it = keptWhileBusy.erase (it);
        }

        return;
    }

    // A job's paths change only with the context or its own files (described then).
    if (newContext != context)
        ++contextGeneration;

    context = newContext;
    renumberDue = false;
    heldPaths.clear();
    heldPaths.reserve (entries.size() * 4);
    inputsInTheWay.clear();
    nextNumbers.clear();
    keptWhileBusy.clear();

    // Read once: a worker may end a job meanwhile, and a job must be counted one way only.
    for (auto& [order, entry] : entries)
    {
        if (busy (entry))
        {
            keptWhileBusy.push_back (order);
            hold (entry);
        }
    }

    auto kept = keptWhileBusy.begin();

    for (auto& [order, entry] : entries)
    {
        if (kept != keptWhileBusy.end() && *kept == order)
        {
            ++kept;
            continue;
        }

        if (entry.describedIn != contextGeneration)
            describe (entry);

        number (entry);
        handOver (entry);
    }
}

//==============================================================================
void OutputNumbering::describe (Entry& entry) const
{
    entry.describedIn = contextGeneration;

    for (auto& names : entry.names)
        names = {};

    const auto& job = *entry.job;

    if (job.isWatchFolderJob())
        return;

    const auto locations = job.getLocations();
    const auto display = locations.getInputFileName (false);

    if (!juce::File::isAbsolutePath (display))
        return;

    OutputNaming::Job naming;
    naming.displayInputPath = display;
    naming.normalizeMode = context.normalizeMode;

    juce::StringArray channelSuffixes;

    for (int i = 0; i < locations.getNumDiscriminators(); ++i)
        channelSuffixes.add (locations.getDiscriminator (i));

    if (channelSuffixes.isEmpty())
        channelSuffixes.add ({});

    // The audio: every channel file of every place the job may write, and in normalise
    // mode the output's report beside it, which takes the audio's name.
    auto& audio = entry.names[0];

    for (const auto& path : OutputNaming::makePossibleOutputFiles (naming, context.naming))
    {
        const auto parts = PathParts::of (path);
        const auto stem = parts.folder + parts.baseName;

        for (const auto& suffix : channelSuffixes)
        {
            audio.stems.add (stem);
            audio.tails.add (suffix + parts.extension);
        }

        if (context.normalizeMode && !context.reportsInFolder)
        {
            audio.stems.add (stem);
            audio.tails.add (".txt");
        }
    }

    const auto addReport = [] (Names& names, const juce::File& base)
    {
        if (base == juce::File())
            return;

        const auto parts = PathParts::of (base.withFileExtension ("txt").getFullPathName());
        names.stems.add (parts.folder + parts.baseName);
        names.tails.add (parts.extension);
    };

    const auto storedName = locations.getInputFileName (true).fromLastOccurrenceOf ("/", false, false);

    // Reports where the report manager puts them, see ReportManager::getFileReportBasePath.

    if (context.reportsInFolder)
    {
        addReport (entry.names[1], reportInFolder (context.reportFolder, storedName));
        addReport (entry.names[2], reportInFolder (context.reportFolder.getChildFile ("Compliant"), storedName));
    }
    else
    {
        addReport (entry.names[1], juce::File (display));
    }

    for (auto& names : entry.names)
        for (int i = 0; i < names.stems.size(); ++i)
            names.shape << names.stems[i] << names.tails[i] << "\n";
}

void OutputNumbering::number (Entry& entry)
{
    for (auto& names : entry.names)
    {
        names.number = 1;

        if (names.stems.isEmpty())
            continue;

        auto& next = nextNumbers[names.shape];
        names.number = firstFree (names, entry, juce::jmax (1, next));
        next = names.number + 1;

        for (int i = 0; i < names.stems.size(); ++i)
            heldPaths.emplace (names.pathAt (i, names.number), entry.order);
    }
}

int OutputNumbering::firstFree (const Names& names, const Entry& entry, int from)
{
    const auto isFree = [this, &names, &entry] (int n)
    {
        for (int i = 0; i < names.stems.size(); ++i)
        {
            const auto path = names.pathAt (i, n);

            if (heldPaths.count (path) != 0)
                return false;

            if (isInputOfAnother (path, entry))
            {
                inputsInTheWay.insert (path);
                return false;
            }
        }

        return true;
    };

    // Every held path and input blocks at most one number per path of the names, so the
    // search ends.
    int n = from;

    while (!isFree (n))
        ++n;

    return n;
}

void OutputNumbering::hold (const Entry& entry)
{
    for (const auto& names : entry.names)
        for (int i = 0; i < names.stems.size(); ++i)
            heldPaths.emplace (names.pathAt (i, names.number), entry.order);
}

void OutputNumbering::release (const Entry& entry)
{
    for (const auto& names : entry.names)
    {
        for (int i = 0; i < names.stems.size(); ++i)
        {
            const auto held = heldPaths.find (names.pathAt (i, names.number));

            if (held != heldPaths.end() && held->second == entry.order)
                heldPaths.erase (held);
        }
    }
}

void OutputNumbering::forget (const Entry& entry)
{
    release (entry);

    // Jobs after it may now take lower numbers: numbered again at the next update. Until
    // then a job of its shape searches from 1, so that a job left alone keeps its plain
    // name. A job without names (a watch-folder job) changes nothing.
    for (const auto& names : entry.names)
    {
        if (!names.stems.isEmpty())
        {
            renumberDue = true;
            nextNumbers.erase (names.shape);
        }
    }
}

std::vector<std::uint64_t> OutputNumbering::countInputs (Entry& entry)
{
    std::vector<std::uint64_t> holders;
    entry.inputs = entry.job->getInputFiles();

    for (const auto& path : entry.inputs)
    {
        ++inputCounts[path];

        if (const auto held = heldPaths.find (path); held != heldPaths.end() && held->second != entry.order)
            holders.push_back (held->second);
    }

    std::sort (holders.begin(), holders.end());
    holders.erase (std::unique (holders.begin(), holders.end()), holders.end());
    return holders;
}

void OutputNumbering::renumberHolders (const std::vector<std::uint64_t>& holders, const IsBusy& isBusy)
{
    // Only the names that became inputs move, each to the next number free: a list imported
    // with the outputs of an earlier run beside its inputs is not numbered again once per
    // such input. The next renumbering puts them in import order again.
    for (const auto order : holders)
    {
        const auto holder = entries.find (order);

        if (holder == entries.end())
            continue;

        // A job at work writes under the names it has (the writing refuses the input's):
        // it moves once it is done.
        if (isBusy != nullptr && isBusy (*holder->second.job))
        {
            renumberDue = true;
            continue;
        }

        auto& entry = holder->second;
        bool moved = false;

        for (auto& names : entry.names)
        {
            bool taken = false;

            for (int i = 0; i < names.stems.size(); ++i)
                taken = taken || isInputOfAnother (names.pathAt (i, names.number), entry);

            if (!taken)
                continue;

            for (int i = 0; i < names.stems.size(); ++i)
                if (const auto held = heldPaths.find (names.pathAt (i, names.number)); held != heldPaths.end() && held->second == entry.order)
                    heldPaths.erase (held);

            // The number it leaves may suit a job of its shape whose input that is.
            if (auto next = nextNumbers.find (names.shape); next != nextNumbers.end())
                next->second = juce::jmin (next->second, names.number);

            names.number = firstFree (names, entry, names.number + 1);

            for (int i = 0; i < names.stems.size(); ++i)
                heldPaths.emplace (names.pathAt (i, names.number), entry.order);

            moved = true;
        }

        if (moved)
            handOver (entry);
    }
}

void OutputNumbering::uncountInputs (const Entry& entry)
{
    for (const auto& path : entry.inputs)
    {
        const auto counted = inputCounts.find (path);

        if (counted != inputCounts.end() && --counted->second <= 0)
            inputCounts.erase (counted);

        // A job it passed by may now take a lower number.
        if (inputsInTheWay.count (path) != 0)
            renumberDue = true;
    }
}

bool OutputNumbering::isInputOfAnother (const juce::String& path, const Entry& entry) const
{
    const auto counted = inputCounts.find (path);

    if (counted == inputCounts.end())
        return false;

    return counted->second > (entry.inputs.contains (path) ? 1 : 0);
}

void OutputNumbering::handOver (const Entry& entry)
{
    // A watch-folder job's number is its claim's in the watch output (OutputNameClaims).
    if (entry.job->isWatchFolderJob())
        return;

    entry.job->setOutputNumbers ({entry.names[0].number, entry.names[1].number, entry.names[2].number});
}

OutputNumbering::Entry* OutputNumbering::find (const ProcessingJob& job)
{
    const auto found = orderOf.find (&job);
    return found != orderOf.end() ? &entries.at (found->second) : nullptr;
}
