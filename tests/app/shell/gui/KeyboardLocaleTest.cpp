// Keys typed into a real window through the X server (xdotool) under the user's language:
// characters beyond ASCII reach a text box whatever the locale, and typing never switches the
// locale of the process, under which other threads format numbers meanwhile. The box is the
// one the table's filter uses (a juce::TextEditor), in a window of its own.

#include "support/TestLocales.h"

#include "FakeInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace keyboard_locale_test
{
class KeyboardLocaleTest : public testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        if (!fake_input::isAvailable())
            GTEST_SKIP() << "no X display with the test extension";

        if (const auto problem = test_locales::make (GetParam()); problem.isNotEmpty())
            GTEST_SKIP() << problem;

        if (juce::File ("/usr/bin/xdotool").existsAsFile() == false)
            GTEST_SKIP() << "xdotool is not installed (package xdotool)";

        // The user's language, as a desktop session sets it; xdotool reads its text under it.
        ::setenv ("LC_ALL", GetParam(), 1);

        window = std::make_unique<juce::DocumentWindow> ("Keyboard", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (true);
        box.setBounds (0, 0, 400, 32);
        window->setContentNonOwned (&box, true);
        window->setTopLeftPosition (40, 40);
        window->setVisible (true);

        ASSERT_TRUE (fake_input::waitFor ([this]
                                          { return window->isShowing(); },
                                          5000));
        ASSERT_TRUE (fake_input::focusWindowOf (*window, 5000));
        fake_input::waitFor ([this]
                             { return window->isActiveWindow(); },
                             5000);
        editor().grabKeyboardFocus();
        ASSERT_TRUE (fake_input::waitFor ([this]
                                          { return editor().hasKeyboardFocus (true); },
                                          5000));
    }

    void TearDown() override
    {
        window.reset();
        ::unsetenv ("LC_ALL");
    }

    juce::TextEditor& editor() { return box; }

    /** Types the text with xdotool into the window with the keyboard focus and waits until
        xdotool has ended and the box holds as many characters as were typed (at most
        timeoutMs). */
    ::testing::AssertionResult type (const juce::String& text, int delayMs, int timeoutMs)
    {
        // A focus event of the server that comes late gives the keyboard to the window itself:
        // the box takes it back until it keeps it for 300 ms.
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            editor().grabKeyboardFocus();

            if (!fake_input::waitFor ([this]
                                      { return !editor().hasKeyboardFocus (false); },
                                      300))
                break;
        }

        if (!editor().hasKeyboardFocus (false))
            return ::testing::AssertionFailure() << "the text box does not keep the keyboard focus";

        juce::ChildProcess xdotool;

        if (!xdotool.start (juce::StringArray{"xdotool", "type", "--delay", juce::String (delayMs), "--", text}))
            return ::testing::AssertionFailure() << "xdotool could not be started";

        const auto expectedLength = editor().getText().length() + text.length();
        fake_input::waitFor ([&]
                             { return !xdotool.isRunning() && editor().getText().length() >= expectedLength; },
                             timeoutMs);

        if (xdotool.isRunning())
            return ::testing::AssertionFailure() << "xdotool still typing after " << timeoutMs << " ms";

        return ::testing::AssertionSuccess();
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::TextEditor box;
    std::unique_ptr<juce::DocumentWindow> window;
};
} // namespace keyboard_locale_test

using keyboard_locale_test::KeyboardLocaleTest;

TEST_P (KeyboardLocaleTest, LettersBeyondAsciiArriveInATextBox)
{
    const auto text = juce::String (juce::CharPointer_UTF8 ("\xc3\xa4\xc3\xa9\xc4\x9f")); // ä é ğ
    // xdotool binds a letter missing from the keyboard map to a spare key while it types it,
    // and takes the binding back at once: when the program reads the key only after that, the
    // key means nothing. One letter per run, and a letter the binding race lost is typed again
    // (at most three times).
    for (int i = 0; i < text.length(); ++i)
    {
        const auto expected = text.substring (0, i + 1);

        for (int attempt = 0; attempt < 3 && editor().getText() != expected; ++attempt)
            ASSERT_TRUE (type (text.substring (i, i + 1), 30, 2000)) << "letter " << i;
    }

    EXPECT_EQ (editor().getText(), text) << "typed under " << GetParam();
}

// Another thread formats a number over and over while a flood of keys is typed: it must
// never see the decimal comma of the user's locale.
TEST_P (KeyboardLocaleTest, TypingSwitchesNoLocaleUnderOtherThreads)
{
    std::atomic<bool> running{true};
    std::atomic<int> numCommas{0}, numFormatted{0};
    std::thread formatter ([&]
                           {
                               char text[16];

                               while (running.load())
                               {
                                   std::snprintf (text, sizeof (text), "%.1f", 0.5);
                                   numCommas += text[1] == ',' ? 1 : 0;
                                   ++numFormatted;
                               } });

    const auto flood = juce::String::repeatedString ("x", 300);
    const auto typed = type (flood, 1, 60000);
    running = false;
    formatter.join();

    ASSERT_TRUE (typed);
    EXPECT_EQ (editor().getText(), flood);
    EXPECT_GT (numFormatted.load(), 0);
    EXPECT_EQ (numCommas.load(), 0) << "numbers formatted by another thread got a decimal comma under " << GetParam();
}

INSTANTIATE_TEST_SUITE_P (UsersLanguages, KeyboardLocaleTest, testing::Values ("de_DE.UTF-8", "fr_FR.UTF-8", "tr_TR.UTF-8"),
                          [] (const testing::TestParamInfo<const char*>& locale)
                          { return juce::String (locale.param).upToFirstOccurrenceOf ("_", false, false).toStdString(); });
