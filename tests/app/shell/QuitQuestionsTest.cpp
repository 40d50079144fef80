#include "support/ShellFixture.h"

#include "app/shell/QuitQuestions.h"
#include "ui/buttons/LabeledImageButtons.h"

#include <gtest/gtest.h>

using namespace shell_test;
namespace QuitQuestions = sonorell::QuitQuestions;

namespace
{
enum class Warn
{
    yes,
    no,
    missing
};
enum class Expect
{
    quit,
    batchQuestion,
    batchWatchfolderQuestion,
    watchfolderQuestion
};

struct QuitCase
{
    bool batch, watchfolder;
    Warn warn;
    Expect expected;
};

class QuitDecisionTest : public ShellFixture, public testing::WithParamInterface<QuitCase>
{
};

class QuitQuestionsTest : public ShellFixture
{
protected:
    void SetUp() override
    {
        ShellFixture::SetUp();
        makePeer();
    }

    void ask()
    {
        QuitQuestions::askBeforeQuitting (*core, &settings, peerObject.get(), [this]
                                          { ++quits; });
    }

    sonorell::LabeledImageCheckBoxButton* checkBox() const
    {
        return shownDialog() != nullptr ? dynamic_cast<sonorell::LabeledImageCheckBoxButton*> (shownDialog()->getCustomComponent())
                                        : nullptr;
    }

    juce::PropertySet settings;
    int quits = 0;
};
} // namespace

TEST_P (QuitDecisionTest, AsksTheRightQuestionOrQuits)
{
    const auto& c = GetParam();
    makePeer();
    juce::PropertySet settings;
    if (c.warn != Warn::missing)
        settings.setValue (QuitQuestions::warnIfWatchfolderEnabledKey, c.warn == Warn::yes);
    core->setWatchfolderEnabled (c.watchfolder);
    if (c.batch)
        core->startProcessing (true);

    int quits = 0;
    QuitQuestions::askBeforeQuitting (*core, &settings, peerObject.get(), [&]
                                      { ++quits; });

    auto* dialog = shownDialog();
    if (c.expected == Expect::quit)
    {
        EXPECT_EQ (quits, 1);
        EXPECT_EQ (dialog, nullptr);
        return;
    }

    EXPECT_EQ (quits, 0);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (titleOf (*dialog), "Exit");
    EXPECT_EQ (dialog->getKind(), DialogMessage::warning);
    const char* expectedText = c.expected == Expect::batchQuestion              ? QuitQuestions::batchText
                               : c.expected == Expect::batchWatchfolderQuestion ? QuitQuestions::batchWithWatchfolderText
                                                                                : QuitQuestions::watchfolderText;
    EXPECT_EQ (messageOf (*dialog), expectedText);
    EXPECT_EQ (dialog->getCustomComponent() != nullptr, c.expected == Expect::watchfolderQuestion);
    ASSERT_EQ (dialog->getButtons().size(), 2);
    EXPECT_EQ (dialog->getButtons()[0]->getButtonText(), "Yes");
    EXPECT_EQ (dialog->getButtons()[1]->getButtonText(), "Cancel");
}

INSTANTIATE_TEST_SUITE_P (Cases, QuitDecisionTest,
                          testing::Values (QuitCase{false, false, Warn::yes, Expect::quit}, QuitCase{false, false, Warn::missing, Expect::quit},
                                           QuitCase{false, true, Warn::yes, Expect::watchfolderQuestion},
                                           QuitCase{false, true, Warn::missing, Expect::watchfolderQuestion},
                                           QuitCase{false, true, Warn::no, Expect::quit},
                                           QuitCase{true, false, Warn::yes, Expect::batchQuestion},
                                           QuitCase{true, false, Warn::no, Expect::batchQuestion},
                                           QuitCase{true, true, Warn::yes, Expect::batchWatchfolderQuestion},
                                           QuitCase{true, true, Warn::no, Expect::batchWatchfolderQuestion},
                                           QuitCase{true, true, Warn::missing, Expect::batchWatchfolderQuestion}));

TEST_F (QuitQuestionsTest, DontAskAgainWithCancelIsRememberedAndKeepsRunning)
{
    core->setWatchfolderEnabled (true);
    ask();
    ASSERT_NE (checkBox(), nullptr);
    EXPECT_TRUE (checkBox()->isToggleable());
    EXPECT_EQ (checkBox()->getBounds().getWidth(), 105);

    checkBox()->setToggleState (true, juce::dontSendNotification);
    clickButton (*shownDialog(), 0);
    EXPECT_EQ (quits, 0);
    EXPECT_TRUE (settings.containsKey (QuitQuestions::warnIfWatchfolderEnabledKey));
    EXPECT_FALSE (settings.getBoolValue (QuitQuestions::warnIfWatchfolderEnabledKey, true));

    // The next quit asks nothing.
    ask();
    EXPECT_EQ (quits, 1);
}

TEST_F (QuitQuestionsTest, YesWithTheBoxUntickedStoresTrueAndQuits)
{
    core->setWatchfolderEnabled (true);
    settings.setValue (QuitQuestions::warnIfWatchfolderEnabledKey, true);
    ask();
    ASSERT_NE (checkBox(), nullptr);
    clickButton (*shownDialog(), 1);
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (settings.getBoolValue (QuitQuestions::warnIfWatchfolderEnabledKey, false));
}

TEST_F (QuitQuestionsTest, BatchQuestionQuitsOnYesOnly)
{
    core->startProcessing (true);
    ask();
    ASSERT_NE (shownDialog(), nullptr);
    clickButton (*shownDialog(), 0);
    EXPECT_EQ (quits, 0);
    EXPECT_TRUE (core->isUserBatchRunning());

    ask();
    clickButton (*shownDialog(), 1);
    EXPECT_EQ (quits, 1);

    // What the application's shutdown then does: the batch stops.
    core->stopProcessing (true);
    EXPECT_FALSE (core->isUserBatchRunning());
}

TEST_F (QuitQuestionsTest, WithoutSettingsTheWatchfolderQuestionIsStillAsked)
{
    core->setWatchfolderEnabled (true);
    QuitQuestions::askBeforeQuitting (*core, nullptr, peerObject.get(), [this]
                                      { ++quits; });
    ASSERT_NE (shownDialog(), nullptr);
    clickButton (*shownDialog(), 1);
    EXPECT_EQ (quits, 1);
}

TEST_F (QuitQuestionsTest, WithoutAnyoneToAskItQuits)
{
    core->startProcessing (true);
    QuitQuestions::askBeforeQuitting (*core, &settings, nullptr, [this]
                                      { ++quits; });
    EXPECT_EQ (quits, 1);
}
