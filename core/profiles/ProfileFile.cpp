#include "core/profiles/ProfileFile.h"

#include "engine/fs/FileTransfer.h"
#include "engine/fs/InputFileOpen.h"
#include "engine/io/TrackedFileInputStream.h"
#include "engine/naming/ControlCharacters.h"
#include "toolkit/support/Utf8Text.h"

#include <cerrno>

#include <zlib.h>

namespace
{
const char* const rootTag = "ProcessingProfile";

// zlib directly rather than JUCE's gzip streams: those do not report a corrupt or
// truncated stream, nor whether finishing the compressed stream succeeded.
juce::Result deflateAll (const juce::MemoryBlock& input, juce::MemoryBlock& output)
{
    auto capacity = compressBound ((uLong)input.getSize());
    output.setSize ((size_t)capacity);

    // compress2 writes the zlib format with window bits 15 and memory level 8.
    const auto status = compress2 (static_cast<Bytef*> (output.getData()), &capacity,
                                   static_cast<const Bytef*> (input.getData()), (uLong)input.getSize(),
                                   Z_DEFAULT_COMPRESSION);

    if (status != Z_OK)
        return juce::Result::fail ("Could not compress the profile (zlib error " + juce::String (status) + ")");

    output.setSize ((size_t)capacity);
    return juce::Result::ok();
}

/** Inflates one complete zlib stream. Bytes after the end of the stream are ignored. */
juce::Result inflateAll (const juce::MemoryBlock& input, juce::MemoryBlock& output)
{
    z_stream stream{};

    if (inflateInit (&stream) != Z_OK)
        return juce::Result::fail ("Could not start decompressing the profile file");

    stream.next_in = static_cast<Bytef*> (const_cast<void*> (input.getData()));
    stream.avail_in = (uInt)input.getSize();

    juce::MemoryOutputStream inflated (output, false);
    Bytef chunk[16384];
    int status = Z_OK;

    while (status == Z_OK)
    {
        stream.next_out = chunk;
        stream.avail_out = sizeof (chunk);
        status = inflate (&stream, Z_NO_FLUSH);

        const auto produced = sizeof (chunk) - stream.avail_out;

        if ((status == Z_OK || status == Z_STREAM_END) && produced > 0)
        {
            if (inflated.getDataSize() + produced > ProfileFile::maxInflatedBytes)
            {
                inflateEnd (&stream);
                return juce::Result::fail ("The profile file is too large");
            }

            inflated.write (chunk, produced);
        }

        // Z_BUF_ERROR with input left cannot happen here (there is always output room);
        // with no input left it means the stream was cut short.
    }

    inflateEnd (&stream);
    inflated.flush();

    if (status != Z_STREAM_END)
        return juce::Result::fail ("The profile file is damaged or not a profile file");

    return juce::Result::ok();
}

juce::Result readWholeFile (const juce::File& file, juce::MemoryBlock& content)
{
    // Opened as an input is (a chosen file may lie in a shared folder): a FIFO waits for no
    // writer, a terminal does not become the program's, a link of another user is refused.
    TrackedFileInputStream stream (file);

    if (!stream.openedOk())
    {
        const auto why = stream.isLinkOfOtherUser()        ? stream.getRefusal()
                         : stream.getOpenError() == EINVAL ? juce::String ("not a regular file")
                                                           : FileTransfer::describeError (stream.getOpenError());
        return juce::Result::fail ("Could not open " + ControlCharacters::escape (file.getFullPathName()) + ": " + why);
    }

    // Deflate shrinks XML text at best about a thousand times; anything bigger than the
    // inflated cap allows for is not a profile file.
    if ((size_t)stream.getTotalLength() > ProfileFile::maxInflatedBytes)
        return juce::Result::fail ("The profile file is too large");

    stream.readIntoMemoryBlock (content);
    return juce::Result::ok();
}

juce::Result writeWholeFile (const juce::File& target, const juce::MemoryBlock& content)
{
    // Written beside the target first, so that a failed export leaves an existing file.
    juce::TemporaryFile temporary (target);

    {
        juce::FileOutputStream stream (temporary.getFile(), 16384);

        if (!stream.openedOk())
            return juce::Result::fail ("Could not create " + ControlCharacters::escape (target.getFullPathName()) + ": " + stream.getStatus().getErrorMessage());

        const bool written = stream.write (content.getData(), content.getSize());
        stream.flush();

        if (!written || stream.getStatus().failed())
            return juce::Result::fail ("Could not write " + ControlCharacters::escape (target.getFullPathName()) + ": " + stream.getStatus().getErrorMessage());
    }

    // The stream does not report a short write at flush time (a full disk or a file size
    // limit), so the written length is checked on the closed file.
    if (temporary.getFile().getSize() != (juce::int64)content.getSize())
        return juce::Result::fail ("Could not write all of " + ControlCharacters::escape (target.getFullPathName()));

    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Could not replace " + ControlCharacters::escape (target.getFullPathName()));

    return juce::Result::ok();
}

juce::MemoryBlock createDocumentBytes (const ProcessingProfile& profile)
{
    juce::XmlElement element (rootTag);
    profile.writeToXml (element);

    // The document is followed by one zero byte, which readers use as its end.
    const auto text = element.toString(); // UTF-8 header line, lines wrapped at 60
    juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
    return bytes;
}

/** The document text: the inflated bytes up to the first zero byte, or all of them. */
juce::Result decodeText (const juce::MemoryBlock& bytes, juce::String& text)
{
    const auto* data = static_cast<const char*> (bytes.getData());
    const auto* end = data + bytes.getSize();
    const auto length = (size_t)(std::find (data, end, '\0') - data);

    if (!quorix::Utf8Text::isWellFormed (data, length))
        return juce::Result::fail ("The profile file does not hold UTF-8 text");

    text = juce::String::fromUTF8 (data, (int)length);
    return juce::Result::ok();
}
} // namespace

namespace ProfileFile
{
juce::File getTargetFile (const juce::File& chosenFile)
{
    return chosenFile.withFileExtension (fileExtension);
}

juce::String getProfileNameFor (const juce::File& file)
{
    return file.getFileNameWithoutExtension();
}

juce::Result write (const ProcessingProfile& profile, const juce::File& chosenFile)
{
    juce::MemoryBlock compressed;
    const auto deflated = deflateAll (createDocumentBytes (profile), compressed);

    if (deflated.failed())
        return deflated;

    return writeWholeFile (getTargetFile (chosenFile), compressed);
}

juce::Result read (const juce::File& file, const juce::String& nameOverride,
                   std::unique_ptr<ProcessingProfile>& result)
{
    result.reset();

    juce::MemoryBlock compressed, inflated;
    juce::String text;

    auto step = readWholeFile (file, compressed);

    if (step.wasOk())
        step = inflateAll (compressed, inflated);

    if (step.wasOk())
        step = decodeText (inflated, text);

    if (step.failed())
        return step;

    const auto root = juce::parseXML (text);

    if (root == nullptr)
        return juce::Result::fail ("The profile file does not hold XML");

    if (!root->hasTagName (rootTag))
        return juce::Result::fail ("The file does not hold a processing profile");

    result = ProcessingProfile::fromXml (*root, nameOverride);

    if (result == nullptr)
        return juce::Result::fail ("The profile in the file is incomplete or damaged");

    return juce::Result::ok();
}
} // namespace ProfileFile
