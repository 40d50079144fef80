#include "toolkit/components/Dialog.h"
#include "toolkit/look/qrxLookAndFeel.h"
#include "toolkit/values/DirectoryPathEditorValueSyncronizer.h"

#include "ModalTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace quorix::test;
using quorix::SaveAndCancelableValue;

struct CountingListener : SaveAndCancelableValue<juce::File>::Listener
{
    void valueChanged (SaveAndCancelableValue<juce::File>&) override { ++changes; }
    int changes = 0;
};

/** Needs a display: keyboard focus and the modal "Set Path" dialog. A window holds the
    path editor and, after it, a second editor that takes the focus when it moves on. */
class DirectoryPathEditorTest : public testing::Test
{
protected:
    DirectoryPathEditorTest()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sonorell-folder-XXXXXX").getFullPathName().toStdString();
        if (::mkdtemp (pattern.data()) != nullptr)
            root = juce::File (juce::String (pattern));
        first = root.getChildFile ("first");
        second = root.getChildFile ("second");
        first.createDirectory();
        second.createDirectory();

        model = std::make_unique<SaveAndCancelableValue<juce::File>> ("folder", std::make_unique<quorix::SimpleValue<juce::File>> (first));
        window.setBounds (100, 100, 600, 200);
        editor.setBounds (10, 10, 500, 24);
        next.setBounds (10, 50, 500, 24);
        window.addAndMakeVisible (editor);
        window.addAndMakeVisible (next);
        window.addToDesktop (0);
        window.setVisible (true);
        new quorix::DirectoryPathEditorValueSyncronizer (editor, *model);
        model->addListener (&listener);
    }

    ~DirectoryPathEditorTest() override
    {
        model->removeListener (&listener);
        window.removeFromDesktop();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        root.deleteRecursively();
    }

    /** Types text into the focused editor (replacing what it holds) and presses key there. */
    void typeAndPress (const juce::String& text, const juce::KeyPress& key)
    {
        ASSERT_TRUE (focus (editor));
        editor.selectAll();
        editor.insertTextAtCaret (text);
        pressKey (editor, key);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    quorix::qrxLookAndFeel lookAndFeel;
    juce::File root, first, second;
    std::unique_ptr<SaveAndCancelableValue<juce::File>> model;
    CountingListener listener;
    juce::Component window;
    juce::TextEditor editor, next;
};

TEST_F (DirectoryPathEditorTest, ReturnOnAValidPathSetsTheValue)
{
    ASSERT_EQ (editor.getText(), first.getFullPathName());
    typeAndPress ("  " + second.getFullPathName() + "  ", juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (dispatchUntil ([&]
                                { return model->getValue() == second; }));
    EXPECT_EQ (listener.changes, 1);
    EXPECT_EQ (editor.getText(), second.getFullPathName()); // shown as the value's path
    EXPECT_TRUE (editor.getHighlightedRegion().isEmpty());
    EXPECT_EQ (editor.getCaretPosition(), 0);
}

TEST_F (DirectoryPathEditorTest, RefusedPathRaisesTheSetPathDialog)
{
    struct Case
    {
        int answer; // -1: Escape in the dialog
        bool textKept;
    };
    for (const auto& c : {Case{1, true}, Case{0, false}, Case{-1, false}})
    {
        const juce::String typed = "relative/folder";
        ModalWatchdog watchdog;
        juce::String textWhileOpen;
        ModalAnswerer<quorix::Dialog> answerer ([&] (quorix::Dialog& d)
                                                {
            EXPECT_EQ (d.getTitleText().getText(), "Set Path");
            EXPECT_EQ (d.getMessageText().getText(), "Invalid path. Please enter a valid path");
            EXPECT_EQ (d.getKind(), quorix::DialogKinds::error);
            EXPECT_EQ (d.getButton (1)->getButtonText(), "OK");
            EXPECT_EQ (d.getButton (0)->getButtonText(), "Cancel");
            EXPECT_EQ (d.getParentComponent(), nullptr);
            textWhileOpen = editor.getText();
            if (c.answer >= 0)
                clickButton (d, c.answer);
            else
                pressKey (d, juce::KeyPress (juce::KeyPress::escapeKey)); });

        typeAndPress (typed, juce::KeyPress (juce::KeyPress::returnKey));
        ASSERT_TRUE (dispatchUntil ([&]
                                    { return answerer.hasAnswered(); }))
            << c.answer;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        EXPECT_EQ (textWhileOpen, typed); // losing the focus to the dialog keeps the typing
        EXPECT_EQ (model->getValue(), first) << c.answer;
        if (c.textKept)
        {
            EXPECT_EQ (editor.getText(), typed);
            EXPECT_EQ (editor.getCaretPosition(), typed.length());
        }
        else
        {
            EXPECT_EQ (editor.getText(), first.getFullPathName()) << c.answer;
            EXPECT_TRUE (dispatchUntil ([&]
                                        { return next.hasKeyboardFocus (false); }))
                << c.answer;
        }
        EXPECT_FALSE (watchdog.hasFired());
    }
}

TEST_F (DirectoryPathEditorTest, EscapeAndFocusLossThrowTheTypingAway)
{
    model->setValue (second, true);
    model->save(); // the model now holds the second folder and remembers the first
    ASSERT_EQ (model->getNumSavesToRevert(), 1);
    model->setValue (root, true); // an unsaved edit

    typeAndPress ("/typed/but/not/confirmed", juce::KeyPress (juce::KeyPress::escapeKey));
    ASSERT_TRUE (dispatchUntil ([&]
                                { return editor.getText() == second.getFullPathName(); }));
    EXPECT_EQ (model->getValue(), second);       // the model's folder again
    EXPECT_EQ (model->getNumSavesToRevert(), 0); // and the save history is gone

    typeAndPress ("/typed/again", juce::KeyPress (juce::KeyPress::rightKey));
    ASSERT_EQ (editor.getText(), "/typed/again");
    ASSERT_TRUE (focus (next));
    EXPECT_TRUE (dispatchUntil ([&]
                                { return editor.getText() == second.getFullPathName(); }));
    EXPECT_EQ (model->getValue(), second);
}

TEST_F (DirectoryPathEditorTest, ValueDeletedWhileTheDialogIsOpenEndsTheSyncronizerSafely)
{
    ModalWatchdog watchdog;
    ModalAnswerer<quorix::Dialog> answerer ([&] (quorix::Dialog& d)
                                            {
        model->removeListener (&listener);
        model.reset(); // the synchroniser goes with its value
        model = std::make_unique<SaveAndCancelableValue<juce::File>> ("other", nullptr);
        model->addListener (&listener);
        clickButton (d, 0); });
    typeAndPress ("not/absolute", juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (dispatchUntil ([&]
                                { return answerer.hasAnswered(); }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (editor.getText(), "not/absolute"); // nobody rewrites the editor any more
    EXPECT_FALSE (watchdog.hasFired());
}
} // namespace
