#include "core/profiles/ProfileFile.h"
#include "core/profiles/DSPSettings.h"
#include "core/profiles/StandardProfiles.h"
#include "engine/support/UniqueTemporaryFolder.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <random>

#include <csignal>
#include <sys/resource.h>

namespace
{
juce::MemoryBlock zlibCompress (const void* data, size_t size)
{
    auto capacity = compressBound ((uLong)size);
    juce::MemoryBlock out ((size_t)capacity);
    EXPECT_EQ (compress2 (static_cast<Bytef*> (out.getData()), &capacity, static_cast<const Bytef*> (data),
                          (uLong)size, Z_DEFAULT_COMPRESSION),
               Z_OK);
    out.setSize ((size_t)capacity);
    return out;
}

juce::MemoryBlock zlibCompress (const juce::String& text, bool withZero)
{
    return zlibCompress (text.toRawUTF8(), text.getNumBytesAsUTF8() + (withZero ? 1 : 0));
}

/** Inflates a whole file with zlib itself, independently of the code under test. */
juce::MemoryBlock zlibInflate (const juce::File& file)
{
    juce::MemoryBlock compressed;
    file.loadFileAsData (compressed);

    uLongf size = 1 << 20;
    juce::MemoryBlock out ((size_t)size);
    EXPECT_EQ (uncompress (static_cast<Bytef*> (out.getData()), &size, static_cast<const Bytef*> (compressed.getData()),
                           (uLong)compressed.getSize()),
               Z_OK);
    out.setSize ((size_t)size);
    return out;
}

class ProfileFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fixtures::createUniqueTemporaryFolder ("sonorell-profile-files-");
        ASSERT_TRUE (folder.isDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File writeBytes (const juce::String& fileName, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (fileName);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    juce::String profileDocument (const ProcessingProfile& profile)
    {
        juce::XmlElement element ("ProcessingProfile");
        profile.writeToXml (element);
        return element.toString();
    }

    juce::File folder;
    DSPSettings settings;
};

TEST_F (ProfileFileTest, ExportWritesOneZlibStreamOfTheDocumentAndOneZero)
{
    settings.setCurrentProfile ("ATSC 85");
    ASSERT_TRUE (settings.exportCurrentProfile (folder.getChildFile ("x.txt")));

    EXPECT_FALSE (folder.getChildFile ("x.txt").exists());
    const auto file = folder.getChildFile ("x.sonoProfile");
    ASSERT_TRUE (file.existsAsFile());

    juce::MemoryBlock raw;
    file.loadFileAsData (raw);
    ASSERT_GE (raw.getSize(), 2u);
    EXPECT_EQ ((uint8_t)raw[0], 0x78);                              // deflate, 32 KiB window
    EXPECT_EQ ((((uint8_t)raw[0] << 8) | (uint8_t)raw[1]) % 31, 0); // header check bits

    const auto inflated = zlibInflate (file);
    ASSERT_GT (inflated.getSize(), 1u);
    const auto* bytes = static_cast<const char*> (inflated.getData());
    EXPECT_EQ (bytes[inflated.getSize() - 1], '\0');
    EXPECT_EQ (std::count (bytes, bytes + inflated.getSize(), '\0'), 1);

    const auto text = juce::String::fromUTF8 (bytes);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    const auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "ProcessingProfile");
    EXPECT_EQ (root->getStringAttribute ("profileName"), "ATSC 85");
    EXPECT_EQ (root->getStringAttribute ("isStandardProfile"), "1"); // exported as it is
    EXPECT_EQ (root->getStringAttribute ("isRemovable"), "0");
    EXPECT_EQ (root->getIntAttribute ("numValues"), 13);
    EXPECT_EQ (root->getNumChildElements(), 13);
}

TEST_F (ProfileFileTest, ImportUnderANewNameKeepsValuesAndDescription)
{
    auto source = StandardProfiles::createFreeTvOp59()->clone ("Source");
    source->setDescription ("Night programme");
    source->getValue ("Max. Short-Term")->setActive (false, true);
    ASSERT_TRUE (settings.addProfile (std::move (source), false, false));
    ASSERT_TRUE (settings.setCurrentProfile ("Source"));
    ASSERT_TRUE (settings.exportCurrentProfile (folder.getChildFile ("night")));

    ASSERT_TRUE (settings.importProfile (folder.getChildFile ("night.sonoProfile"), "Imported", false));

    const auto* imported = settings.getProfile ("Imported");
    ASSERT_NE (imported, nullptr);
    EXPECT_EQ (settings.getProfileAt (settings.getNumProfiles() - 1), imported);
    EXPECT_EQ (imported->getDescription(), "Night programme");
    EXPECT_TRUE (imported->hasSameValues (*settings.getProfile ("Source")));
    EXPECT_EQ (settings.getCurrentProfileName(), "Source"); // not selected

    ASSERT_TRUE (settings.importProfile (folder.getChildFile ("night.sonoProfile"), "Selected", true));
    EXPECT_EQ (settings.getCurrentProfileName(), "Selected");
}

TEST_F (ProfileFileTest, ExportOverAnExistingFileReplacesIt)
{
    const auto target = folder.getChildFile ("same.sonoProfile");
    ASSERT_TRUE (settings.exportProfile ("ATSC 85", target));
    ASSERT_TRUE (settings.exportProfile ("ITU-R BS. 1770-3", target));
    EXPECT_FALSE (settings.exportProfile ("No such profile", target));

    ASSERT_TRUE (settings.importProfile (target, "Again", false));
    EXPECT_TRUE (settings.getProfile ("Again")->hasSameValues (*settings.getProfile ("ITU-R BS. 1770-3")));
    // Nothing is left beside it (the file is written through a temporary one).
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST_F (ProfileFileTest, BlankNameTakesTheFileNameUpToItsLastDotAndASecondImportFails)
{
    const auto file = writeBytes ("Loud.second.sonoProfile",
                                  zlibCompress (profileDocument (*StandardProfiles::createAtsc85()->clone ("Stored")), true));

    for (const juce::String blank : {"", "  \t"})
    {
        DSPSettings fresh;
        ASSERT_TRUE (fresh.importProfile (file, blank, false)) << "[" << blank << "]";
        EXPECT_NE (fresh.getProfile ("Loud.second"), nullptr);
        EXPECT_EQ (fresh.getProfile ("Stored"), nullptr);

        const auto names = fresh.getNumProfiles();
        EXPECT_FALSE (fresh.importProfile (file, blank, false));
        EXPECT_FALSE (fresh.importProfile (file, "ATSC 85", true));
        EXPECT_EQ (fresh.getNumProfiles(), names);
        EXPECT_EQ (fresh.getCurrentProfileName(), "EBU R128 (2011)");
    }

    EXPECT_EQ (ProfileFile::getProfileNameFor (juce::File ("/a/b.c/plain")), "plain");
}

TEST_F (ProfileFileTest, AStandardProfileFromAFileIsImportedAsARemovableCustomOne)
{
    ASSERT_TRUE (settings.exportProfile ("EBU R128 (2014)", folder.getChildFile ("standard.sonoProfile")));
    ASSERT_TRUE (settings.importProfile (folder.getChildFile ("standard.sonoProfile"), "From file", false));

    const auto* imported = settings.getProfile ("From file");
    EXPECT_FALSE (imported->isStandardProfile());
    EXPECT_TRUE (imported->isRemovable());
    EXPECT_EQ (settings.getNumNonRemovableProfiles(), 7);

    // So it is kept in the settings file and can be removed again.
    juce::XmlElement tree ("MeasureSettings");
    settings.storeState (tree);
    ASSERT_NE (tree.getChildElement (0), nullptr);
    EXPECT_EQ (tree.getChildElement (0)->getStringAttribute ("profileName"), "From file");
    EXPECT_TRUE (settings.removeProfile ("From file"));
}

TEST_F (ProfileFileTest, DocumentWithoutTheTrailingZeroImportsAlike)
{
    const auto document = profileDocument (*StandardProfiles::createAribTrB32()->clone ("Plain"));
    ASSERT_TRUE (settings.importProfile (writeBytes ("no-zero.sonoProfile", zlibCompress (document, false)), "", false));
    EXPECT_TRUE (settings.getProfile ("no-zero")->hasSameValues (*StandardProfiles::createAribTrB32()));
}

TEST_F (ProfileFileTest, DamagedOrForeignFilesAreRefusedAndChangeNothing)
{
    const auto goodDocument = profileDocument (*StandardProfiles::createAtsc85()->clone ("Good"));
    const auto good = zlibCompress (goodDocument, true);

    std::mt19937 random (1234);
    juce::MemoryBlock noise (4096);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char)(random() & 0xff);

    juce::MemoryBlock truncated (good.getData(), good.getSize() / 2);
    juce::MemoryBlock flipped (good);
    flipped[flipped.getSize() / 2] = (char)(flipped[flipped.getSize() / 2] ^ 0x5a);
    juce::MemoryBlock badChecksum (good);
    badChecksum[badChecksum.getSize() - 1] = (char)(badChecksum[badChecksum.getSize() - 1] ^ 0x01);

    juce::MemoryOutputStream gzipBytes;
    {
        juce::GZIPCompressorOutputStream gzip (gzipBytes, -1, 31); // gzip wrapper, not zlib
        gzip.writeString (goodDocument);
    }

    // Compresses to a few kilobytes but inflates beyond the cap.
    const juce::String bomb = goodDocument + juce::String::repeatedString (" ", 2 << 20);

    const char invalidUtf8[] = "<ProcessingProfile profileName=\"\xff\xfe\" numValues=\"0\"/>";
    const char overlongUtf8[] = "<ProcessingProfile profileName=\"\xc0\xa8\" numValues=\"0\"/>"; // "(" in two bytes

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
    };

