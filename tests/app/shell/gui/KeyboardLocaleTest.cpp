// Keys typed into the real main window through the X server (xdotool) under the user's
// language: characters beyond ASCII reach the table's filter box whatever the locale, and a
// flood of keys typed while the watch folder processes files switches no locale under the
// threads that write the reports meanwhile. The Peer builds the filter box but does not show
// it; the test puts that very box (wired to the window's table model) on the Peer.

#include "app/shell/ApplicationStateRoot.h"
#include "app/shell/Peer.h"
#include "app/shell/SonorellWindow.h"
#include "app/table/TableModel.h"
#include "core/watch/WatchFolder.h"
#include "engine/naming/IOProvider.h"

#include "core/support/WorkerFixtures.h"
#include "engine/support/TemporaryHome.h"
#include "support/TestLocales.h"

#include "FakeInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

namespace keyboard_locale_test
{
/** A number written with a decimal comma ("-0,6 dBTP"), as printf writes it under
    de_DE, fr_FR or tr_TR. */
bool holdsDecimalComma (const juce::String& text)
{
    static const std::regex decimalComma (R"(\d,\d)");
    return std::regex_search (text.toStdString(), decimalComma);
}

/** A number written with a decimal point. */
bool holdsDecimalPoint (const juce::String& text)
{
    static const std::regex decimalPoint (R"(\d\.\d)");
    return std::regex_search (text.toStdString(), decimalPoint);
}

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

        ASSERT_TRUE (input.createDirectory() && output.createDirectory() && staging.createDirectory());
        io.setWatchfolderInputDir (input);
        io.setWatchfolderOutputDir (output);
        core = std::make_unique<Core> (&io, nullptr);
        core->initialise();
        // Normalising writes a report of the input and one of the output for every take.
        core->setProcessingWithNormalizing (true);
        auto watch = std::make_unique<WatchFolder> (*core);
        watch->setRescanIntervalMs (50); // the program lists every 3 s; the test needs no wait
        core->setWatchFolder (std::move (watch));

        window = std::make_unique<sonorell::SonorellWindow> (*core, root, [] {});
        window->setVisible (true);
        auto& filter = peer().getFilterComponent();
        peer().addAndMakeVisible (filter);
        filter.setBounds (peer().getLocalBounds().withSizeKeepingCentre (400, 32));

        ASSERT_TRUE (fake_input::waitFor ([this]
                                          { return window->isShowing(); },
                                          10000));
        ASSERT_TRUE (fake_input::focusWindowOf (*window, 10000));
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
        if (core != nullptr)
            core->setWatchfolderEnabled (false);

        if (window != nullptr)
            peer().removeChildComponent (&peer().getFilterComponent());

