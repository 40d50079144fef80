// The folders the settings keep are never used as other folders. A folder whose path is not
// UTF-8 was written as an XML attribute whose escaping decodes the bytes: "pick/<C0> traiter"
// came back as "pick/" (the watch folder then took, moved and deleted the files of pick/),
// "<E9>a" as a tab; and a kept folder that is not UTF-8 or not a valid absolute path was
// used as it read. Now such a folder falls back to its default (the watch folder stays off),
// and the user is told which one and why.

#include "core/reports/ReportManager.h"
#include "core/settings/ApplicationSettings.h"
#include "core/settings/InternalStateMasterModul.h"
#include "core/support/CoreFixtures.h"
#include "engine/naming/IOProvider.h"
#include "engine/naming/PathBytes.h"
#include "support/IllFormedNames.h"

#include <gtest/gtest.h>

#include <functional>

namespace stored_folders_test
{
/** One folder the settings keep: where it is stored, and how the program reads it back. */
struct KeptFolder
{
    const char* what;      ///< as the user is told
    const char* module;    ///< the element holding it
    const char* attribute; ///< its attribute
    std::function<juce::File (Core&)> get;
    std::function<void (Core&, IOProvider&, const juce::File&)> set;
    std::function<juce::File()> fallback;
    bool ofWatchFolder = false;
};

const KeptFolder keptFolders[] = {
    {"output folder", "IOProvider", "OutputDir", [] (Core&)
     { return IOProvider::getOutputDir(); },
     [] (Core&, IOProvider& io, const juce::File& f)
     { io.setOutputDir (f); },
     []
     { return IOProvider::getDefaultOutputDir(); }},
    {"watch folder's input folder", "IOProvider", "WatchfolderInputDir", [] (Core&)
     { return IOProvider::getWatchfolderInputDir(); },
     [] (Core&, IOProvider& io, const juce::File& f)
     { io.setWatchfolderInputDir (f); },
     []
     { return juce::File(); },
     true},
    {"watch folder's output folder", "IOProvider", "WatchfolderOutputDir", [] (Core&)
     { return IOProvider::getWatchfolderOutputDir(); },
     [] (Core&, IOProvider& io, const juce::File& f)
     { io.setWatchfolderOutputDir (f); },
     []
     { return juce::File(); },
     true},
    {"folder of the per-file reports", "ReportManager", "reportPerFileCollectionPath", [] (Core& core)
     { return core.getReportManager().getReportPerFileCollectionPath(); },
     [] (Core& core, IOProvider&, const juce::File& f)
     { core.getReportManager().setReportPerFileCollectionPath (f); },
     []
     { return ReportManager::getDefaultReportFolder(); }},
    {"folder of the summary reports", "ReportManager", "summaryReportPath", [] (Core& core)
     { return core.getReportManager().getSummaryReportPath(); },
     [] (Core& core, IOProvider&, const juce::File& f)
     { core.getReportManager().setSummaryReportPath (f); },
     []
     { return ReportManager::getDefaultReportFolder(); }},
};

class StoredFolders : public CoreFixtures::CoreTestBase
{
protected:
    /** The settings' root with the Core (and its ReportManager) and the IOProvider. */
    struct Root
    {
        Root (ApplicationSettings& settings, Core& coreToUse, IOProvider& ioToUse)
            : root (&settings, "Sonorell")
            , coreModule (coreToUse)
            , ioModule (ioToUse)
        {
            root.addChild (&coreModule);
            root.addChild (&ioModule);
            root.setProblemReporter ([this] (const juce::String& text)
                                     { told.add (text); });
        }

        ~Root()
        {
            root.removeChild (&coreModule);
            root.removeChild (&ioModule);
        }

        InternalStateMasterModul root;
        Core& coreModule;
        IOProvider& ioModule;
        juce::StringArray told;
    };

    /** Valid folders for every setting, and the watch folder on. */
    void setValidFolders (Core& jobCore)
    {
        for (const auto& kept : keptFolders)
        {
            const auto folder = file (juce::String (kept.attribute) + " folder");
            ASSERT_TRUE (folder.createDirectory());
            kept.set (jobCore, ioProvider, folder);
        }
        jobCore.setWatchfolderEnabled (true);
    }

    /** Writes the tree of the current settings with one attribute replaced by raw XML text
        (entities included), as a settings file an earlier build wrote. */
    void storeWith (Core& jobCore, const KeptFolder& kept, const juce::String& attributeXml)
    {
        juce::XmlElement tree ("Sonorell");
        {
            ApplicationSettings settings;
            Root writer (settings, jobCore, ioProvider);
            writer.root.storeTree (tree);
        }
        auto text = tree.toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
        auto* module = findModule (tree, kept.module);
        ASSERT_NE (module, nullptr);
        const auto stored = juce::String (kept.attribute) + "=\"" + module->getStringAttribute (kept.attribute) + "\"";
        ASSERT_TRUE (text.contains (stored)) << text;
        text = text.replace (stored, juce::String (kept.attribute) + "=\"" + attributeXml + "\"");
        const auto parsed = juce::parseXML (text);
        ASSERT_NE (parsed, nullptr) << text;

        ApplicationSettings settings;
        settings.getUserSettings()->setValue ("Sonorell", parsed.get());
    }

