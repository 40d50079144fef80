/*
 * Records the path and modification time of input files and carries a whole bill to and from XML.
 * Only of() asks the file system; fromXml() restores the stored times as they were, whether or not
 * the files still exist.
 */
#include "engine/io/FileInfo.h"

#include "engine/fs/NameStatus.h"
#include "engine/io/AnalyzeBill.h"

#include <cmath>

namespace
{
juce::int64 readTime (const juce::XmlElement& element, const char* key)
{
    const auto value = element.getDoubleAttribute (key, 0.0);

    // Times are written as doubles (the shortest text that reads back exactly).
    // Out-of-range or NaN texts would make the truncation undefined.
    if (!std::isfinite (value) || std::abs (value) >= 9.0e18)
        return 0;

    return static_cast<juce::int64> (value);
}
} // namespace

FileInfo FileInfo::of (const juce::File& fileToRecord)
{
    FileInfo info;
    info.file = fileToRecord;
    struct stat status;
    const bool isFile = NameStatus::of (fileToRecord, status, NameStatus::Links::followedByPathOnly) && !S_ISDIR (status.st_mode);
    // st_mtime counts whole seconds, so 1700000000 becomes 1700000000000; widening before the
    // multiplication keeps the product in 64 bits. A folder gets 0, like a missing file.
    info.modTime = isFile ? static_cast<juce::int64> (status.st_mtime) * 1000 : 0;
    return info;
}

void FileInfo::toXml (const AnalyzeBill& bill, juce::XmlElement& element)
{
    element.setAttribute ("creationDate", static_cast<double> (bill.creationDate));

    for (const auto& info : bill.files)
    {
        auto* child = element.createNewChildElement ("FileInfo");
        child->setAttribute ("file", info.file.getFullPathName());
        child->setAttribute ("modTime", static_cast<double> (info.modTime));
    }
}

std::optional<AnalyzeBill> FileInfo::fromXml (const juce::XmlElement& element)
{
    // A bill without files therefore does not survive a round trip: its creationDate is written
    // but not read back.
    if (element.getNumChildElements() == 0)
        return std::nullopt;

    AnalyzeBill bill;
    bill.creationDate = readTime (element, "creationDate");

    for (const auto* child : element.getChildIterator())
    {
        const auto path = child->getStringAttribute ("file");

        FileInfo info;
        // juce::File expects an absolute path; a relative one would depend on the working
        // directory.
        info.file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
        info.modTime = readTime (*child, "modTime");
        bill.files.add (info);
    }

    return bill;
}
