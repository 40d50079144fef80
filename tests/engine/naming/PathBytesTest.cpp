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

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <poll.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using fixtures::TempFolder;

struct BytesCase
{
    const char* what;
    std::string bytes;
};

/** Each kind of text that is not UTF-8, each a valid file name. */
const BytesCase illFormedKinds[] = {
    {"a lone 80 (decodes to zero) with bytes after it", "\x80"
                                                        "20 take"},
    {"a zero in two bytes", "a\xC0\x80"
                            "b"},
    {"a Latin-1 lead before ASCII (decodes to zero)", "voil\xE0 - la"},
    {"a slash in two bytes", "a\xC0\xAF"
                             "b"},
    {"a dot in three bytes", "take\xE0\x80\xAE"
                             "wav"},
    {"a slash in four bytes", "a\xF0\x80\x80\xAF"
                              "b"},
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
    {"two dots in two bytes each", "\xC0\xAE\xC0\xAE"},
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

        // Split at the real "/" byte only, also where a longer sequence decodes to one.
        EXPECT_EQ (bytesOf (file.getFileName()), c.bytes);
        EXPECT_EQ (bytesOf (file.getChildFile ("child.wav").getParentDirectory().getFullPathName()), folder + "/" + c.bytes);
        EXPECT_NE (file.getChildFile ("child.wav").getParentDirectory(), file.getChildFile ("child.wav"));
        EXPECT_EQ (bytesOf (file.getChildFile ("child.wav").withFileExtension ("txt").getFullPathName()), folder + "/" + c.bytes + "/child.txt");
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

bool writeAll (int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);

        if (written <= 0)
            return false;

        bytes += written;
        size -= (size_t)written;
    }

    return true;
}

/** Runs the operations one after another in a child process and gives back the bytes each
    returned: a list cut short names the operation that did not end within the bound (a
    loop that never ends in the parent would stop the whole test program). */
std::vector<std::string> runBounded (const std::vector<std::function<std::string()>>& operations)
{
    constexpr auto bound = std::chrono::seconds (60); // generous: the sanitizer lanes run this too
    int fds[2];

    if (::pipe (fds) != 0)
        return {};

    const auto child = ::fork();

    if (child == 0)
    {
        ::close (fds[0]);

        for (const auto& operation : operations)
        {
            const auto bytes = operation();
            const auto size = (std::uint32_t)bytes.size();

            if (!writeAll (fds[1], &size, sizeof (size)) || !writeAll (fds[1], bytes.data(), bytes.size()))
                ::_exit (1);
        }

        ::_exit (0);
    }

    ::close (fds[1]);
    std::string received;
    const auto deadline = std::chrono::steady_clock::now() + bound;

    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        pollfd readable{fds[0], POLLIN, 0};

        if (left.count() <= 0 || ::poll (&readable, 1, (int)left.count()) <= 0)
        {
            ::kill (child, SIGKILL);
            break;
        }

        char buffer[4096];
        const auto got = ::read (fds[0], buffer, sizeof (buffer));

        if (got <= 0)
            break;

        received.append (buffer, (size_t)got);
    }

    ::close (fds[0]);
    ::waitpid (child, nullptr, 0);

    std::vector<std::string> results;

    for (size_t at = 0; at + sizeof (std::uint32_t) <= received.size();)
    {
        std::uint32_t size = 0;
        std::memcpy (&size, received.data() + at, sizeof (size));
        at += sizeof (size);

        if (at + size > received.size())
            break;

        results.push_back (received.substr (at, size));
        at += size;
    }

    return results;
}