    const Case cases[] = {
        {"empty file", {}},
        {"random bytes", noise},
        {"raw XML, not compressed", juce::MemoryBlock (goodDocument.toRawUTF8(), goodDocument.getNumBytesAsUTF8())},
        {"truncated stream", truncated},
        {"damaged stream", flipped},
        {"wrong checksum", badChecksum},
        {"gzip instead of zlib", gzipBytes.getMemoryBlock()},
        {"inflates to plain text", zlibCompress (juce::String ("just some words"), true)},
        {"inflates to XML of another kind",
         zlibCompress (goodDocument.replace ("<ProcessingProfile ", "<Session ").replace ("</ProcessingProfile>", "</Session>"), true)},
        {"profile lacking a value",
         zlibCompress (goodDocument.replace ("name=\"Limiter Threshold\"", "name=\"Something else\""), true)},
        {"inflates beyond the cap", zlibCompress (bomb, true)},
        {"not UTF-8", zlibCompress (invalidUtf8, sizeof (invalidUtf8))},
        {"UTF-8 in a longer form than it needs", zlibCompress (overlongUtf8, sizeof (overlongUtf8))},
    };

    for (const auto& c : cases)
    {
        const auto file = writeBytes ("case.sonoProfile", c.bytes);
        std::unique_ptr<ProcessingProfile> read;
        EXPECT_TRUE (ProfileFile::read (file, "Name", read).failed()) << c.what;
        EXPECT_EQ (read, nullptr) << c.what;
        EXPECT_FALSE (settings.importProfile (file, "Name", true)) << c.what;
        EXPECT_EQ (settings.getNumProfiles(), 7) << c.what;
        EXPECT_EQ (settings.getCurrentProfileName(), "EBU R128 (2011)") << c.what;
    }

