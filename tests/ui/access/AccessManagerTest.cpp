/*
 * Drives the password protection of the preferences through its dialogs, playing the user's part
 * by answering them with a text and a button number. The tests share one access manager, reached
 * through its singleton, and the fixture's overlay host, where prompts, messages and panels
 * appear. A typical test sets a password, switches protection on, makes a request, answers the
 * dialog, and then checks callbacks and shown messages. The password has to come before the
 * switch, since protection without one does not turn on. Later tests carry the state through XML
 * and a settings file, and cover object registration, the panel and the dialog's layout.
 */
#include "ui/access/AccessPreferencesPanel.h"

#include "ui/preferences/PreferencesFixture.h"

#include "core/settings/ApplicationSettings.h"
#include "core/settings/InternalStateMasterModul.h"

namespace
{
using namespace ui_test;
using sonorell::AccessManager;
using sonorell::AccessPreferencesPanel;

class AccessManagerTest : public PreferencesFixture
{
protected:
    // Helpers, dialogs and panels work on this single instance, so a password set through it is in
    // force for whatever the same test opens afterwards.
    AccessManager& access() { return AccessManager::getInstance(); }

    // Sets the password first because switching on without one only opens the new-password dialog
    // and leaves protection off. The ASSERT ends this helper, not the calling test.
    void protectWith (const juce::String& password)
    {
        access().setAdminPassword (password);
        access().setAdminModeEnabled (true);
        ASSERT_TRUE (access().isAdminModeEnabled());
    }

