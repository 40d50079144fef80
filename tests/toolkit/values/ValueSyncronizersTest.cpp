#include "toolkit/values/ValueSyncronizers.h"
#include "toolkit/values/DirectoryPathEditorValueSyncronizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
using quorix::SaveAndCancelableValue;
using quorix::SimpleValue;

template <typename T>
std::unique_ptr<SaveAndCancelableValue<T>> makeValue (T initial)
{
    return std::make_unique<SaveAndCancelableValue<T>> ("test", std::make_unique<SimpleValue<T>> (initial));
}

/** Counts the calls it hears from a value. */
template <typename T>
struct CountingListener : SaveAndCancelableValue<T>::Listener
{
    void valueChanged (SaveAndCancelableValue<T>&) override { ++changes; }
    int changes = 0;
};

/** Runs the message loop until condition holds, at most about a second. */
template <typename Condition>
bool dispatchUntil (Condition condition)
{
    for (int i = 0; i < 200 && !condition(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    return condition();
}

class ValueSyncronizersTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (ValueSyncronizersTest, IntComboShowsPositionAndStoresPickSilently)
{
    struct Case
    {
        int value;
        int expectedSelectedId; // items have the ids 10, 20, 30
    };
    for (const auto& c : {Case{0, 0}, Case{1, 10}, Case{3, 30}, Case{4, 0}, Case{-2, 0}})
    {
        juce::ComboBox box;
        box.addItem ("A", 10);
        box.addItem ("B", 20);
        box.addItem ("C", 30);
        auto value = makeValue (c.value);
        new quorix::ComboboxValueSyncronizer<int> (box, *value);
        EXPECT_EQ (box.getSelectedId(), c.expectedSelectedId) << c.value;
    }

    juce::ComboBox box;
    box.addItemList ({"A", "B", "C"}, 1);
    auto value = makeValue (0);
    new quorix::ComboboxValueSyncronizer<int> (box, *value);
    CountingListener<int> other;
    value->addListener (&other);

    box.setSelectedItemIndex (2, juce::sendNotificationSync);
    EXPECT_EQ (value->getValue(), 3);
    EXPECT_EQ (other.changes, 0); // a pick tells no other listener

    box.setText ("typed", juce::sendNotificationSync); // matches no item
    EXPECT_EQ (value->getValue(), 0);
    value->removeListener (&other);
}

TEST_F (ValueSyncronizersTest, StringComboSelectsMatchingItemOrFirstAndKeepsValue)
{
    struct Case
    {
        juce::String value;
        juce::StringArray items;
        int expectedIndex;
    };
    for (const auto& c : {Case{"B", {"A", "B"}, 1}, Case{"C", {"A", "B"}, 0}, Case{"b", {"A", "B"}, 0},
                          Case{"B", {"A", "B", "B"}, 1}, Case{"A", {}, -1}})
    {
        juce::ComboBox box;
        box.addItemList (c.items, 1);
        auto value = makeValue (c.value);
        new quorix::ComboboxValueSyncronizer<juce::String> (box, *value);
        EXPECT_EQ (box.getSelectedItemIndex(), c.expectedIndex) << c.value;
        EXPECT_EQ (value->getValue(), c.value); // showing another item never rewrites the value
    }

    juce::ComboBox box;
    box.addItemList ({"A", "B"}, 1);
    auto value = makeValue (juce::String ("C"));
    new quorix::ComboboxValueSyncronizer<juce::String> (box, *value);
    CountingListener<juce::String> other;
    value->addListener (&other);

    box.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (value->getValue(), "B");
    EXPECT_EQ (other.changes, 0);
    value->removeListener (&other);
}

TEST_F (ValueSyncronizersTest, ToggleButtonsFollowAndWriteTheirValues)
{
    struct FloatCase
    {
        float value;
        bool shownOn;
    };
    for (const auto& c : {FloatCase{0.0f, false}, FloatCase{1.0f, true}, FloatCase{-0.0f, false},
                          FloatCase{0.25f, true}, FloatCase{std::numeric_limits<float>::quiet_NaN(), true}})
    {
        juce::ToggleButton button;
        auto value = makeValue (c.value);
        new quorix::ToogleButtonValueSyncronizer<float> (button, *value);
        EXPECT_EQ (button.getToggleState(), c.shownOn) << c.value;
        EXPECT_TRUE (button.getClickingTogglesState());
    }

    juce::TextButton boolButton, floatButton; // not toggle buttons by nature: the synchroniser makes them toggle
    auto boolValue = makeValue (true);
    auto floatValue = makeValue (0.0f);
    new quorix::ToogleButtonValueSyncronizer<bool> (boolButton, *boolValue);
    new quorix::ToogleButtonValueSyncronizer<float> (floatButton, *floatValue);
    EXPECT_TRUE (boolButton.getToggleState());
    CountingListener<bool> boolListener;
    CountingListener<float> floatListener;
    boolValue->addListener (&boolListener);
    floatValue->addListener (&floatListener);

    boolButton.triggerClick();
    floatButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&]
                                { return floatValue->getValue() == 1.0f && !boolValue->getValue(); }));
    EXPECT_EQ (boolListener.changes, 1); // the click notifies
    EXPECT_EQ (floatListener.changes, 1);

    floatButton.triggerClick();
    ASSERT_TRUE (dispatchUntil ([&]
                                { return floatValue->getValue() == 0.0f; }));

    boolValue->setValue (true, true);
    EXPECT_TRUE (boolButton.getToggleState());
    boolValue->removeListener (&boolListener);
    floatValue->removeListener (&floatListener);
}