    static juce::XmlElement* findModule (juce::XmlElement& element, const juce::String& tag)
    {
        if (element.hasTagName (tag))
            return &element;
        for (auto* child : element.getChildIterator())
            if (auto* found = findModule (*child, tag))
                return found;
        return nullptr;
    }
};

TEST_F (StoredFolders, AKeptFolderNotUtf8OrNotAValidAbsolutePathFallsBackAndIsTold)
{
    auto& jobCore = makeCore(); // initialised: its ReportManager joins its state
    const auto base = files.folder.getFullPathName();

    struct Text
    {
        const char* what;
        juce::String xml;   ///< as the attribute's text in the file
        juce::String shown; ///< as the user is told of it
    };
    const Text texts[] = {
        {"a UTF-16 surrogate (not UTF-8 once read)", base + "/take&#55296;s", PathBytes::escaped (test_support::stringOfBytes (base.toStdString() + "/take\xED\xA0\x80s"))},
        {"a path cut after its \"/\"", base + "/pick/", base + "/pick/"},
        {"a relative path", "pick", "pick"},
        {"a \"..\" in it", base + "/pick/../x", base + "/pick/../x"},
    };

    for (const auto& kept : keptFolders)
        for (const auto& text : texts)
        {
            SCOPED_TRACE (juce::String (kept.what) + ", " + text.what);
            setValidFolders (jobCore);
            storeWith (jobCore, kept, text.xml);
            setValidFolders (jobCore); // what the restore must replace

            ApplicationSettings settings;
            Root reader (settings, jobCore, ioProvider);
            reader.root.loadState();

            EXPECT_EQ (kept.get (jobCore).getFullPathName(), kept.fallback().getFullPathName());
            ASSERT_EQ (reader.told.size(), 1) << reader.told.joinIntoString ("\n");
            EXPECT_TRUE (reader.told[0].contains (kept.what)) << reader.told[0];
            EXPECT_TRUE (reader.told[0].contains (text.shown)) << reader.told[0];
            EXPECT_TRUE (PathBytes::isUtf8 (reader.told[0]));
            EXPECT_EQ (jobCore.isWatchfolderEnabled(), !kept.ofWatchFolder);

            // The other folders are restored as they were kept.
            for (const auto& other : keptFolders)
                if (&other != &kept)
                {
                    EXPECT_EQ (other.get (jobCore), file (juce::String (other.attribute) + " folder")) << other.what;
                }
        }
}

// The names whose bytes the XML escaping turned into another path: "<C0> traiter" is cut to
// its parent folder, "<E9>a" becomes a tab and an "a".
TEST_F (StoredFolders, AFolderNotUtf8IsNeverWrittenAsAnotherFolder)
{
    auto& jobCore = makeCore(); // initialised: its ReportManager joins its state
    test_support::IllFormedFiles made;
    const auto pick = file ("pick");
    ASSERT_TRUE (pick.createDirectory());
    const std::string names[] = {"\xC0 traiter", "caf\xE9"
                                                 "a"};

    for (const auto& kept : keptFolders)
        for (const auto& name : names)
        {
            SCOPED_TRACE (kept.what);
            const auto path = made.makeFolder (pick.getFullPathName().toStdString(), name);
            ASSERT_FALSE (path.empty());

            {
                ApplicationSettings settings;
                Root writer (settings, jobCore, ioProvider);
                writer.root.loadState();
                setValidFolders (jobCore);
                kept.set (jobCore, ioProvider, juce::File (test_support::stringOfBytes (path)));
                writer.root.saveState();
                ASSERT_EQ (writer.told.size(), 1) << writer.told.joinIntoString ("\n");
                EXPECT_TRUE (writer.told[0].contains (kept.what)) << writer.told[0];
                EXPECT_TRUE (writer.told[0].contains (PathBytes::escaped (test_support::stringOfBytes (path)))) << writer.told[0];
            }

            setValidFolders (jobCore);
            ApplicationSettings settings;
            Root reader (settings, jobCore, ioProvider);
            reader.root.loadState();

            EXPECT_EQ (kept.get (jobCore).getFullPathName(), kept.fallback().getFullPathName());
            EXPECT_NE (kept.get (jobCore), pick);
            EXPECT_EQ (jobCore.isWatchfolderEnabled(), !kept.ofWatchFolder);
            ::rmdir (path.c_str());
        }
}
} // namespace stored_folders_test
