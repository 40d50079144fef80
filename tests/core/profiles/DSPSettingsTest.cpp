#include "core/profiles/DSPSettings.h"
#include "core/profiles/StandardProfiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
const juce::StringArray standardNames{"EBU R128 (2011)", "EBU R128 (2014)", "EBU R128 (2020)", "ATSC 85",
                                      "ARIB TR-B32", "FreeTV OP-59", "ITU-R BS. 1770-3"};

juce::StringArray standardNamesAnd (std::initializer_list<const char*> userNames)
{
    auto names = standardNames;
    for (const auto* name : userNames)
        names.add (name);
    return names;
}

juce::StringArray namesOf (const DSPSettings& settings)
{
    juce::StringArray names;
    for (int i = 0; i < settings.getNumProfiles(); ++i)
        names.add (settings.getProfileAt (i)->getName());
    return names;
}

std::unique_ptr<ProcessingProfile> customNamed (const juce::String& name, float targetLufs = -20.0f)
{
    auto profile = StandardProfiles::createEbuR128v2011()->clone (name);
    profile->setDescription ("described");
    profile->getValue ("Integrated Loudness")->getValue().setValue (targetLufs);
    return profile;
}

struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

TEST (DSPSettings, StartsWithTheSevenStandardProfilesAndTheFirstCurrent)
{
    const DSPSettings settings;

    EXPECT_EQ (settings.getName(), "MeasureSettings");
    EXPECT_EQ (namesOf (settings), standardNames);
    EXPECT_EQ (settings.getCurrentProfileName(), "EBU R128 (2011)");
    EXPECT_EQ (settings.getCurrentProfileIndex(), 0);
    EXPECT_EQ (settings.getNumStandardProfiles(), 7);
    EXPECT_EQ (settings.getNumNonRemovableProfiles(), 7);
    EXPECT_EQ (settings.getProfileAt (7), nullptr);
    EXPECT_EQ (settings.getProfileAt (-1), nullptr);
    EXPECT_EQ (settings.indexOfProfile ("atsc 85"), -1);
}

TEST (DSPSettings, AddRenamesWithNumberedSuffixesOrRefuses)
{
    DSPSettings settings;

    EXPECT_TRUE (settings.addProfile (customNamed ("Mine"), false, true));
    EXPECT_TRUE (settings.addProfile (customNamed ("Mine"), false, true));
    EXPECT_TRUE (settings.addProfile (customNamed ("Mine"), false, true));
    EXPECT_EQ (namesOf (settings), standardNamesAnd ({"Mine", "Mine_1", "Mine_2"}));
    EXPECT_EQ (settings.getProfile ("Mine")->getDescription(), "described");
    EXPECT_TRUE (settings.getProfile ("Mine_1")->getDescription().isEmpty()); // renamed adds are clones
    EXPECT_TRUE (settings.getProfile ("Mine_1")->isRemovable());
    EXPECT_EQ (settings.getNumNonRemovableProfiles(), 7);

    EXPECT_FALSE (settings.addProfile (customNamed ("Mine"), false, false));
    EXPECT_FALSE (settings.addProfile (nullptr, true, true));
    EXPECT_EQ (settings.getNumProfiles(), 10);
}

TEST (DSPSettings, RenameGivesUpAfterAThousandSuffixes)
{
    DSPSettings settings;
    settings.addProfile (customNamed ("X"), false, false);
    for (int i = 1; i <= 1000; ++i)
        settings.addProfile (customNamed ("X_" + juce::String (i)), false, false);

    EXPECT_FALSE (settings.addProfile (customNamed ("X"), false, true));
    EXPECT_EQ (settings.getNumProfiles(), 7 + 1001);
}

TEST (DSPSettings, ReplacingMovesToTheEndAndKeepsTheCurrentProfileValid)
{
    DSPSettings settings;
    settings.addProfile (customNamed ("A"), false, false);
    settings.addProfile (customNamed ("B"), false, false);
    ASSERT_TRUE (settings.setCurrentProfile ("A"));

    ASSERT_TRUE (settings.addProfile (customNamed ("A", -30.0f), true, false));

    EXPECT_EQ (namesOf (settings), standardNamesAnd ({"B", "A"}));
    // The replaced profile was current: its replacement is, not a deleted object.
    EXPECT_EQ (settings.getCurrentProfile(), settings.getProfile ("A"));
    EXPECT_EQ (settings.getCurrentProfile()->getValue ("Integrated Loudness")->getValue().value, -30.0f);
    EXPECT_EQ (settings.getCurrentProfileIndex(), 8);
}

