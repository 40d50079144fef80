#include "app/shell/ApplicationStateRoot.h"
#include "app/shell/Peer.h"
#include "app/shell/SonorellApp.h"
#include "app/shell/SonorellWindow.h"
#include "app/table/TableModel.h"
#include "core/CommonHeaderConstants.h"
#include "core/settings/ApplicationSettings.h"
#include "engine/support/TemporaryHome.h"
#include "ui/support/LookFixture.h"

#include <gtest/gtest.h>

using sonorell::ApplicationStateRoot;

namespace
{
const juce::String currentVersion = sonorell::SonorellApp::makeApplicationVersion (CommonHeaderConstants::getApplicationVersion());
const juce::String currentRelease = CommonHeaderConstants::getApplicationVersion().upToFirstOccurrenceOf ("+", false, false);

/** Writes a settings file whose tree carries the version (none when empty) and a table
    sort key of 3. */
void writeStoredTree (const juce::String& version, bool withVersion)
{
    ApplicationSettings settings;
    juce::XmlElement tree ("Sonorell");
    if (withVersion)
        tree.setAttribute (ApplicationStateRoot::versionKey, version);
    auto* peer = tree.createNewChildElement ("Peer");
    peer->createNewChildElement ("TableModel")->setAttribute ("tableSortState", 3);
    settings.getUserSettings()->setValue ("Sonorell", &tree);
    settings.getUserSettings()->saveIfNeeded();
}

/** A module that only carries its children, as the Peer does. */
struct CarrierModule : public InternalStateModul
{
    CarrierModule()
        : InternalStateModul ("Peer")
    {
    }
    void restoreState (const juce::XmlElement&) override {}
    void storeState (juce::XmlElement&) override {}
};

struct AcceptanceCase
{
    const char* name;
    juce::String storedVersion;
    bool withVersion;
    bool accepted;
};

class StateAcceptanceTest : public testing::TestWithParam<AcceptanceCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    TemporaryHome home;
};
} // namespace

TEST_P (StateAcceptanceTest, ATreeOfThisReleaseIsReadAndAnyOtherIsSetAside)
{
    const auto& c = GetParam();
    writeStoredTree (c.storedVersion, c.withVersion);

    ApplicationSettings settings;
    IOProvider ioProvider;
    Core core (&ioProvider, &settings);
    ApplicationStateRoot root (&settings, currentVersion);
    CarrierModule peer;
    TableModel model (core);
    root.addChild (&peer);
    peer.addChild (&model);

    root.loadState();

    EXPECT_EQ (model.getTableSortState(), c.accepted ? 3 : 1);
    const auto unreadable = settings.getUserSettings()->getFile().getSiblingFile ("Sonorell.settings.unreadable");
    EXPECT_EQ (unreadable.existsAsFile(), !c.accepted);

    auto stored = settings.getUserSettings()->getXmlValue ("Sonorell");
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute (ApplicationStateRoot::versionKey), c.accepted ? c.storedVersion : currentVersion);

    // The next save names this build, whichever build wrote the file.
    root.saveState();
    stored = settings.getUserSettings()->getXmlValue ("Sonorell");
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute (ApplicationStateRoot::versionKey), currentVersion);
    EXPECT_EQ (stored->getChildByName ("Peer")->getChildByName ("TableModel")->getIntAttribute ("tableSortState"), c.accepted ? 3 : 1);
    root.removeChild (&peer);
}

INSTANTIATE_TEST_SUITE_P (
    Versions, StateAcceptanceTest,
    testing::Values (AcceptanceCase{"Exact", currentVersion, true, true},
                     // Another commit of this release (a git pull), in either case.
                     AcceptanceCase{"OtherCommit", currentRelease + "+0000000.0000000", true, true},
                     AcceptanceCase{"OtherCommitUpperCase", currentVersion.toUpperCase(), true, true},
                     AcceptanceCase{"OtherRelease", "0." + currentRelease + currentVersion.fromFirstOccurrenceOf ("+", true, false), true, false},
                     AcceptanceCase{"LongerRelease", currentRelease + ".1+0000000.0000000", true, false},
                     AcceptanceCase{"CommitAlone", "+0000000.0000000", true, false},
                     AcceptanceCase{"Missing", {}, false, false}),
    [] (const testing::TestParamInfo<AcceptanceCase>& param)
    { return std::string (param.param.name); });

