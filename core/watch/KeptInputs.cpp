#include "core/watch/KeptInputs.h"

#include "engine/naming/FileTransfer.h"
#include "engine/naming/StagingFileName.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace
{
std::mutex& recordLock()
{
    static std::mutex lock;
    return lock;
}

juce::String hexOf (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();
    return juce::String::toHexString (bytes, (int)std::strlen (bytes), 0);
}

juce::String textOfHex (const juce::String& hex)
{
    juce::MemoryBlock bytes;
    bytes.loadFromHexString (hex);
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int)bytes.getSize());
}

std::vector<KeptInputs::Entry> readLocked (const juce::File& record)
{
    std::vector<KeptInputs::Entry> entries;
    juce::StringArray lines;
    record.readLines (lines);

    for (const auto& line : lines)
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", "");

        if (fields.size() != 6 || !fields[5].containsOnly ("0123456789abcdef") || fields[5].length() % 2 != 0)
            continue;

        KeptInputs::Entry entry;
        entry.version.device = (juce::uint64)fields[0].getLargeIntValue();
        entry.version.inode = (juce::uint64)fields[1].getLargeIntValue();
        entry.version.sizeBytes = fields[2].getLargeIntValue();
        entry.version.modifiedNs = fields[3].getLargeIntValue();
        entry.version.changedNs = fields[4].getLargeIntValue();
        entry.path = textOfHex (fields[5]);

        if (juce::File::isAbsolutePath (entry.path))
            entries.push_back (std::move (entry));
    }

    return entries;
}

juce::Result writeLocked (const juce::File& record, const std::vector<KeptInputs::Entry>& entries)
{
    if (entries.empty())
        return record.existsAsFile() && !record.deleteFile() ? juce::Result::fail ("the record " + record.getFullPathName() + " could not be removed")
                                                             : juce::Result::ok();

    juce::String text;

    for (const auto& entry : entries)
    {
        const auto& v = entry.version;
        text << juce::String ((juce::int64)v.device) << ' ' << juce::String ((juce::int64)v.inode) << ' ' << v.sizeBytes << ' '
             << v.modifiedNs << ' ' << v.changedNs << ' ' << hexOf (entry.path) << '\n';
    }

    const auto staging = record.getSiblingFile (StagingFileName::makeStagingCopyName (record.getFileName()));
    const auto failed = [&record, &staging] (const juce::String& what)
    {
        staging.deleteFile();
        return juce::Result::fail ("the record " + record.getFullPathName() + " could not be written: " + what);
    };

    if (!staging.replaceWithText (text, false, false, "\n"))
        return failed (FileTransfer::describeError (errno));

    if (const auto synced = FileTransfer::syncFile (staging); synced.failed())
        return failed (synced.getErrorMessage());

    if (!staging.moveFileTo (record))
        return failed (FileTransfer::describeError (errno));

    return juce::Result::ok();
}
} // namespace

juce::File KeptInputs::recordIn (const juce::File& outputFolder)
{
    return outputFolder.getChildFile (recordName);
}

juce::Result KeptInputs::remember (const juce::File& outputFolder, const juce::File& input, const FileVersion& version)
{
    if (outputFolder == juce::File() || !outputFolder.isDirectory())
        return juce::Result::fail ("there is no watch output folder to keep the record in");

    const std::lock_guard<std::mutex> held (recordLock());
    const auto record = recordIn (outputFolder);
    auto entries = readLocked (record);
    const auto path = input.getFullPathName();

    entries.erase (std::remove_if (entries.begin(), entries.end(), [&path] (const Entry& e)
                                   { return e.path == path; }),
                   entries.end());
    entries.push_back ({path, version});
    return writeLocked (record, entries);
}

std::vector<KeptInputs::Entry> KeptInputs::read (const juce::File& outputFolder)
{
    if (outputFolder == juce::File())
        return {};

    const std::lock_guard<std::mutex> held (recordLock());
    return readLocked (recordIn (outputFolder));
}

juce::Result KeptInputs::keepOnly (const juce::File& outputFolder, const std::function<bool (const Entry&)>& keep)
{
    if (outputFolder == juce::File())
        return juce::Result::ok();

    const std::lock_guard<std::mutex> held (recordLock());
    const auto record = recordIn (outputFolder);
    auto entries = readLocked (record);
    const auto before = entries.size();

    entries.erase (std::remove_if (entries.begin(), entries.end(), [&keep] (const Entry& e)
                                   { return !keep (e); }),
                   entries.end());

    return entries.size() == before ? juce::Result::ok() : writeLocked (record, entries);
}
