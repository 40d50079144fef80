// Messages of one cause join into one, listing what the cause hit; a message of no cause,
// or of another title or kind, joins nothing. A reason that ends a sentence ends it.

#include "core/DialogMessage.h"

#include <gtest/gtest.h>

TEST (DialogMessage, AListShowsItsOneLineAsItsOwnSentenceAndSeveralUnderItsHeading)
{
    const auto one = DialogMessage::list (DialogMessage::error, "Watch folder", "gone", "These files wait:", {"a.wav"},
                                          "a.wav waits for its folder.");
    EXPECT_EQ (one.message, "a.wav waits for its folder.");

    const auto plain = DialogMessage::list (DialogMessage::error, "Watch folder", "left", "These files were not processed:",
                                            {"x.txt was moved"});
    EXPECT_EQ (plain.message, "x.txt was moved");

    auto joined = one;
    joined.join (DialogMessage::list (DialogMessage::error, "Watch folder", "gone", "These files wait:", {"b.wav", "a.wav", "c.wav"}));
    EXPECT_EQ (joined.message, "These files wait:\na.wav\nb.wav\nc.wav");
    EXPECT_EQ (joined.lines, juce::StringArray ({"a.wav", "b.wav", "c.wav"}));

    // Nothing new: the message stays as it was.
    auto same = one;
    same.join (one);
    EXPECT_EQ (same.message, "a.wav waits for its folder.");
}

TEST (DialogMessage, OnlyMessagesOfOneCauseTitleAndKindJoin)
{
    const auto base = DialogMessage::list (DialogMessage::error, "Watch folder", "gone", "h", {"a"});

    struct Case
    {
        const char* what;
        DialogMessage other;
        bool joins;
    };

    const Case cases[] = {
        {"same cause", DialogMessage::list (DialogMessage::error, "Watch folder", "gone", "h", {"b"}), true},
        {"another cause", DialogMessage::list (DialogMessage::error, "Watch folder", "left", "h", {"b"}), false},
        {"another title", DialogMessage::list (DialogMessage::error, "Create file report", "gone", "h", {"b"}), false},
        {"another kind", DialogMessage::list (DialogMessage::warning, "Watch folder", "gone", "h", {"b"}), false},
        {"no cause", DialogMessage{DialogMessage::error, "Watch folder", "a"}, false},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (base.joinsWith (c.other), c.joins) << c.what;
        EXPECT_EQ (c.other.joinsWith (base), c.joins) << c.what;
    }

    // Two messages of no cause never join, even when they read the same.
    const DialogMessage loose{DialogMessage::error, "Watch folder", "a"};
    EXPECT_FALSE (loose.joinsWith (loose));
}

TEST (DialogMessage, AReasonThatEndsASentenceTakesNoSecondStop)
{
    struct Case
    {
        juce::String text, expected;
    };

    const Case cases[] = {
        {"the output folder /out is missing: is its disk or share connected?", "the output folder /out is missing: is its disk or share connected?"},
        {"Permission denied", "Permission denied."},
        {"it was stopped.", "it was stopped."},
        {"no!", "no!"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (DialogMessage::endSentence (c.text), c.expected) << c.text;
}