/** The product look, which the menu bar's sort box reads, as the main window installs it. */
class StoredSortTest : public ui_test::LookFixture
{
};

TEST_F (StoredSortTest, KeyAndDirectionSurviveAStartAndAQuit)
{
    TemporaryHome home;

    // A settings file of this version sorting by "Name", descending.
    {
        ApplicationSettings settings;
        juce::XmlElement tree ("Sonorell");
        tree.setAttribute (ApplicationStateRoot::versionKey, currentVersion);
        auto* table = tree.createNewChildElement ("Peer")->createNewChildElement ("TableModel");
        table->setAttribute ("tableSortState", 3);
        table->setAttribute ("tableSortOrder", 0);
        settings.getUserSettings()->setValue ("Sonorell", &tree);
        settings.getUserSettings()->saveIfNeeded();
    }

    // Started as the program starts: the window's content with its menu bar first, then the
    // stored state, then the message loop; quit saves the state again.
    ApplicationSettings settings;
    IOProvider ioProvider;
    Core core (&ioProvider, &settings);
    sonorell::Peer peer (nullptr, core);
    peer.initialiseComponents();
    peer.setSize (1000, 700);
    ApplicationStateRoot root (&settings, currentVersion);
    root.addChild (&peer);
    core.notifyListeners (Core::processingStateChanged, true); // as the window does
    root.loadState();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    EXPECT_EQ (peer.getTableModel().getSortSettings(), std::make_pair (3, false));
    root.saveState();
    root.removeChild (&peer);

    const auto stored = settings.getUserSettings()->getXmlValue ("Sonorell");
    ASSERT_NE (stored, nullptr);
    const auto* table = stored->getChildByName ("Peer") != nullptr ? stored->getChildByName ("Peer")->getChildByName ("TableModel") : nullptr;
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (table->getIntAttribute ("tableSortState"), 3);
    EXPECT_FALSE (table->getBoolAttribute ("tableSortOrder", true));
}

TEST (ApplicationVersion, IsTheVersionTextDotTheRevision)
{
    EXPECT_EQ (sonorell::SonorellApp::makeApplicationVersion ("1.0.0+a1b2c3d"), "1.0.0+a1b2c3d.a1b2c3d");
    EXPECT_TRUE (currentVersion.startsWith (CommonHeaderConstants::getApplicationVersion() + "."));
}

TEST (ApplicationStateRootTest, StoresTheVersionAndNoWindowStateWithoutAWindow)
{
    ApplicationStateRoot root (nullptr, "1.0.0+a1b2c3d.a1b2c3d");
    juce::XmlElement element ("Sonorell");
    root.storeState (element);
    EXPECT_EQ (element.getStringAttribute (ApplicationStateRoot::versionKey), "1.0.0+a1b2c3d.a1b2c3d");
    EXPECT_FALSE (element.hasAttribute (ApplicationStateRoot::windowStateKey));
    root.restoreState (element); // no window: nothing to move, nothing fails
}

//==============================================================================
TEST (SonorellWindowTest, BoundsFollowTheUserArea)
{
    using W = sonorell::SonorellWindow;
    EXPECT_EQ (W::getInitialBounds ({0, 0, 1920, 1040}), juce::Rectangle<int> (50, 50, 1820, 940));
    EXPECT_EQ (W::getInitialBounds ({100, 30, 1280, 800}), juce::Rectangle<int> (150, 80, 1180, 700));
    EXPECT_EQ (W::getInitialBounds ({0, 0, 100, 100}), juce::Rectangle<int> (50, 50, 0, 0));
    EXPECT_EQ (W::getInitialBounds ({0, 0, 80, 2000}), juce::Rectangle<int> (50, 50, 0, 1900));
}

TEST (SonorellWindowTest, TitleHasTwoSpacesBeforeTheVersion)
{
    EXPECT_EQ (sonorell::SonorellWindow::getTitle(), "Sonorell  v" + CommonHeaderConstants::getApplicationVersion());
}