        window.reset();
        core.reset();
        ::unsetenv ("LC_ALL");
    }

    sonorell::Peer& peer() const { return *window->getPeerContent(); }
    juce::TextEditor& editor() const { return peer().getFilterComponent().getEditor(); }

    /** The component takes the keyboard back until it keeps it for 300 ms: a focus event of
        the server that comes late gives the keyboard to the window itself. */
    static ::testing::AssertionResult keepFocus (juce::Component& component)
    {
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            component.grabKeyboardFocus();

            if (!fake_input::waitFor ([&component]
                                      { return !component.hasKeyboardFocus (false); },
                                      300))
                return ::testing::AssertionSuccess();
        }

        return component.hasKeyboardFocus (false) ? ::testing::AssertionSuccess()
                                                  : ::testing::AssertionFailure() << "the component does not keep the keyboard focus";
    }

    /** Starts xdotool typing the text into the window with the keyboard focus. */
    static ::testing::AssertionResult startTyping (juce::ChildProcess& xdotool, const juce::String& text, int delayMs)
    {
        if (!xdotool.start (juce::StringArray{"xdotool", "type", "--delay", juce::String (delayMs), "--", text}))
            return ::testing::AssertionFailure() << "xdotool could not be started";

        return ::testing::AssertionSuccess();
    }

    /** Types the text into the filter box and waits until xdotool has ended and the box holds
        as many characters as were typed (at most timeoutMs). */
    ::testing::AssertionResult type (const juce::String& text, int delayMs, int timeoutMs)
    {
        if (auto focused = keepFocus (editor()); !focused)
            return focused;

        juce::ChildProcess xdotool;

        if (auto started = startTyping (xdotool, text, delayMs); !started)
            return started;

        const auto expectedLength = editor().getText().length() + text.length();
        fake_input::waitFor ([&]
                             { return !xdotool.isRunning() && editor().getText().length() >= expectedLength; },
                             timeoutMs);

        if (xdotool.isRunning())
            return ::testing::AssertionFailure() << "xdotool still typing after " << timeoutMs << " ms";

        return ::testing::AssertionSuccess();
    }

    /** Counts the key presses that reach the window, passing them on. */
    struct KeyCounter : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress&, juce::Component*) override
        {
            ++numKeys;
            return false;
        }

        int numKeys = 0;
    };

    /** The files a user sees: the watch folder keeps its hidden lock file in its input. */
    static juce::Array<juce::File> filesIn (const juce::File& folder, const juce::String& pattern = "*")
    {
        return folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, true, pattern);
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TemporaryHome home;
    juce::File input = home.scratch().getChildFile ("watch-in");
    juce::File output = home.scratch().getChildFile ("watch-out");
    juce::File staging = home.scratch().getChildFile ("staging");
    IOProvider io;
    std::unique_ptr<Core> core;
    sonorell::ApplicationStateRoot root{nullptr, "test"};
    std::unique_ptr<sonorell::SonorellWindow> window;
};
} // namespace keyboard_locale_test

using keyboard_locale_test::holdsDecimalComma;
using keyboard_locale_test::holdsDecimalPoint;
using keyboard_locale_test::KeyboardLocaleTest;

TEST_P (KeyboardLocaleTest, LettersBeyondAsciiArriveInTheFilterBox)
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
    EXPECT_EQ (peer().getTableModel().getFilterText(), text) << "the table's filter under " << GetParam();
}

