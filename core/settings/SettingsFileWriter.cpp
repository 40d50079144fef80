#include "core/settings/SettingsFileWriter.h"

#include "engine/fs/CreateFolder.h"
#include "engine/fs/Fd.h"
#include "engine/naming/PathBytes.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
juce::Result settingsFailure (const juce::File& file, const juce::String& cause)
{
    return juce::Result::fail ("The settings could not be saved to " + PathBytes::escaped (file.getFullPathName()) + ": " + cause);
}

juce::Result settingsFailureFromErrno (const juce::File& file, int error)
{
    return settingsFailure (file, std::strerror (error));
}

/** The file's bytes as PropertiesFile writes them compressed: "CPRP", then the count and the
    keys and values, deflated. */
juce::MemoryBlock encodeSettings (juce::PropertiesFile& settings)
{
    juce::MemoryOutputStream bytes;
    bytes.writeInt ((int)juce::ByteOrder::makeInt ('C', 'P', 'R', 'P'));

    {
        const juce::ScopedLock lock (settings.getLock());
        const auto& all = settings.getAllProperties();
        juce::GZIPCompressorOutputStream zipped (bytes, 9);
        zipped.writeInt (all.size());

        for (int i = 0; i < all.size(); ++i)
        {
            zipped.writeString (all.getAllKeys()[i]);
            zipped.writeString (all.getAllValues()[i]);
        }
    }

    return bytes.getMemoryBlock();
}

int writeAllBytes (int fd, const juce::MemoryBlock& data)
{
    const auto* bytes = static_cast<const char*> (data.getData());
    size_t left = data.getSize();

    while (left > 0)
    {
        const auto written = ::write (fd, bytes, left);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return written < 0 ? errno : ENOSPC;

        bytes += written;
        left -= (size_t)written;
    }

    return 0;
}
} // namespace

juce::File SettingsFileWriter::stagingFileFor (const juce::File& target)
{
    return target.getSiblingFile ("." + target.getFileName() + ".saving");
}

juce::Result SettingsFileWriter::write (juce::PropertiesFile& settings)
{
    const auto target = settings.getFile();
    const auto data = encodeSettings (settings);
    const auto stagingPath = stagingFileFor (target).getFullPathName().toStdString();
    const auto openStaging = [&stagingPath]
    { return Fd (::open (stagingPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0644)); };
    auto fd = openStaging();

    // The folder is made only when it is missing: any other cause is told as it is.
    if (!fd && errno == ENOENT)
    {
        if (const auto made = createFolder (target.getParentDirectory()); made.failed())
            return settingsFailure (target, made.getErrorMessage());

        fd = openStaging();
    }

    if (!fd)
        return settingsFailureFromErrno (target, errno);

    auto error = writeAllBytes (fd.get(), data);

    if (const auto closeError = fd.close(); error == 0)
        error = closeError;

    if (error == 0 && ::rename (stagingPath.c_str(), target.getFullPathName().toRawUTF8()) != 0)
        error = errno;

    if (error != 0)
    {
        ::unlink (stagingPath.c_str());
        return settingsFailureFromErrno (target, error);
    }

    return juce::Result::ok();
}