// juce::File parses, joins and splits a path with these juce::String operations. Each kind of
// text that is not UTF-8 kept the loop that removes "//" going for ever (a search and the
// replacement that followed it counted characters differently, so the "//" was never the one
// replaced), was re-encoded into other bytes ("<E9>a" became a tab and "a": TMPDIR="tt<E9>ab/"
// made the program use "tt<TAB>ab"), or was cut at a sequence that only decodes to "/" or ".".
TEST (PathBytes, FileAndStringOperationsOnPathsEndAndKeepTheBytes)
{
    const auto s = [] (const std::string& bytes)
    { return test_support::stringOfBytes (bytes); };
    const auto b = [] (const juce::String& text)
    { return bytesOf (text); };
    const auto path = [&] (const std::string& bytes)
    { return b (juce::File (s (bytes)).getFullPathName()); };
    const auto yesNo = [] (bool value)
    { return std::string (value ? "yes" : "no"); };

    struct Operation
    {
        const char* what;
        std::function<std::string (const std::string&)> run;
        std::function<std::string (const std::string&)> expected;
    };

    const std::vector<Operation> operations = {
        {"File of a path with \"//\"", [&] (auto& k)
         { return path ("/base/" + k + "//" + k + "//x"); },
         [] (auto& k)
         { return "/base/" + k + "/" + k + "/x"; }},
        {"File of a path with \"/./\"", [&] (auto& k)
         { return path ("/base/" + k + "/./x"); },
         [] (auto& k)
         { return "/base/" + k + "/x"; }},
        {"File of a path with \"/../\"", [&] (auto& k)
         { return path ("/base/" + k + "/../x/" + k); },
         [] (auto& k)
         { return "/base/x/" + k; }},
        {"File of a path with a trailing \"/\"", [&] (auto& k)
         { return path ("/base/" + k + "/"); },
         [] (auto& k)
         { return "/base/" + k; }},
        {"File of a path with \"//\" and a trailing \"/\"", [&] (auto& k)
         { return path ("/base//" + k + "//"); },
         [] (auto& k)
         { return "/base/" + k; }},
        {"getChildFile", [&] (auto& k)
         { return b (juce::File ("/base").getChildFile (s (k + "/" + k)).getFullPathName()); },
         [] (auto& k)
         { return "/base/" + k + "/" + k; }},
        {"getChildFile of the name twice (no \"..\" by its characters)", [&] (auto& k)
         { return b (juce::File ("/base/x").getChildFile (s (k + k)).getFullPathName()); },
         [] (auto& k)
         { return "/base/x/" + k + k; }},
        {"getParentDirectory and getFileName", [&] (auto& k)
         {
             const juce::File file (s ("/base/" + k + "/" + k));
             return b (file.getParentDirectory().getFullPathName()) + "|" + b (file.getFileName()); },
         [] (auto& k)
         { return "/base/" + k + "|" + k; }},
        {"withFileExtension and getFileNameWithoutExtension", [&] (auto& k)
         {
             const juce::File file (s ("/base/" + k + ".wav"));
             return b (file.withFileExtension ("txt").getFullPathName()) + "|" + b (file.getFileNameWithoutExtension()) + "|" + b (file.getFileExtension()); },
         [] (auto& k)
         { return "/base/" + k + ".txt|" + k + "|.wav"; }},
        {"replace", [&] (auto& k)
         { return b (s ("/a/" + k + "//" + k + "//").replace ("//", "/")); },
         [] (auto& k)
         { return "/a/" + k + "/" + k + "/"; }},
        {"replaceSection at indexOf", [&] (auto& k)
         {
             const auto text = s ("/a/" + k + "//x");
             return b (text.replaceSection (text.indexOf ("//"), 2, "/")); },
         [] (auto& k)
         { return "/a/" + k + "/x"; }},
        {"dropLastCharacters", [&] (auto& k)
         { return b (s (k + "/").dropLastCharacters (1)); },
         [] (auto& k)
         { return k; }},
        {"trimCharactersAtEnd", [&] (auto& k)
         { return b (s (k + "///").trimCharactersAtEnd ("/")); },
         [] (auto& k)
         { return k; }},
        {"lastIndexOfChar and substring", [&] (auto& k)
         {
             const auto text = s ("/a/" + k + "/" + k);
             return b (text.substring (0, text.lastIndexOfChar ('/'))); },
         [] (auto& k)
         { return "/a/" + k; }},
        {"endsWithChar and getLastCharacter", [&] (auto& k)
         { return yesNo (s (k + "/").endsWithChar ('/')) + yesNo (s (k).endsWithChar ('/')) + yesNo (s (k + "/").getLastCharacter() == '/'); },
         [&] (auto&)
         { return yesNo (true) + yesNo (false) + yesNo (true); }},
        {"removeCharacters", [&] (auto& k)
         { return b (s ("/" + k + "/x:" + k + "/").removeCharacters ("/:")); },
         [] (auto& k)
         { return k + "x" + k; }},
        {"addTokens and joinIntoString", [&] (auto& k)
         {
             juce::StringArray tokens;
             tokens.addTokens (s ("/a/" + k + "//" + k), "/", {});
             return std::to_string (tokens.size()) + "|" + b (tokens.joinIntoString ("|")) + "|" + b (tokens.joinIntoString ("/")); },
         [] (auto& k)
         { return "5||a|" + k + "||" + k + "|/a/" + k + "//" + k; }},
        {"contains, startsWith and endsWith", [&] (auto& k)
         {
             const auto text = s (k + "/x/" + k);
             return yesNo (text.contains ("//")) + yesNo (s (k + "//").contains ("//")) + yesNo (text.startsWith (s (k + "/"))) + yesNo (text.endsWith (s ("/" + k))); },
         [&] (auto&)
         { return yesNo (false) + yesNo (true) + yesNo (true) + yesNo (true); }},
        {"upToFirstOccurrenceOf and fromFirstOccurrenceOf", [&] (auto& k)
         {
             const auto text = s ("/a/" + k + "//" + k + "/x");
             return b (text.upToFirstOccurrenceOf ("//", false, false)) + "|" + b (text.fromFirstOccurrenceOf ("//", false, false)); },
         [] (auto& k)
         { return "/a/" + k + "|" + k + "/x"; }},
        {"trim and unquoted", [&] (auto& k)
         { return b (s (" \"" + k + "\"\t").trim().unquoted()); },
         [] (auto& k)
         { return k; }},
    };

    for (const auto& c : illFormedKinds)
    {
        SCOPED_TRACE (c.what);
        std::vector<std::function<std::string()>> runs;

        for (const auto& operation : operations)
            runs.push_back ([&operation, &c]
                            { return operation.run (c.bytes); });

        const auto results = runBounded (runs);

        for (size_t i = 0; i < operations.size(); ++i)
        {
            if (i >= results.size())
            {
                ADD_FAILURE() << operations[i].what << " did not end";
                break;
            }

            EXPECT_EQ (results[i], operations[i].expected (c.bytes)) << operations[i].what;
        }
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