// A flood of keys is typed into the window for as long as a watch run processes a few hundred
// short takes. Neither a report the run writes nor a number another thread formats with the C
// library meanwhile may carry the decimal comma of the user's locale. A key switched the
// locale for a few microseconds only: the reports are many, so that a switch meets some of
// their numbers (with the switch and printf in the reports, 1 to 7 of 600 got a comma);
// another thread's printf meets thousands of switches.
TEST_P (KeyboardLocaleTest, KeysTypedDuringAWatchRunLeaveEveryNumberWithItsPoint)
{
    ASSERT_TRUE (holdsDecimalComma ("-0.3 dBTP     -0,6 dBTP") && !holdsDecimalComma ("-0.3 dBTP, -0.6 dBTP"));

    // Too loud takes (normalised, their output reports carry other levels than their input
    // reports) and compliant ones (copied), each a little different so the decimals differ.
    constexpr int numTakes = 300;
    constexpr double rate = 48000.0;

    for (int i = 0; i < numTakes; ++i)
    {
        const auto peakDb = (i % 2 == 0 ? -8.0f : -23.0f) - 0.037f * (float)(i / 2);
        const auto staged = staging.getChildFile ("take" + juce::String (i).paddedLeft ('0', 3) + ".wav");
        ASSERT_TRUE (WorkerFixtures::writeWav (staged, 0x3, rate, 24, (juce::int64) (rate / 2), WorkerFixtures::sine (rate, 997.0, peakDb)));
        // Moved in whole: the watch folder never sees a file being written.
        ASSERT_TRUE (staged.moveFileTo (input.getChildFile (staged.getFileName())));
    }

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
    const auto stopFormatter = [&]
    {
        running = false;

        if (formatter.joinable())
            formatter.join();
    };
    const juce::ScopeGuard formatterStopped{stopFormatter}; // also when an assertion ends the test

    // The keys go to the window itself (a key that is no command does nothing there), in
    // bursts of xdotool's fastest typing.
    const auto burst = juce::String::repeatedString ("x", 500);
    KeyCounter keys;
    window->addKeyListener (&keys);
    const juce::ScopeGuard keysCounted{[&]
                                       { window->removeKeyListener (&keys); }};
    // Each xdotool waits for the server at every key: eight at once type four times as many
    // keys as one.
    std::vector<std::unique_ptr<juce::ChildProcess>> typists;
    for (int i = 0; i < 8; ++i)
        typists.push_back (std::make_unique<juce::ChildProcess>());
    const auto isTyping = [&] (bool all)
    {
        const auto busy = [] (const auto& typist)
        { return typist->isRunning(); };
        return all ? std::all_of (typists.begin(), typists.end(), busy) : std::any_of (typists.begin(), typists.end(), busy);
    };
    bool typing = false;
    const auto keepTyping = [&]
    {
        if (isTyping (true))
            return ::testing::AssertionSuccess();

        if (!typing || !peer().hasKeyboardFocus (false))
            if (auto focused = keepFocus (peer()); !focused)
                return focused;

        typing = true;

        for (auto& typist : typists)
            if (!typist->isRunning())
                if (auto started = startTyping (*typist, burst, 0); !started)
                    return started;

        return ::testing::AssertionSuccess();
    };

    const auto settled = [this]
    { return filesIn (input).isEmpty() && core->getNumJobs() == 0 && !core->isWatchfolderRunActive(); };

    // The flood is on before the run starts and goes on until it has ended.
    ASSERT_TRUE (keepTyping());
    ASSERT_TRUE (fake_input::waitFor ([&]
                                      { return keys.numKeys > 0; },
                                      10000))
        << "no key typed arrived";
    core->setWatchfolderEnabled (true);
    const auto started = juce::Time::getMillisecondCounter();
    const auto keysBefore = keys.numKeys;
    bool runEnded = settled();

    // At most 90 s: the run takes 2 to 3 s on 8 cores, some 15 s on two busy ones.
    while (!runEnded && juce::Time::getMillisecondCounter() - started < 90000)
    {
        ASSERT_TRUE (keepTyping());
        fake_input::waitFor ([&]
                             { return !isTyping (true) || settled(); },
                             200);
        runEnded = settled();
    }

    const auto keysDuringRun = keys.numKeys - keysBefore;
    // The keys still queued are taken by the message loop.
    EXPECT_TRUE (fake_input::waitFor ([&]
                                      { return !isTyping (false); },
                                      20000));
    stopFormatter();

    ASSERT_TRUE (runEnded) << filesIn (input).size() << " takes still in the input after 90 s";
    std::cout << "watch run of " << numTakes << " takes under " << GetParam() << ": " << (juce::Time::getMillisecondCounter() - started)
              << " ms, " << keysDuringRun << " keys typed meanwhile\n";
    // The typists give some 500 keys a second even on a loaded machine.
    EXPECT_GE (keysDuringRun, 200);

    int numReportsWithNumbers = 0;

    for (const auto& report : filesIn (output, "*.txt"))
    {
        const auto text = report.loadFileAsString();
        numReportsWithNumbers += holdsDecimalPoint (text) ? 1 : 0;
        EXPECT_FALSE (holdsDecimalComma (text)) << report.getRelativePathFrom (output) << " under " << GetParam();
    }

    // Every take has a report of its input and one of its output.
    EXPECT_EQ (numReportsWithNumbers, 2 * numTakes);
    EXPECT_GT (numFormatted.load(), 0);
    EXPECT_EQ (numCommas.load(), 0) << numCommas.load() << " of " << numFormatted.load()
                                    << " numbers another thread formatted got a decimal comma under " << GetParam();
}

INSTANTIATE_TEST_SUITE_P (UsersLanguages, KeyboardLocaleTest, testing::Values ("de_DE.UTF-8", "fr_FR.UTF-8", "tr_TR.UTF-8"),
                          [] (const testing::TestParamInfo<const char*>& locale)
                          { return juce::String (locale.param).upToFirstOccurrenceOf ("_", false, false).toStdString(); });