TEST_F (ValueSyncronizersTest, EnableSyncronizerControlsTextEditorInput)
{
    juce::TextEditor editor;
    juce::Label label;
    auto value = makeValue (false);
    new quorix::ComponentEnableSyncronizer (editor, *value);
    new quorix::ComponentEnableSyncronizer (label, *value);

    for (const bool enabled : {false, true, false})
    {
        value->setValue (enabled, true);
        EXPECT_EQ (editor.isEnabled(), enabled);
        EXPECT_EQ (label.isEnabled(), enabled);
        EXPECT_EQ (editor.getWantsKeyboardFocus(), enabled);
        bool self = !enabled, children = !enabled;
        editor.getInterceptsMouseClicks (self, children);
        EXPECT_EQ (self, enabled);
        EXPECT_EQ (children, enabled);
        EXPECT_EQ (editor.getMouseCursor(), juce::MouseCursor (enabled ? juce::MouseCursor::IBeamCursor
                                                                       : juce::MouseCursor::NormalCursor));
    }
}

TEST_F (ValueSyncronizersTest, TextEditorWritesEveryKeystroke)
{
    juce::TextEditor editor;
    auto value = makeValue (juce::String ("start"));
    new quorix::TextEditorValueSyncronizer (editor, *value);
    EXPECT_EQ (editor.getText(), "start");
    // JUCE echoes a text set with a change message through the editor's value, a message
    // later; the user types only after that.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    CountingListener<juce::String> other;
    value->addListener (&other);
    editor.moveCaretToEnd();
    juce::String expected ("start");
    for (const auto* typed : {"!", "?"})
    {
        editor.insertTextAtCaret (typed);
        expected << typed;
        ASSERT_TRUE (dispatchUntil ([&]
                                    { return value->getValue() == expected; }))
            << expected << " / " << value->getValue() << " / " << editor.getText();
    }
    EXPECT_EQ (other.changes, 2);

    value->setValue ("from model", true);
    EXPECT_EQ (editor.getText(), "from model");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // the echoed text change
    EXPECT_EQ (value->getValue(), "from model");
    value->removeListener (&other);
}

TEST_F (ValueSyncronizersTest, SecondControlMakesBothShowTheValue)
{
    juce::ComboBox first, second;
    for (auto* box : {&first, &second})
        box->addItemList ({"A", "B", "C"}, 1);
    auto value = makeValue (2);
    new quorix::ComboboxValueSyncronizer<int> (first, *value);

    first.setSelectedItemIndex (0, juce::dontSendNotification); // the first box drifted away
    new quorix::ComboboxValueSyncronizer<int> (second, *value);
    EXPECT_EQ (first.getSelectedItemIndex(), 1);
    EXPECT_EQ (second.getSelectedItemIndex(), 1);
}

/** Counts its own deletions, so a test sees that a synchroniser ended exactly once. */
struct CountedSyncronizer : quorix::ComboboxValueSyncronizer<int>
{
    CountedSyncronizer (juce::ComboBox& box, SaveAndCancelableValue<int>& boundValue, int& deletions)
        : ComboboxValueSyncronizer (box, boundValue)
        , deleted (deletions)
    {
    }
    ~CountedSyncronizer() override { ++deleted; }
    int& deleted;
};