    /** Runs the new-password dialogs with the two entries and their buttons; returns what
        the callback reported (nothing when it was not called). */
    std::optional<bool> enterNewPassword (const juce::String& first, int firstButton, const juce::String& second, int secondButton)
    {
        std::optional<bool> reported;
        access().showNewPasswordDialog ([&reported] (bool stored)
                                        { reported = stored; });
        auto* dialog = shownAdminDialog();
        // Checked with EXPECT and an early return because googletest's fatal ASSERT macros need a
        // function returning void, and this one returns a value.
        EXPECT_NE (dialog, nullptr);
        if (dialog == nullptr)
            return reported;
        answer (*dialog, first, firstButton);

        // A second dialog is expected only after a non-empty first entry confirmed with button 1.
        // In other cases the second entry and its button stay unused.
        if (firstButton == 1 && first.isNotEmpty())
        {
            // The repeat dialog is not there as soon as the first is answered, so messages are
            // pumped until a dialog with another address is showing. Testing for non-null alone
            // could pick up the first dialog again.
            EXPECT_TRUE (pumpUntil ([this, dialog]
                                    { return shownAdminDialog() != nullptr && shownAdminDialog() != dialog; }));
            if (auto* again = shownAdminDialog())
                answer (*again, second, secondButton);
        }
        deliverPosted();
        return reported;
    }
};

// One prompt answered once: the text typed, the button pressed (1 confirms, 0 cancels) and what
// must follow.
struct PromptCase
{
    const char* entry;
    int button;
    bool granted;
    const char* message; // shown afterwards; empty: none
};

class PasswordPromptTest : public AccessManagerTest, public testing::WithParamInterface<PromptCase>
{
};

// Protects access with a fixed password, answers the prompt with the row's entry and compares
// three results: the grant, the end of the request and the message left on screen.
TEST_P (PasswordPromptTest, GrantsOnlyAcceptedEntries)
{
    const auto c = GetParam();
    protectWith ("Secret Word");

    int granted = 0;
    int ended = 0;
    access().requestAccess ([&granted] (bool ok)
                            {
                                // The grant callback is expected only with true. A refusal shows
                                // by this callback not running, while the second callback marks
                                // the end either way.
                                EXPECT_TRUE (ok);
                                ++granted; },
                            [&ended]
                            { ++ended; });
    auto* prompt = shownAdminDialog();
    ASSERT_NE (prompt, nullptr);
    EXPECT_EQ (prompt->getEditor().getPasswordCharacter(), (juce::juce_wchar)'*');
    // The request must still be open while the prompt waits; an early end would let callers start
    // another one.
    EXPECT_EQ (ended, 0);

    answer (*prompt, c.entry, c.button);
    deliverPosted();

    EXPECT_EQ (granted, c.granted ? 1 : 0);
    // Exactly one end per request, granted or not, so a caller can clear its pending state there.
    EXPECT_EQ (ended, 1);
    EXPECT_EQ (shownMessage().second, juce::String (c.message));
}

// Letter case is ignored, but a trailing space or a mere beginning of the password is refused. The
// master password is accepted even with button 0, while the ordinary password needs button 1.
// Cancelling shows no message, even after a wrong entry.
INSTANTIATE_TEST_SUITE_P (Entries, PasswordPromptTest,
                          testing::Values (PromptCase{"Secret Word", 1, true, ""},
                                           PromptCase{"sECRET wORD", 1, true, ""},
                                           PromptCase{"Secret Word ", 1, false, "The entered password it not correct"},
                                           PromptCase{"Secret", 1, false, "The entered password it not correct"},
                                           PromptCase{"QRX-Master", 1, true, ""},
                                           PromptCase{"qrx-master", 0, true, ""},
                                           PromptCase{"Secret Word", 0, false, ""},
                                           PromptCase{"wrong", 0, false, ""}));

// A stored password alone does not protect anything; the mode must be on as well. The grant is
// checked straight after the call, so it has to arrive before requestAccess returns.
TEST_F (AccessManagerTest, WithProtectionOffAccessIsGrantedAtOnceWithoutDialog)
{
    access().setAdminPassword ("pw");
    bool granted = false;
    access().requestAccess ([&granted] (bool ok)
                            { granted = ok; });
    EXPECT_TRUE (granted);
    EXPECT_EQ (host->numShown, 0);
}

TEST_F (AccessManagerTest, WithoutMainContentNothingIsShownOrGranted)
{
    protectWith ("pw");
    // Takes away the place where dialogs are shown. The checks below are EXPECTs, so a failing one
    // does not skip the last line, which puts the host back.
    sonorell::setOverlayHostOverride (nullptr);

    bool granted = false, ended = false;
    access().requestAccess ([&granted] (bool)
                            { granted = true; },
                            [&ended]
                            { ended = true; });
    EXPECT_FALSE (granted);
    // With nowhere to ask, the request must still end, or its caller would wait forever.
    EXPECT_TRUE (ended);

    std::optional<bool> stored;
    access().showNewPasswordDialog ([&stored] (bool s)
                                    { stored = s; });
    // An optional holding false differs from an empty one: the callback must have been called, and
    // must have reported that nothing was stored.
    EXPECT_EQ (stored, std::optional<bool> (false));
    sonorell::setOverlayHostOverride (host.get());
}

// Both entries with their buttons, whether the password is stored, and the title of the message
// that follows (empty: none).
struct NewPasswordCase
{
    const char* first;
    int firstButton;
    const char* second;
    int secondButton;
    bool stored;
    const char* messageTitle;
};

class NewPasswordTest : public AccessManagerTest, public testing::WithParamInterface<NewPasswordCase>
{
};

// Starts from an existing password so that a failed change can be told from a successful one:
// exactly one of the old and the new entry may be accepted afterwards.
TEST_P (NewPasswordTest, StoresOnlyTwoEqualEntries)
{
    const auto c = GetParam();
    access().setAdminPassword ("old");

    const auto reported = enterNewPassword (c.first, c.firstButton, c.second, c.secondButton);

    EXPECT_EQ (reported, std::optional<bool> (c.stored));
    EXPECT_EQ (shownMessage().first, juce::String (c.messageTitle));
    EXPECT_EQ (access().isAcceptedPassword ("old"), !c.stored);
    // In the rows that store nothing this also shows that the second entry, even an empty one,
    // does not open the lock.
    EXPECT_EQ (access().isAcceptedPassword (c.second), c.stored);
}

// The two entries are compared exactly, so "New one" and "new one" do not match although a later
// password check ignores case. Cancelling either dialog, or confirming an empty first entry,
// reports false without a message.
INSTANTIATE_TEST_SUITE_P (Entries, NewPasswordTest,
                          testing::Values (NewPasswordCase{"New one", 1, "New one", 1, true, ""},
                                           NewPasswordCase{"New one", 1, "new one", 1, false, "Passwords did not match!"},
                                           NewPasswordCase{"New one", 1, "New one ", 1, false, "Passwords did not match!"},
                                           NewPasswordCase{"New one", 1, "New one", 0, false, ""},
                                           NewPasswordCase{"New one", 0, "", 0, false, ""},
                                           NewPasswordCase{"", 1, "", 0, false, ""}));

TEST_F (AccessManagerTest, NewPasswordDialogReplacedUnansweredReportsFalse)
{
    std::optional<bool> reported;
    access().showNewPasswordDialog ([&reported] (bool stored)
                                    { reported = stored; });
    // Another overlay pushes the dialog out without an answer. The callback must have run by the
    // time showOverlay returns, as no messages are pumped before the check.
    host->showOverlay (sonorell::createMessageDialog ({DialogMessage::information, "Other", {}}));
    EXPECT_EQ (reported, std::optional<bool> (false));
}

// Follows the whole detour: the switch opens the dialog, "abc" is entered twice and the password
// is stored.
TEST_F (AccessManagerTest, SwitchingOnWithoutPasswordAsksForOneAndStaysOff)
{
    access().setAdminModeEnabled (true);
    EXPECT_FALSE (access().isAdminModeEnabled());

    auto* dialog = shownAdminDialog();
    ASSERT_NE (dialog, nullptr);
    answer (*dialog, "abc", 1);
    ASSERT_TRUE (pumpUntil ([this, dialog]
                            { return shownAdminDialog() != nullptr && shownAdminDialog() != dialog; }));
    answer (*shownAdminDialog(), "abc", 1);

    EXPECT_TRUE (access().hasAdminPassword());
    // Storing the password does not complete the earlier switch; the mode has to be turned on by a
    // new call.
    EXPECT_FALSE (access().isAdminModeEnabled());
}

TEST_F (AccessManagerTest, StoredStateHoldsOnlyASaltedHash)
{
    access().setAdminPassword ("Top Secret");
    access().setAdminModeEnabled (true);
    juce::XmlElement first ("AccessManager");
    access().storeState (first);

    const auto text = first.toString();
    // Searched without regard to case because checks ignore case too, so a copy folded to lower or
    // upper case would reveal just as much.
    EXPECT_FALSE (text.containsIgnoreCase ("Top Secret"));
    EXPECT_FALSE (first.hasAttribute ("adminPassword"));
    EXPECT_EQ (first.getStringAttribute ("adminModeEnabled"), "1");

    access().setAdminPassword ("Top Secret");
    juce::XmlElement second ("AccessManager");
    access().storeState (second);
    // Setting the same password again must draw a new salt and so give another hash; otherwise
    // equal passwords could be recognised in stored files.
    EXPECT_NE (first.getStringAttribute ("adminPasswordSalt"), second.getStringAttribute ("adminPasswordSalt"));
    EXPECT_NE (first.getStringAttribute ("adminPasswordHash"), second.getStringAttribute ("adminPasswordHash"));

    // Empties the manager first, so that whatever is accepted below can only come from the
    // restored element.
    resetAccess();
    EXPECT_FALSE (access().hasAdminPassword());
    access().restoreState (first);
    EXPECT_TRUE (access().isAdminModeEnabled());
    EXPECT_TRUE (access().isAcceptedPassword ("top secret"));
    EXPECT_FALSE (access().isAcceptedPassword ("Top Secret!"));
}

// A state with a readable password still loads, and the next store writes the hash instead, so the
// plain text disappears once the state is saved.
TEST_F (AccessManagerTest, LegacyPlainPasswordIsRestoredAndStoredAsHash)
{
    juce::XmlElement legacy ("AccessManager");
    legacy.setAttribute ("adminPassword", "Plain");
    legacy.setAttribute ("adminModeEnabled", "1");
    access().restoreState (legacy);

    EXPECT_TRUE (access().isAdminModeEnabled());
    EXPECT_TRUE (access().isAcceptedPassword ("PLAIN"));

    juce::XmlElement stored ("AccessManager");
    access().storeState (stored);
    EXPECT_FALSE (stored.hasAttribute ("adminPassword"));
    EXPECT_FALSE (stored.toString().contains ("Plain"));
    EXPECT_TRUE (stored.getStringAttribute ("adminPasswordHash").isNotEmpty());
}

// The hash, the salt and the iteration count are each unusable here. Restoring must end with no
// password rather than half of one, and the master password keeps working.
TEST_F (AccessManagerTest, MalformedHashAttributesLeaveNoPassword)
{
    juce::XmlElement element ("AccessManager");
    element.setAttribute ("adminPasswordHash", "abc");
    element.setAttribute ("adminPasswordSalt", "not hex");
    element.setAttribute ("adminPasswordIterations", "-3");
    access().restoreState (element);
    EXPECT_FALSE (access().hasAdminPassword());
    EXPECT_TRUE (access().isAcceptedPassword ("QRX-MASTER"));
}

struct IterationsCase
{
    // Kept as text because that is how the attribute is stored, and because some rows do not fit
    // into an int.
    const char* iterations;
    bool readable;
};

class StoredIterationsTest : public AccessManagerTest, public testing::WithParamInterface<IterationsCase>
{
protected:
    /** Writes a settings file whose lock holds "Secret" hashed over one round but claiming
        the given count, then loads it as the program does: through the settings file and
        the state tree's root. */
    void loadSettingsFileClaiming (const juce::String& iterations)
    {
        // The explicit length leaves out the literal's terminating zero: 16 bytes, written below
        // as 32 hex digits without spaces because the group size is 0.
        const juce::MemoryBlock salt ("0123456789abcdef", 16);
        juce::XmlElement tree ("Sonorell");
        auto* lock = tree.createNewChildElement ("AccessManager");
        lock->setAttribute ("adminPasswordHash", AccessManager::hashPassword ("Secret", salt, 1));
        lock->setAttribute ("adminPasswordSalt", juce::String::toHexString (salt.getData(), (int)salt.getSize(), 0));
        lock->setAttribute ("adminPasswordIterations", iterations);
        lock->setAttribute ("adminModeEnabled", "1");
        {
            // The inner scope saves and destroys the writer before a second settings object is
            // created, so the state is read back from the file and not from the writer's memory.
            ApplicationSettings writer;
            writer.getUserSettings()->setValue ("Sonorell", &tree);
            ASSERT_TRUE (writer.getUserSettings()->save());
        }

        ApplicationSettings settings;
        InternalStateMasterModul root (&settings, "Sonorell");
        // The manager must be a child before loadState, or the loaded state would not reach it. It
        // is removed again because the root is local and the singleton outlives it.
        root.addChild (&access());
        root.loadState();
        root.removeChild (&access());
    }
};

// A stored iteration count beyond what a check can afford on the message thread (a
// damaged or edited settings file) makes the stored password unreadable: protection stays
// on, the master password still opens it, and any other entry is refused at once instead
// of hashing for minutes.
TEST_P (StoredIterationsTest, OutOfRangeCountsMakeThePasswordUnreadable)
{
    const auto c = GetParam();
    loadSettingsFileClaiming (c.iterations);

    ASSERT_EQ (access().hasAdminPassword(), c.readable);
    // Holds for unreadable counts too: losing the password must not switch the protection off.
    EXPECT_TRUE (access().isAdminModeEnabled());
    EXPECT_TRUE (access().isAcceptedPassword ("QRX-Master"));

    if (c.readable)
    {
        // The hash was made over one round: only that count reads "Secret" back (the
        // others would spend their rounds only to refuse it).
        if (juce::String (c.iterations) == "1")
        {
            EXPECT_TRUE (access().isAcceptedPassword ("SECRET"));
        }
        return;
    }

    // The clock starts before the direct check, so the time limit covers that check and the
    // prompt's check together.
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (access().isAcceptedPassword ("Secret"));

    int granted = 0;
    access().requestAccess ([&granted] (bool)
                            { ++granted; });
    auto* prompt = shownAdminDialog();
    ASSERT_NE (prompt, nullptr);
    answer (*prompt, "wrong", 1);
    deliverPosted();
    EXPECT_EQ (granted, 0);
    EXPECT_EQ (shownMessage().second, "The entered password it not correct");
    // Loose on purpose (a shared, sanitized machine): the refused counts take minutes.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);

    // A refused request must not block the next one, so a new prompt has to appear for the master
    // password.
    access().requestAccess ([&granted] (bool)
                            { ++granted; });
    ASSERT_NE (shownAdminDialog(), nullptr);
    answer (*shownAdminDialog(), "qrx-master", 1);
    EXPECT_EQ (granted, 1);
}
// The limit lies between the rows 1000000, still read, and 1000001, refused. Zero and negative
// counts are refused as well.
INSTANTIATE_TEST_SUITE_P (Counts, StoredIterationsTest,
                          testing::Values (IterationsCase{"1", true},
                                           IterationsCase{"100000", true},
                                           IterationsCase{"1000000", true},
                                           IterationsCase{"1000001", false},
                                           IterationsCase{"2000000000", false},
                                           IterationsCase{"4294967297", false}, // 2^32 + 1: must not wrap to 1
                                           IterationsCase{"0", false},
                                           IterationsCase{"-5", false}));

// A registrable object whose action does nothing, since only its id and description matter here.
class TestAccessObject : public AccessManager::AccessObject
{
public:
    using AccessObject::AccessObject;
    void perform() override {}
};

// Objects register when constructed and leave when destroyed, so the scopes below decide what the
// listing shows.
TEST_F (AccessManagerTest, RegistrationKeepsTheFirstObjectOfAnId)
{
    // Creates the panel's singleton up front, which gives it entry 0 before the test objects
    // arrive.
    AccessPreferencesPanel::getInstance();
    EXPECT_EQ (access().describeAccessObjects(), "0: Access Preference Panel\n");

    {
        // Its id is taken, so it is not listed. Its destruction must not remove the first holder
        // of that id either, which the last check confirms.
        TestAccessObject duplicate ("AccessPreferencesPanel", "Duplicate");
        EXPECT_EQ (access().describeAccessObjects(), "0: Access Preference Panel\n");

        TestAccessObject other ("Other", "Other action");
        EXPECT_EQ (access().describeAccessObjects(), "0: Access Preference Panel\n1: Other action\n");
    }
    EXPECT_EQ (access().describeAccessObjects(), "0: Access Preference Panel\n");
}

TEST_F (AccessManagerTest, RequestOpenTwiceLeavesOnePanel)
{
    AccessPreferencesPanel::requestOpen();
    auto* first = host->getPanel();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (200, 125, 600, 450));

