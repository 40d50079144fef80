#include "app/reporter/CrashReportFiler.h"

#include "app/reporter/CrashRecord.h"

namespace
{
/** True for an executable loaded at fixed addresses (ELF type ET_EXEC): its recorded
    addresses are already what addr2line expects. */
bool isFixedAddressExecutable (const juce::String& path)
{
    if (!juce::File::isAbsolutePath (path))
        return false;

    juce::FileInputStream in{juce::File (path)};
    unsigned char header[18] = {};

    if (!in.openedOk() || in.read (header, sizeof (header)) != (int)sizeof (header))
        return false;

    const bool isElf = header[0] == 0x7f && header[1] == 'E' && header[2] == 'L' && header[3] == 'F';
    const int type = header[5] == 2 ? (header[16] << 8 | header[17]) : (header[17] << 8 | header[16]);
    return isElf && type == 2;
}

juce::String hex (uint64_t value)
{
    return "0x" + juce::String::toHexString ((juce::int64)value);
}

juce::String describeAddress (const CrashRecord& record, uint64_t address)
{
    const auto where = record.locate (address);

    if (where.module.isEmpty())
        return hex (address) + " (in no module)";

    return where.module + "+" + hex (isFixedAddressExecutable (where.module) ? address : where.offset);
}

juce::String describeRecord (const juce::File& file, const CrashRecord& record)
{
    juce::String text;
    text << "Record: " << file.getFileName() << (record.complete ? "" : " (incomplete)") << "\n";
    text << "Signal: " << record.signal << " " << record.signalName << " (code " << record.code << ")\n";

    if (record.address)
        text << "Fault address: " << hex (*record.address) << "\n";

    if (record.sender)
        text << "Sent by process: " << *record.sender << "\n";

    text << "Thread: " << record.thread << "\n";
    text << "Process: " << record.process << "\n\n";
    text << "Call stack, innermost frame first. Each line is <module>+<offset>; the offset\n"
            "is what \"addr2line -f -C -e <module> <offset>\" takes. Below the first frame\n"
            "each address is a return address, one instruction after the call.\n";

    for (size_t i = 0; i < record.stack.size(); ++i)
        text << "#" << juce::String ((int)i).paddedLeft ('0', 2) << " " << describeAddress (record, record.stack[i]) << "\n";

    return text + "\n";
}

juce::Result writeText (const juce::File& file, const juce::String& text)
{
    if (!file.replaceWithText (text, false, false, "\n"))
        return juce::Result::fail ("Could not write " + file.getFullPathName());

    return juce::Result::ok();
}
} // namespace

juce::String folderTimeStamp (const juce::String& isoTime)
{
    // yyyy-mm-ddThh:mm:ss
    const juce::String pattern ("dddd-dd-ddTdd:dd:dd");

    if (isoTime.length() < pattern.length())
        return {};

    for (int i = 0; i < pattern.length(); ++i)
    {
        const auto c = isoTime[i];
        const bool fits = pattern[i] == 'd' ? juce::CharacterFunctions::isDigit (c) : c == pattern[i];

        if (!fits)
            return {};
    }

    return isoTime.substring (0, 10) + "_" + isoTime.substring (11, 19).replaceCharacter (':', '-');
}

juce::Result fileCrashReport (const ReporterArguments& arguments, juce::File& reportFolder)
{
    const auto pending = arguments.crashFolder.getChildFile ("Pending");
    auto records = pending.findChildFiles (juce::File::findFiles, false, "*.crash");
    records.sort();

    std::vector<CrashRecord> parsed (records.size());

    for (int i = 0; i < records.size(); ++i)
        parseCrashRecord (records[i].loadFileAsString(), parsed[(size_t)i]);

    auto stamp = folderTimeStamp (arguments.annotation ("crashTime"));

    if (stamp.isEmpty())
        stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d_%H-%M-%S");

    const auto process = !parsed.empty() && parsed.front().process > 0 ? juce::String (parsed.front().process) : juce::String ("unknown");
    reportFolder = arguments.crashFolder.getChildFile (stamp + "_" + process);

    if (const auto made = reportFolder.createDirectory(); made.failed())
        return juce::Result::fail ("Could not make " + reportFolder.getFullPathName() + ": " + made.getErrorMessage());

    juce::String annotations;

    for (const auto& [key, value] : arguments.annotations)
        annotations << key << ": " << value << "\n";

    juce::String report ("Sonorell crash report\n\n");

    if (records.isEmpty())
        report << "No crash record was found in " << pending.getFullPathName() << ".\n";

    for (int i = 0; i < records.size(); ++i)
    {
        const auto target = reportFolder.getChildFile (records[i].getFileName());

        if (!records[i].moveFileTo (target))
            return juce::Result::fail ("Could not move " + records[i].getFullPathName() + " into " + reportFolder.getFullPathName());

        report << describeRecord (target, parsed[(size_t)i]);
    }

    if (const auto written = writeText (reportFolder.getChildFile ("annotations.txt"), annotations); written.failed())
        return written;

    return writeText (reportFolder.getChildFile ("report.txt"), report);
}