struct CountedEnableSyncronizer : quorix::ComponentEnableSyncronizer
{
    CountedEnableSyncronizer (juce::Component& c, SaveAndCancelableValue<bool>& boundValue, int& deletions)
        : ComponentEnableSyncronizer (c, boundValue)
        , deleted (deletions)
    {
    }
    ~CountedEnableSyncronizer() override { ++deleted; }
    int& deleted;
};

TEST_F (ValueSyncronizersTest, SyncronizerEndsOnceWhicheverSideGoesFirst)
{
    for (const bool valueFirst : {true, false})
    {
        int deletions = 0, enableDeletions = 0;
        auto box = std::make_unique<juce::ComboBox>();
        box->addItemList ({"A", "B"}, 1);
        auto value = makeValue (1);
        auto enabled = makeValue (true);
        new CountedSyncronizer (*box, *value, deletions);
        new CountedEnableSyncronizer (*box, *enabled, enableDeletions);

        if (valueFirst)
        {
            value.reset();
            enabled.reset();
            EXPECT_EQ (deletions, 1);
            EXPECT_EQ (enableDeletions, 1);
            box->setSelectedItemIndex (1, juce::sendNotificationSync); // nobody listens any more
            box.reset();
        }
        else
        {
            box.reset();
            EXPECT_EQ (deletions, 1);
            EXPECT_EQ (enableDeletions, 1);
            value->setValue (2, true); // the value no longer knows the synchroniser
            enabled->setValue (false, true);
            value.reset();
            enabled.reset();
        }
        EXPECT_EQ (deletions, 1) << valueFirst;
        EXPECT_EQ (enableDeletions, 1) << valueFirst;
    }
}

TEST_F (ValueSyncronizersTest, ValueWithTwoSyncronizersDeletesBoth)
{
    int first = 0, second = 0;
    juce::ComboBox a, b;
    a.addItemList ({"A"}, 1);
    b.addItemList ({"A"}, 1);
    auto value = makeValue (1);
    new CountedSyncronizer (a, *value, first);
    new CountedSyncronizer (b, *value, second);
    value.reset();
    EXPECT_EQ (first, 1);
    EXPECT_EQ (second, 1);
}

/** A temporary folder claimed with mkdtemp, removed with everything in it. */
struct TemporaryFolder
{
    TemporaryFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sonorell-path-XXXXXX").getFullPathName().toStdString();
        if (::mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (juce::String (pattern));
    }
    ~TemporaryFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }
    juce::File folder;
};

TEST_F (ValueSyncronizersTest, ValidDirectoryPathsAreAbsoluteLegalAndWritable)
{
    TemporaryFolder temporary;
    const auto& root = temporary.folder;
    ASSERT_TRUE (root.isDirectory());
    ASSERT_TRUE (root.getChildFile ("with#hash").createDirectory());
    ASSERT_TRUE (root.getChildFile ("file.txt").replaceWithText ("x"));

    // "~" is the home folder: point it at the temporary folder for the test.
    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    ::setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);

    const auto path = root.getFullPathName();
    struct Case
    {
        juce::String text;
        bool valid;
    };
    const Case cases[] = {
        {path, true},
        {"  " + path + "  ", true},      // blanks around are ignored
        {path + "/file.txt", true},      // an existing file: its folder counts
        {path + "/not/yet/there", true}, // a missing folder: the nearest existing one counts
        {"~/", true},                    // the home folder
        {path + "/with#hash", false},    // exists and is writable, but holds a "#"
        {path + "/a:b", false},
        {path + "/a?b", false},
        {path + "/" + juce::String::repeatedString ("x", 1030), false}, // longer than 1024 characters
        {"relative/folder", false},
        {"./here", false},
        {"~user/x", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ (quorix::DirectoryPathEditorValueSyncronizer::isValidDirectoryPath (c.text), c.valid) << c.text.substring (0, 80);

    if (home.isNotEmpty())
        ::setenv ("HOME", home.toRawUTF8(), 1);
    else
        ::unsetenv ("HOME");
}

TEST_F (ValueSyncronizersTest, PathEditorShowsValueAndIgnoresTyping)
{
    TemporaryFolder temporary;
    juce::TextEditor editor;
    auto value = makeValue (temporary.folder);
    new quorix::DirectoryPathEditorValueSyncronizer (editor, *value);
    EXPECT_EQ (editor.getText(), temporary.folder.getFullPathName());

    editor.setText ("/typed", true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (value->getValue(), temporary.folder); // typing alone never reaches the value

    value->setValue (temporary.folder.getChildFile ("sub"), true);
    EXPECT_EQ (editor.getText(), temporary.folder.getChildFile ("sub").getFullPathName());
}
} // namespace