    EXPECT_FALSE (settings.importProfile (folder.getChildFile ("missing.sonoProfile"), "Name", false));

    // The intact stream itself is accepted, so the refusals above are the damage's doing.
    EXPECT_TRUE (settings.importProfile (writeBytes ("ok.sonoProfile", good), "Name", false));
}

TEST_F (ProfileFileTest, ExportToAPlaceThatCannotBeWrittenFailsAndKeepsAnExistingFile)
{
    const auto notAFolder = folder.getChildFile ("plain-file");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));
    EXPECT_FALSE (settings.exportCurrentProfile (notAFolder.getChildFile ("x.sonoProfile")));
    EXPECT_FALSE (settings.exportCurrentProfile (folder.getChildFile ("missing/sub/x.sonoProfile")));

    // A folder in the way of the target: nothing can replace it.
    ASSERT_TRUE (folder.getChildFile ("taken.sonoProfile").getChildFile ("inside").create().wasOk());
    EXPECT_FALSE (settings.exportCurrentProfile (folder.getChildFile ("taken.txt")));
    EXPECT_TRUE (folder.getChildFile ("taken.sonoProfile").isDirectory());
}

/** Lets the process write files of at most maxBytes, as a full disk would. */
struct ScopedFileSizeLimit
{
    explicit ScopedFileSizeLimit (rlim_t maxBytes)
    {
        getrlimit (RLIMIT_FSIZE, &previous);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN); // a failed write, not a killed process
        rlimit limited = previous;
        limited.rlim_cur = maxBytes;
        setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~ScopedFileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousHandler);
    }

    rlimit previous{};
    void (*previousHandler) (int) = nullptr;
};

TEST_F (ProfileFileTest, ExportThatCannotBeWrittenCompletelyFailsAndKeepsTheOldFile)
{
    const auto target = folder.getChildFile ("kept.sonoProfile");
    ASSERT_TRUE (settings.exportProfile ("ATSC 85", target));
    const auto before = target.getSize();
    ASSERT_GT (before, 100);

    {
        const ScopedFileSizeLimit fullDisk (100);
        EXPECT_FALSE (settings.exportProfile ("ITU-R BS. 1770-3", target));
    }

    EXPECT_EQ (target.getSize(), before);
    ASSERT_TRUE (settings.importProfile (target, "Kept", false));
    EXPECT_TRUE (settings.getProfile ("Kept")->hasSameValues (*settings.getProfile ("ATSC 85")));
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1); // no temporary file left
}
} // namespace
