// Names that are not UTF-8: JUCE's strings, files and folder listing keep their bytes and
// split paths at their real "/" (the build patches juce_core: its strings sized such a text
// by the characters it decodes to and then copied all its bytes, past the buffer, its
// substrings stepped over other bytes than its searches counted, and its comparison ended at
// a byte that decodes to zero), and PathBytes judges and shows them by those bytes. Under
// AddressSanitizer an overrun fails the first test at once.

#include "engine/naming/PathBytes.h"
#include "tests/engine/support/AudioFixtures.h"
#include "tests/support/IllFormedNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
using fixtures::TempFolder;

struct BytesCase
{
    const char* what;
    std::string bytes;
    bool decodesToSlash = false;
};

/** Each kind of text that is not UTF-8, each a valid file name. */
const BytesCase illFormedKinds[] = {
    {"a lone 80 (decodes to zero) with bytes after it", "\x80"
                                                        "20 take"},
    {"a zero in two bytes", "a\xC0\x80"
                            "b"},
    {"a Latin-1 lead before ASCII (decodes to zero)", "voil\xE0 - la"},
    {"a slash in two bytes", "a\xC0\xAF"
                             "b",
     true},
    {"a dot in three bytes", "take\xE0\x80\xAE"
                             "wav"},
    {"a slash in four bytes", "a\xF0\x80\x80\xAF"
                              "b",
     true},
    {"a three-byte sequence cut by the end", "ab\xE6\x97"},
    {"a four-byte lead at the end", "abc\xF0"},
    {"a sequence cut by ASCII", "\xE6"
                                "abc"},
    {"a UTF-16 surrogate", "take\xED\xA0\x80"
                           "x"},
    {"above U+10FFFF", "take\xF4\x90\x80\x80"
                       "x"},
    {"a four-byte form far above U+10FFFF", "\xF7\xBF\xBF\xBF"},
    {"FE and FF", "a\xFE\xFF"
                  "b"},
};

std::string bytesOf (const juce::String& text)
{
    return text.toRawUTF8();
}

bool endsWith (const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare (text.size() - end.size(), end.size(), end) == 0;
}

TEST (PathBytes, JuceStringsFilesAndListingsKeepTheBytesOfEveryKind)
{
    TempFolder temp;
    const auto folder = temp.getFolder().getFullPathName().toStdString();
    test_support::IllFormedFiles made;
    const auto source = temp.file ("source");
    ASSERT_TRUE (source.replaceWithText ("x"));

    for (const auto& c : illFormedKinds)
    {
        SCOPED_TRACE (c.what);
        const juce::String fromPointer (juce::CharPointer_UTF8 (c.bytes.c_str()));
        const juce::String fromStdString (c.bytes);

        EXPECT_EQ (bytesOf (fromPointer), c.bytes);
        EXPECT_EQ (bytesOf (fromStdString), c.bytes);
        EXPECT_EQ (bytesOf (fromPointer + "/x"), c.bytes + "/x");
        EXPECT_EQ (bytesOf (fromPointer.substring (0, 1000)), c.bytes);
        EXPECT_NE (fromPointer, fromPointer + "x"); // not equal up to a character that decodes to zero

        // The rest after the first character is the end of the bytes, shorter.
        const auto rest = bytesOf (fromPointer.substring (1));
        EXPECT_TRUE (endsWith (c.bytes, rest) && rest.size() < c.bytes.size()) << rest;

        const juce::File file (juce::String (folder) + "/" + fromPointer);
        EXPECT_EQ (bytesOf (file.getFullPathName()), folder + "/" + c.bytes);

        // Split at the real "/": a sequence that decodes to one is read as one by design.
        if (!c.decodesToSlash)
        {
            EXPECT_EQ (bytesOf (file.getFileName()), c.bytes);
            EXPECT_EQ (bytesOf (file.getChildFile ("child.wav").getParentDirectory().getFullPathName()), folder + "/" + c.bytes);
            EXPECT_NE (file.getChildFile ("child.wav").getParentDirectory(), file.getChildFile ("child.wav"));
            EXPECT_EQ (bytesOf (file.getChildFile ("child.wav").withFileExtension ("txt").getFullPathName()), folder + "/" + c.bytes + "/child.txt");
        }
        ASSERT_FALSE (made.copy (source, temp.getFolder(), c.bytes).empty());
    }

    // JUCE's listing names every entry by its bytes, and each names its file.
    std::set<std::string> listed;
    for (const auto& entry : juce::RangedDirectoryIterator (temp.getFolder(), false, "*", juce::File::findFiles))
    {
        listed.insert (bytesOf (entry.getFile().getFullPathName()));
        EXPECT_TRUE (entry.getFile().existsAsFile()) << bytesOf (entry.getFile().getFullPathName());
    }

    for (const auto& c : illFormedKinds)
        EXPECT_EQ (listed.count (folder + "/" + c.bytes), 1u) << c.what;
}