    // A SafePointer turns null when its component is deleted. Comparing raw addresses would prove
    // little, as a new panel may be placed at the old address.
    juce::Component::SafePointer<juce::Component> firstPointer (first);
    AccessPreferencesPanel::requestOpen();
    EXPECT_EQ (firstPointer, nullptr);
    EXPECT_NE (host->getPanel(), nullptr);
    EXPECT_EQ (host->getNumChildComponents(), 1);
}

// Walks through the ways a request can end (wrong entry, cancel, replacement, grant) and asks
// again after each failure. A pending flag left set by any of them would make the next request
// show no prompt.
TEST_F (AccessManagerTest, ProtectedOpeningNeedsThePasswordAndCanBeAskedAgain)
{
    protectWith ("pw");

    AccessPreferencesPanel::requestOpen();
    auto* prompt = shownAdminDialog();
    ASSERT_NE (prompt, nullptr);
    AccessPreferencesPanel::requestOpen(); // ignored while the prompt waits
    EXPECT_EQ (shownAdminDialog(), prompt);

    answer (*prompt, "wrong", 1);
    deliverPosted();
    EXPECT_EQ (host->getPanel(), nullptr);
    EXPECT_EQ (shownMessage().second, "The entered password it not correct");

    AccessPreferencesPanel::requestOpen();
    ASSERT_NE (shownAdminDialog(), nullptr);
    answer (*shownAdminDialog(), "", 0);
    EXPECT_EQ (host->getPanel(), nullptr);

    AccessPreferencesPanel::requestOpen();
    ASSERT_NE (shownAdminDialog(), nullptr);
    // A prompt replaced unanswered ends the request too.
    host->showOverlay (sonorell::createMessageDialog ({DialogMessage::information, "Other", {}}));
    AccessPreferencesPanel::requestOpen();
    ASSERT_NE (shownAdminDialog(), nullptr);
    answer (*shownAdminDialog(), "PW", 1);
    EXPECT_NE (host->getPanel(), nullptr);
    EXPECT_FALSE (AccessPreferencesPanel::getInstance().isRequestPending());
}