TEST (DSPSettings, CopyAppendsARemovableCloneUnderAFreeName)
{
    DSPSettings settings;
    settings.getProfile ("EBU R128 (2014)")->getValue ("Max. Momentary")->setActive (false, true);

    EXPECT_FALSE (settings.copyProfile ("EBU R128 (2014)", "EBU R128 (2014)"));
    EXPECT_FALSE (settings.copyProfile ("Broadcast", "No such profile"));
    ASSERT_TRUE (settings.copyProfile ("Broadcast", "EBU R128 (2014)"));

    const auto* copy = settings.getProfileAt (7);
    EXPECT_EQ (copy->getName(), "Broadcast");
    EXPECT_TRUE (copy->isRemovable());
    EXPECT_FALSE (copy->isStandardProfile());
    EXPECT_TRUE (copy->getDescription().isEmpty());
    EXPECT_TRUE (copy->hasSameValues (*settings.getProfile ("EBU R128 (2014)")));
    EXPECT_FALSE (copy->getValue ("Max. Momentary")->isActivOnScanning());
    EXPECT_NE (copy->getValueAt (0), settings.getProfile ("EBU R128 (2014)")->getValueAt (0));
}

TEST (DSPSettings, RemovingSelectsThePreviousProfileFirst)
{
    struct Case
    {
        const char* what;
        const char* current;
        const char* removed;
        const char* currentAfter;
    };

    const Case cases[] = {
        {"user profile at index 7", "User", "User", "ITU-R BS. 1770-3"},
        {"not current, previous still selected", "EBU R128 (2011)", "User", "ITU-R BS. 1770-3"},
        {"index 2", "EBU R128 (2020)", "EBU R128 (2020)", "EBU R128 (2014)"},
        {"index 1", "EBU R128 (2014)", "EBU R128 (2014)", "EBU R128 (2011)"},
        {"index 0, current: the next one moves to the front", "EBU R128 (2011)", "EBU R128 (2011)", "EBU R128 (2014)"},
    };

    for (const auto& c : cases)
    {
        DSPSettings settings;
        settings.addProfile (customNamed ("User"), false, false);
        ASSERT_TRUE (settings.setCurrentProfile (c.current)) << c.what;

        ASSERT_TRUE (settings.removeProfile (c.removed)) << c.what;

        EXPECT_EQ (settings.getNumProfiles(), 7) << c.what;
        EXPECT_EQ (settings.indexOfProfile (c.removed), -1) << c.what;
        EXPECT_EQ (settings.getCurrentProfileName(), c.currentAfter) << c.what;
        EXPECT_GE (settings.getCurrentProfileIndex(), 0) << c.what;
    }
}

TEST (DSPSettings, RemovingNeverEmptiesTheList)
{
    DSPSettings settings;
    EXPECT_FALSE (settings.removeProfile ("Nothing"));

    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE (settings.removeProfile (settings.getProfileAt (0)->getName()));

    EXPECT_EQ (settings.getCurrentProfileName(), "ITU-R BS. 1770-3");
    EXPECT_FALSE (settings.removeProfile ("ITU-R BS. 1770-3"));
    EXPECT_EQ (settings.getCurrentProfileName(), "ITU-R BS. 1770-3");
}

TEST (DSPSettings, SelectingSendsAChangeMessageEachTime)
{
    juce::MessageManager::getInstance(); // change messages are posted to it
    DSPSettings settings;
    ChangeCounter counter;
    settings.addChangeListener (&counter);

    EXPECT_FALSE (settings.setCurrentProfile ("Missing"));
    settings.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 0);
    EXPECT_EQ (settings.getCurrentProfileName(), "EBU R128 (2011)");

    EXPECT_TRUE (settings.setCurrentProfile ("ATSC 85"));
    settings.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);

    settings.selectProfile ("ATSC 85"); // already current: still announced
    settings.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 2);

    EXPECT_TRUE (settings.selectProfileAt (4));
    EXPECT_FALSE (settings.selectProfileAt (7));
    settings.dispatchPendingMessages();
    EXPECT_EQ (counter.count, 3);
    EXPECT_EQ (settings.getCurrentProfileName(), "ARIB TR-B32");

    settings.removeChangeListener (&counter);
}

//==============================================================================
std::unique_ptr<juce::XmlElement> storedTree (DSPSettings& settings)
{
    auto element = std::make_unique<juce::XmlElement> (settings.getName());
    settings.storeState (*element);
    // Through text, as the settings file does.
    return juce::parseXML (element->toString());
}