// JUCE's listing skipped an entry whose characters are all dots and hid one whose first
// character is a dot, each as its bytes decode: a file named "<C0 AE>" (a dot in two bytes)
// was never listed and "<C0 AE>take.wav" was hidden, so the watch folder passed them over
// without a word. Only "." bytes make an entry "." or ".." or hidden.
TEST (PathBytes, ListingsSkipAndHideEntriesByTheirDotBytesOnly)
{
    struct Case
    {
        const char* what;
        std::string name;
        bool hidden;
    };
    const Case cases[] = {
        {"a dot in two bytes", "\xC0\xAE", false},
        {"two dots in two bytes each", "\xC0\xAE\xC0\xAE", false},
        {"a dot in three bytes", "\xE0\x80\xAE", false},
        {"a leading dot in two bytes", "\xC0\xAE"
                                       "take.wav",
         false},
        {"a leading dot byte", ".take\xE9.wav", true},
    };

    TempFolder temp;
    const auto source = temp.file ("source");
    const auto folder = temp.file ("listed");
    ASSERT_TRUE (source.replaceWithText ("x") && folder.createDirectory());
    test_support::IllFormedFiles made;

    for (const auto& c : cases)
        ASSERT_FALSE (made.copy (source, folder, c.name).empty()) << c.what;

    for (const bool ignoringHidden : {false, true})
    {
        const int flags = juce::File::findFiles | (ignoringHidden ? juce::File::ignoreHiddenFiles : 0);
        std::set<std::string> listed;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", flags))
        {
            const auto name = bytesOf (entry.getFile().getFullPathName()).substr (bytesOf (folder.getFullPathName()).size() + 1);
            listed.insert (name);
            EXPECT_EQ (entry.isHidden(), name[0] == '.') << name;
        }

        for (const auto& c : cases)
            EXPECT_EQ (listed.count (c.name), ignoringHidden && c.hidden ? 0u : 1u) << c.what << (ignoringHidden ? ", hidden files left out" : "");
    }
}

TEST (PathBytes, IsUtf8OnlyInShortestFormsWithoutSurrogates)
{
    const BytesCase wellFormed[] = {
        {"empty", ""},
        {"ASCII", "/music/take_Compliant (2).wav"},
        {"accents", "/music/Caf\xC3\xA9 M\xC3\xBCller.wav"},
        {"Japanese", "/\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.wav"},
        {"a four-byte code point", "\xF0\x9F\x8E\xB5.wav"},
        {"U+D7FF, below the surrogates", "\xED\x9F\xBF"},
        {"U+E000, above them", "\xEE\x80\x80"},
        {"U+10FFFF, the last", "\xF4\x8F\xBF\xBF"},
    };

    for (const auto& c : wellFormed)
        EXPECT_TRUE (PathBytes::isUtf8 (test_support::stringOfBytes (c.bytes))) << c.what;

    for (const auto& c : illFormedKinds)
        EXPECT_FALSE (PathBytes::isUtf8 (test_support::stringOfBytes ("/music/" + c.bytes + ".wav"))) << c.what;
}

TEST (PathBytes, EscapedNamesShowTheBytesWhereTheyAre)
{
    struct Case
    {
        const char* what;
        std::string path;
        const char* shown;
    };
    const Case cases[] = {
        {"a Latin-1 name", "/music/caf\xE9.wav", "caf\\xE9.wav"},
        {"well-formed letters stay", "/music/Caf\xC3\xA9 \xE9.wav", "Caf\xC3\xA9 \\xE9.wav"},
        {"a slash in two bytes", "/music/a\xC0\xAF"
                                 "b.wav",
         "a\\xC0\\xAFb.wav"},
        {"a sequence cut by the end", "/music/ab\xE6\x97", "ab\\xE6\\x97"},
        {"a surrogate", "/music/\xED\xA0\x80.wav", "\\xED\\xA0\\x80.wav"},
        {"a folder's name: the whole path", "/Mus\xE9"
                                            "e/take.wav",
         "/Mus\\xE9e/take.wav"},
        {"UTF-8 as it is", "/music/take.wav", "/music/take.wav"},
    };

    for (const auto& c : cases)
    {
        const auto shown = PathBytes::escapedName (test_support::stringOfBytes (c.path));
        EXPECT_EQ (bytesOf (shown), std::string (c.shown)) << c.what;
        EXPECT_TRUE (PathBytes::isUtf8 (shown)) << c.what;
    }

    EXPECT_EQ (bytesOf (PathBytes::escaped (test_support::stringOfBytes ("/Mus\xE9/caf\xE9.wav"))), "/Mus\\xE9/caf\\xE9.wav");
}
} // namespace