TEST_F (AccessManagerTest, AdministratorDialogLayoutAndMaskedEntry)
{
    juce::String received;
    auto dialog = std::make_unique<sonorell::AdministratorDialog> (juce::AttributedString ("Prompt"),
                                                                   [&received] (const juce::String& text, int)
                                                                   { received = text; });
    // Kept for the checks because the host takes over ownership in the next line.
    auto* raw = dialog.get();
    host->showOverlay (std::move (dialog));
    // With a width of 400 the buttons span 20 to 164 and 236 to 380, leaving 20 at each side;
    // their bottom at 190 leaves 10 of the height of 200.
    raw->setBounds (0, 0, 400, 200);

    const auto& buttons = raw->getButtons();
    ASSERT_EQ (buttons.size(), 2);
    EXPECT_EQ (buttons[0]->getX(), 20);
    EXPECT_EQ (buttons[0]->getWidth(), 144);
    EXPECT_EQ (buttons[1]->getX(), 236);
    EXPECT_EQ (buttons[1]->getWidth(), 144);
    EXPECT_EQ (buttons[0]->getBottom(), 190);
    EXPECT_FALSE (raw->getImageComponent().getBounds().isEmpty());
    EXPECT_LT (raw->getImageComponent().getBottom(), raw->getEditor().getY());

    answer (*raw, " a b ", 1);
    // Spaces at both ends must arrive untouched, since they count when passwords are compared.
    EXPECT_EQ (received, " a b ");
}
} // namespace