TEST (DSPSettings, StoresUserProfilesAndTheCurrentNameAndRestoresThem)
{
    DSPSettings original;
    original.addProfile (customNamed ("Late show", -27.0f), false, false);
    original.addProfile (customNamed ("Podcast", -16.0f), false, false);
    original.setCurrentProfile ("Late show");

    const auto tree = storedTree (original);
    EXPECT_EQ (tree->getStringAttribute ("currentProfileName"), "Late show");
    ASSERT_EQ (tree->getNumChildElements(), 2); // standard profiles are never stored
    EXPECT_EQ (tree->getChildElement (0)->getTagName(), "ProcessingProfile");

    DSPSettings restored;
    restored.restoreState (*tree);

    EXPECT_EQ (namesOf (restored), namesOf (original));
    EXPECT_EQ (restored.getCurrentProfileName(), "Late show");
    EXPECT_EQ (restored.getProfile ("Podcast")->getDescription(), "described");
    EXPECT_TRUE (restored.getProfile ("Podcast")->hasSameValues (*original.getProfile ("Podcast")));
    EXPECT_TRUE (restored.getProfile ("Podcast")->isRemovable());
}

TEST (DSPSettings, RestoreSkipsDamagedAndStandardEntriesAndUnknownCurrentNames)
{
    DSPSettings source;
    source.addProfile (customNamed ("Good"), false, false);
    source.addProfile (customNamed ("Damaged"), false, false);
    source.addProfile (customNamed ("Marked standard"), false, false);
    source.addProfile (customNamed ("Incomplete"), false, false);
    auto tree = storedTree (source);

    tree->getChildElement (1)->setAttribute ("numValues", 14);
    tree->getChildElement (2)->setAttribute ("isStandardProfile", "1");
    auto* incomplete = tree->getChildElement (3);
    incomplete->removeChildElement (incomplete->getChildElement (0), true);
    incomplete->setAttribute ("numValues", 12);
    tree->setAttribute ("currentProfileName", "Gone");

    DSPSettings restored;
    restored.setCurrentProfile ("ATSC 85");
    restored.restoreState (*tree);

    EXPECT_EQ (namesOf (restored), standardNamesAnd ({"Good"}));
    EXPECT_EQ (restored.getCurrentProfileName(), "ATSC 85");

    tree->removeAttribute ("currentProfileName");
    restored.restoreState (*tree);
    EXPECT_EQ (restored.getCurrentProfileName(), "ATSC 85");
}

TEST (DSPSettings, RestoredProfileNamedLikeAStandardOneReplacesItWithoutLosingTheCurrent)
{
    DSPSettings source;
    source.addProfile (customNamed ("EBU R128 (2011)", -31.0f), true, false);
    const auto tree = storedTree (source);
    ASSERT_EQ (tree->getNumChildElements(), 1);

    DSPSettings restored; // "EBU R128 (2011)" is current after construction
    tree->setAttribute ("currentProfileName", "Not there");
    restored.restoreState (*tree);

    EXPECT_EQ (restored.getProfileAt (6)->getName(), "EBU R128 (2011)");
    EXPECT_EQ (restored.getProfileAt (0)->getName(), "EBU R128 (2014)");
    EXPECT_EQ (restored.getCurrentProfile(), restored.getProfileAt (6));
    EXPECT_EQ (restored.getCurrentProfile()->getValue ("Integrated Loudness")->getValue().value, -31.0f);
}

//==============================================================================
TEST (DSPSettingsThread, WorkersCloneTheCurrentProfileWhileTheListChanges)
{
    DSPSettings settings;
    std::atomic<bool> done{false};
    std::atomic<int> incomplete{0};
    std::atomic<int> clones{0};

    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back ([&]
                              {
            // Each worker copies at least once, also when the editor finishes first.
            do
            {
                const auto copy = settings.cloneCurrentProfile();
                if (! copy->hasAllCatalogueValues() || copy->getNumValues() != 13)
                    ++incomplete;
                settings.getCurrentProfileName();
                settings.getNumProfiles();
                ++clones;
            } while (! done.load()); });

    // The message thread's side: select, replace and remove the current profile.
    for (int round = 0; round < 200; ++round)
    {
        const auto name = "User " + juce::String (round % 5);
        settings.addProfile (customNamed (name, (float)-round / 10.0f), true, false);
        settings.setCurrentProfile (name);
        settings.addProfile (customNamed (name), true, false);
        settings.copyProfile (name + " copy", name);
        settings.removeProfile (name + " copy");
        if (round % 3 == 0)
            settings.removeProfile (name);
    }

    done = true;
    for (auto& t : workers)
        t.join();

    EXPECT_EQ (incomplete.load(), 0);
    EXPECT_GE (clones.load(), 3);
    EXPECT_GE (settings.getCurrentProfileIndex(), 0);
}
} // namespace
