#include "core/jobs/OutputNumbering.h"

#include "core/jobs/ProcessingJob.h"
#include "engine/naming/FileGroupingRule.h"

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
void OutputNumbering::add (ProcessingJob& job)
{
    if (orderOf.count (&job) != 0)
        return;

    const auto order = nextOrder++;
    auto& entry = entries[order];
    entry.job = &job;
    orderOf[&job] = order;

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
    forget (entry->second);
    entries.erase (entry);
    orderOf.erase (found);
}

void OutputNumbering::filesChanged (ProcessingJob& job)
{
    auto* entry = find (job);

    if (entry == nullptr)
        return;

    forget (*entry);
    describe (*entry);
    number (*entry);
    handOver (*entry);
}

void OutputNumbering::update (const Context& newContext, const std::function<bool (const ProcessingJob&)>& isBusy)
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

        const auto isFree = [this, &names] (int n)
        {
            for (int i = 0; i < names.stems.size(); ++i)
                if (heldPaths.count (names.pathAt (i, n)) != 0)
                    return false;

            return true;
        };

        // Every held path blocks at most one number per path of the names, so the search ends.
        auto& next = nextNumbers[names.shape];
        int n = juce::jmax (1, next);

        while (!isFree (n))
            ++n;

        names.number = n;
        next = n + 1;

        for (int i = 0; i < names.stems.size(); ++i)
            heldPaths.insert (names.pathAt (i, n));
    }
}

void OutputNumbering::hold (const Entry& entry)
{
    for (const auto& names : entry.names)
        for (int i = 0; i < names.stems.size(); ++i)
            heldPaths.insert (names.pathAt (i, names.number));
}

void OutputNumbering::release (const Entry& entry)
{
    for (const auto& names : entry.names)
        for (int i = 0; i < names.stems.size(); ++i)
            heldPaths.erase (names.pathAt (i, names.number));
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
