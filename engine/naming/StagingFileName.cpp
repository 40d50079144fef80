#include "engine/naming/StagingFileName.h"

#include "engine/fs/ProcFiles.h"
#include "engine/naming/AudioFileLocationSet.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <limits>

#include <unistd.h>

namespace
{
constexpr std::string_view makerPrefix{"sonorell-"};
constexpr int maxMakerFields = 5; // pid, start, pidns, boot, n; earlier names lack boot
constexpr size_t bootIdDigits = 32;

std::string_view fileEnding()
{
    static const std::string ending = std::string (".") + AudioFileLocationSet::temporaryFileEnding;
    return ending;
}

enum class ProcessState
{
    running,
    gone,
    unknown
};

struct ProcessStart
{
    ProcessState state = ProcessState::unknown;
    juce::uint64 startTime = 0;
};

// A decimal number as this file writes them: digits only, no leading zero, no overflow.
std::optional<juce::uint64> parseNumber (std::string_view text)
{
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;

    juce::uint64 value = 0;
    const auto* end = text.data() + text.size();
    const auto [next, error] = std::from_chars (text.data(), end, value);

    if (error != std::errc() || next != end)
        return std::nullopt;

    return value;
}

// Field 22 of a /proc/<pid>/stat line. The command (field 2) is in parentheses and may
// hold spaces and ")" itself, so the fields are counted from the last ")".
std::optional<juce::uint64> startTimeOfStatLine (std::string_view line)
{
    const auto close = line.rfind (')');

    if (close == std::string_view::npos)
        return std::nullopt;

    auto rest = line.substr (close + 1);

    for (int field = 3; field <= 22; ++field)
    {
        const auto begin = rest.find_first_not_of (' ');

        if (begin == std::string_view::npos)
            return std::nullopt;

        rest = rest.substr (begin);
        const auto length = std::min (rest.find_first_of (" \n"), rest.size());

        if (field == 22)
            return parseNumber (rest.substr (0, length));

        rest = rest.substr (length);
    }

    return std::nullopt;
}

ProcessStart readProcessStart (const char* statPath)
{
    const auto statLine = ProcFiles::read (statPath, 4096);

    if (statLine.found != ProcFiles::Read::Found::text)
        return {statLine.found == ProcFiles::Read::Found::gone ? ProcessState::gone : ProcessState::unknown, 0};

    if (const auto start = startTimeOfStatLine (statLine.text))
        return {ProcessState::running, *start};

    return {};
}

ProcessStart readProcessStart (juce::uint64 processId)
{
    const auto path = "/proc/" + std::to_string (processId) + "/stat";
    return readProcessStart (path.c_str());
}

// "pid:[4026531836]" -> 4026531836; 0 when the link cannot be read.
juce::uint64 readPidNamespace()
{
    const auto link = ProcFiles::readLink ("/proc/self/ns/pid");
    const std::string_view text (link);
    const auto open = text.find ('[');
    const auto close = text.rfind (']');

    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return 0;

    return parseNumber (text.substr (open + 1, close - open - 1)).value_or (0);
}

bool isBootId (std::string_view text)
{
    return text.size() == bootIdDigits && std::all_of (text.begin(), text.end(), [] (char c)
                                                       { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "3f1e2d4c-...-...\n" -> its 32 hex digits; empty when it cannot be read.
std::string readBootId()
{
    const auto bootId = ProcFiles::read ("/proc/sys/kernel/random/boot_id", 63);
    std::string digits;

    for (const auto c : bootId.text)
        if (c != '-' && c != '\n')
            digits += c;

    return isBootId (digits) ? digits : std::string();
}

// The "btime" line of /proc/stat: when the machine started, in seconds since 1970.
std::optional<juce::int64> readBootTime()
{
    const auto systemStat = ProcFiles::read ("/proc/stat", std::numeric_limits<size_t>::max());

    if (systemStat.found != ProcFiles::Read::Found::text)
        return std::nullopt;

    const auto& text = systemStat.text;
    const auto line = text.find ("\nbtime ");

    if (line == std::string::npos)
        return std::nullopt;

    const auto start = line + 7;
    const auto end = text.find ('\n', start);
    const auto value = parseNumber (std::string_view (text).substr (start, end == std::string::npos ? std::string::npos : end - start));

    if (!value.has_value() || *value == 0 || *value > (juce::uint64)std::numeric_limits<juce::int64>::max())
        return std::nullopt;

    return (juce::int64)*value;
}

StagingFileName::Maker readThisProcess()
{
    StagingFileName::Maker maker;
    maker.processId = (juce::uint64)::getpid();
    maker.pidNamespace = readPidNamespace();

    // Our start time read both ways: /proc/self and /proc/<our pid> agree only when /proc
    // is mounted for this process's own namespace, where other ids may be looked up.
    const auto self = readProcessStart ("/proc/self/stat");
    const auto byId = readProcessStart (maker.processId);

    if (self.state == ProcessState::running && byId.state == ProcessState::running && self.startTime == byId.startTime)
        maker.startTime = self.startTime;

    char host[HOST_NAME_MAX + 1] = {};

    if (::gethostname (host, sizeof (host) - 1) == 0)
        maker.host = StagingFileName::escapeHost (host);

    maker.bootId = readBootId();
    return maker;
}

juce::uint64 nextNumber()
{
    static std::atomic<juce::uint64> counter{0};
    return ++counter;
}

juce::String makerTag (const StagingFileName::Maker& maker, juce::uint64 number)
{
    // Without a boot id (a system that does not tell it) the earlier form, judged as one.
    const auto boot = maker.bootId.empty() ? juce::String() : juce::String (maker.bootId.c_str()) + "-";
    return juce::String (makerPrefix.data(), makerPrefix.size()) + juce::String (maker.processId) + "-" + juce::String (maker.startTime) + "-" + juce::String (maker.pidNamespace) + "-" + boot + juce::String (number) + "@" + juce::String (maker.host.c_str()) + juce::String (fileEnding().data(), fileEnding().size());
}

bool isPlainHostByte (unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

bool isUpperHexDigit (char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// As escapeHost writes it: plain bytes, and "%" only before two upper-case hex digits.
bool isEscapedHost (std::string_view host)
{
    if (host.empty())
        return false;

    for (size_t i = 0; i < host.size(); ++i)
    {
        if (host[i] == '%')
        {
            if (i + 2 >= host.size() || !isUpperHexDigit (host[i + 1]) || !isUpperHexDigit (host[i + 2]))
                return false;

            i += 2;
        }
        else if (!isPlainHostByte ((unsigned char)host[i]))
        {
            return false;
        }
    }

    return true;
}
} // namespace

const StagingFileName::Maker& StagingFileName::thisProcess()
{
    static const Maker maker = readThisProcess();
    return maker;
}

juce::String StagingFileName::makePassFileName()
{
    return passFileName (thisProcess(), nextNumber());
}

juce::String StagingFileName::makeStagingCopyName (const juce::String& targetName)
{
    return stagingCopyName (targetName, thisProcess(), nextNumber());
}

juce::String StagingFileName::passFileName (const Maker& maker, juce::uint64 number)
{
    return makerTag (maker, number);
}

juce::String StagingFileName::stagingCopyName (const juce::String& targetName, const Maker& maker, juce::uint64 number)
{
    const auto tag = makerTag (maker, number);
    const auto budget = maxNameBytes - 2 - (int)tag.getNumBytesAsUTF8(); // the two dots
    auto stem = targetName;

    while (stem.isNotEmpty() && (int)stem.getNumBytesAsUTF8() > budget)
        stem = stem.dropLastCharacters (1);

    return "." + stem + "." + tag;
}

std::optional<StagingFileName::Maker> StagingFileName::parse (std::string_view name)
{
    const auto ending = fileEnding();

    if (name.size() <= ending.size() || name.substr (name.size() - ending.size()) != ending)
        return std::nullopt;

    const auto rest = name.substr (0, name.size() - ending.size());
    const auto at = rest.rfind ('@');

    if (at == std::string_view::npos || !isEscapedHost (rest.substr (at + 1)))
        return std::nullopt;

    const auto beforeHost = rest.substr (0, at);
    const auto prefix = beforeHost.rfind (makerPrefix);

    if (prefix == std::string_view::npos)
        return std::nullopt;

    // Nothing before the prefix (a pass file), or ".<name>." (a staging copy).
    const auto stem = beforeHost.substr (0, prefix);

    if (!stem.empty() && (stem.size() < 2 || stem.front() != '.' || stem.back() != '.'))
        return std::nullopt;

    std::string_view texts[maxMakerFields];
    int numFields = 0;
    auto numbers = beforeHost.substr (prefix + makerPrefix.size());

    for (;;)
    {
        if (numFields == maxMakerFields)
            return std::nullopt;

        const auto dash = numbers.find ('-');
        texts[numFields++] = numbers.substr (0, dash);

        if (dash == std::string_view::npos)
            break;

        numbers = numbers.substr (dash + 1);
    }

    // Four numbers (an earlier name), or four and the boot id before the last.
    const bool saysBoot = numFields == maxMakerFields;

    if (numFields < maxMakerFields - 1 || (saysBoot && !isBootId (texts[3])))
        return std::nullopt;

    juce::uint64 fields[maxMakerFields - 1] = {};

    for (int i = 0, field = 0; i < numFields; ++i)
    {
        if (saysBoot && i == 3)
            continue;

        const auto value = parseNumber (texts[i]);

        if (!value)
            return std::nullopt;

        fields[field++] = *value;
    }

    Maker maker;
    maker.processId = fields[0];
    maker.startTime = fields[1];
    maker.pidNamespace = fields[2];
    maker.host = std::string (rest.substr (at + 1));
    maker.bootId = saysBoot ? std::string (texts[3]) : std::string();

    if (!maker.isKnown() || fields[3] == 0)
        return std::nullopt;

    return maker;
}

StagingFileName::Liveness StagingFileName::check (const Maker& maker, std::optional<juce::int64> lastChanged)
{
    const auto& self = thisProcess();

    if (!self.isKnown() || !maker.isKnown() || maker.host != self.host)
        return Liveness::unknown;

    // Another machine of the same name (its first process-id namespace has the same inode as
    // ours) or an earlier boot: only a file left alone since before this machine started is
    // surely dead. A name that does not say its boot is judged so too.
    if (maker.bootId.empty() || maker.bootId != self.bootId)
    {
        const auto started = bootTime();
        return lastChanged.has_value() && started.has_value() && *lastChanged < *started ? Liveness::ended : Liveness::unknown;
    }

    if (maker.pidNamespace != self.pidNamespace)
        return Liveness::unknown;

    if (maker == self)
        return Liveness::running;

    const auto process = readProcessStart (maker.processId);

    switch (process.state)
    {
        case ProcessState::gone:
            return Liveness::ended;
        case ProcessState::running:
            return process.startTime == maker.startTime ? Liveness::running : Liveness::ended;
        case ProcessState::unknown:
            break;
    }

    return Liveness::unknown;
}

std::optional<juce::int64> StagingFileName::bootTime()
{
    static const auto time = readBootTime();
    return time;
}

std::optional<juce::uint64> StagingFileName::readStartTime (juce::uint64 processId)
{
    const auto process = readProcessStart (processId);

    if (process.state != ProcessState::running)
        return std::nullopt;

    return process.startTime;
}

std::string StagingFileName::escapeHost (std::string_view host)
{
    static constexpr const char* hexDigits = "0123456789ABCDEF";
    std::string escaped;
    escaped.reserve (host.size());

    for (const auto c : host)
    {
        const auto byte = (unsigned char)c;

        if (isPlainHostByte (byte))
        {
            escaped += c;
        }
        else
        {
            escaped += '%';
            escaped += hexDigits[byte >> 4];
            escaped += hexDigits[byte & 0x0f];
        }
    }

    return escaped;
}
