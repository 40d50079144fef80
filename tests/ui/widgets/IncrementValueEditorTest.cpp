#include "ui/widgets/IncrementValueEditor.h"

#include "toolkit/values/RemoteValue.h"
#include "ui/support/LookFixture.h"

#include <vector>

namespace
{
using namespace ui_test;
using sonorell::IncrementValueEditor;

const juce::String plusMinus = juce::String::charToString ((juce::juce_wchar)0xb1);

/** "+-" in a case table stands for the "±" sign. */
juce::String expand (const char* text)
{
    return juce::String (text).replace ("+-", plusMinus);
}

/** Clicks a button the way JUCE does after a release over it (its click message). */
void click (juce::Button& button)
{
    button.triggerClick();
    // The click arrives as a posted message; bounded wait for it.
    bool clicked = false;
    button.onClick = [&clicked]
    { clicked = true; };
    for (int i = 0; i < 200 && !clicked; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    button.onClick = nullptr;
}

struct FilterCase
{
    const char* what;
    bool nonNegative;
    const char* start;                // the field's text when typing begins
    std::vector<const char*> inserts; // each typed or pasted at the caret
    bool selectAllFirst;
    const char* expected;
};

std::ostream& operator<< (std::ostream& out, const FilterCase& c) { return out << c.what; }

class InputFilterTest : public LookFixture, public testing::WithParamInterface<FilterCase>
{
};

TEST_P (InputFilterTest, TypingKeepsTheFieldANumberOfItsKind)
{
    const auto& c = GetParam();
    IncrementValueEditor editor (c.nonNegative, 0.5f);
    editor.setSize (80, 21);
    editor.getLabel().setText (expand (c.start), juce::dontSendNotification);
    editor.getLabel().showEditor();
    auto* field = editor.getLabel().getCurrentTextEditor();
    ASSERT_NE (field, nullptr);

    if (c.selectAllFirst)
        field->selectAll();
    else
        field->setCaretPosition (field->getTotalNumChars());

    for (const auto* insert : c.inserts)
        field->insertTextAtCaret (insert);
    EXPECT_EQ (field->getText(), expand (c.expected));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, InputFilterTest,
    testing::Values (
        FilterCase{"minus point five typed", false, "-23.00", {"-", ".", "5"}, true, "-0.5"},
        FilterCase{"point five typed", false, "-23.00", {".", "5"}, true, "0.5"},
        FilterCase{"minus point five pasted", false, "-23.00", {"-.5"}, true, "-0.5"},
        FilterCase{"second minus dropped", false, "", {"-", "5", "-"}, true, "-5"},
        FilterCase{"second point dropped", false, "", {"1", ".", "5", "."}, true, "1.5"},
        FilterCase{"minus only at the start", false, "12", {"-"}, false, "12"},
        FilterCase{"letters dropped", false, "", {"a1b2"}, true, "12"},
        FilterCase{"signed field stops at 7", false, "", {"-", "1", "2", "3", "4", "5", "6", "7", "8"}, true, "-123456"},
        FilterCase{"non-negative gets its sign", true, "+-1.00", {"5"}, true, "+-5"},
        FilterCase{"non-negative refuses minus", true, "", {"-"}, true, ""},
        FilterCase{"non-negative point after the sign", true, "+-1.00", {"."}, true, "+-0."},
        FilterCase{"non-negative stops at 5", true, "", {"1", "2", ".", "3", "4", "5"}, true, "+-12.3"},
        FilterCase{"non-negative minus after the sign", true, "+-1", {"-"}, false, "+-1"}));

//==============================================================================
class StepFieldTest : public LookFixture
{
protected:
    struct Model
    {
        float get() const { return level; }
        void set (float v) { level = v; }
        float level = 0.0f;
    };

    std::unique_ptr<quorix::SaveAndCancelableValue<float>> makeValue (float initial)
    {
        model.level = initial;
        return std::make_unique<quorix::SaveAndCancelableValue<float>> (
            "Level", std::make_unique<quorix::RemoteValue<float, Model>> (&model, &Model::get, &Model::set));
    }

    static void attach (IncrementValueEditor& editor, quorix::SaveAndCancelableValue<float>& value, float low, float high)
    {
        new sonorell::IncrementValueEditorValueSyncronizer (&editor, &value,
                                                            std::make_unique<sonorell::LimitConstrainer> (low, high));
    }

    static void typeWhole (IncrementValueEditor& editor, const juce::String& text)
    {
        editor.getLabel().showEditor();
        auto* field = editor.getLabel().getCurrentTextEditor();
        field->selectAll();
        field->insertTextAtCaret (text);
        editor.getLabel().hideEditor (false);
    }

    Model model;
};

TEST_F (StepFieldTest, ButtonsStepAndTheValueFollows)
{
    struct Case
    {
        bool nonNegative;
        float start;
        std::vector<bool> ups;
        std::vector<const char*> shown;
    };
    for (const auto& c : {Case{false, -23.0f, {true, false, false}, {"-22.50", "-23.00", "-23.50"}},
                          Case{true, 1.0f, {false, false, false}, {"+-0.50", "+-0.00", "+-0.00"}}})
    {
        IncrementValueEditor editor (c.nonNegative, 0.5f);
        editor.setSize (80, 21);
        auto value = makeValue (c.start);
        attach (editor, *value, c.nonNegative ? 0.0f : -70.0f, 20.0f);
        EXPECT_EQ (editor.getLabel().getText(), expand (c.nonNegative ? "+-1.00" : "-23.00"));

        for (size_t i = 0; i < c.ups.size(); ++i)
        {
            click (c.ups[i] ? editor.getUpButton() : editor.getDownButton());
            EXPECT_EQ (editor.getLabel().getText(), expand (c.shown[i])) << i;
            EXPECT_EQ (value->getValue(), editor.getValue()) << i;
        }
        value.reset();
    }
}

TEST_F (StepFieldTest, TypedNumbersAreClampedToTheLimit)
{
    for (const auto nonNegative : {false, true})
    {
        IncrementValueEditor editor (nonNegative, 0.5f);
        editor.setSize (80, 21);
        auto value = makeValue (1.0f);
        attach (editor, *value, 0.0f, 20.0f);

        typeWhole (editor, "30");
        EXPECT_EQ (value->getValue(), 20.0f);
        EXPECT_EQ (editor.getLabel().getText(), expand (nonNegative ? "+-20.00" : "20.00"));

        typeWhole (editor, "5"); // the same number written differently stays as typed
        EXPECT_EQ (value->getValue(), 5.0f);
        EXPECT_EQ (editor.getLabel().getText(), expand (nonNegative ? "+-5.00" : "5.00"));
        value.reset();
    }
}

TEST_F (StepFieldTest, AFieldWithoutItsSignReadsEveryDigit)
{
    IncrementValueEditor editor (true, 0.5f);
    editor.getLabel().setText ("12.50", juce::dontSendNotification);
    EXPECT_EQ (editor.getValue(), 12.5f);
    editor.getLabel().setText (expand ("+-12.50"), juce::dontSendNotification);
    EXPECT_EQ (editor.getValue(), 12.5f);
    editor.getLabel().setText ("-", juce::dontSendNotification);
    EXPECT_EQ (editor.getValue(), 0.0f);

    // An empty field does not step.
    editor.getLabel().setText ({}, juce::dontSendNotification);
    click (editor.getUpButton());
    EXPECT_TRUE (editor.getLabel().getText().isEmpty());
}

TEST_F (StepFieldTest, LimitsClampAndLetNaNThrough)
{
    sonorell::LimitConstrainer limit (0.0f, 20.0f);
    EXPECT_EQ (limit.constrain (-1.0f), 0.0f);
    EXPECT_EQ (limit.constrain (25.0f), 20.0f);
    EXPECT_EQ (limit.constrain (7.5f), 7.5f);
    EXPECT_TRUE (std::isnan (limit.constrain (std::numeric_limits<float>::quiet_NaN())));
}

TEST_F (StepFieldTest, TheSynchroniserGoesWithEitherSide)
{
    // Checked by AddressSanitizer: whichever goes first takes the synchroniser with it.
    {
        auto editor = std::make_unique<IncrementValueEditor> (false, 0.5f);
        auto value = makeValue (-23.0f);
        attach (*editor, *value, -70.0f, 0.0f);
        editor.reset();
        value->setValue (-20.0f, true);
        value.reset();
    }
    {
        auto editor = std::make_unique<IncrementValueEditor> (false, 0.5f);
        auto value = makeValue (-23.0f);
        attach (*editor, *value, -70.0f, 0.0f);
        value.reset();
        editor->setValue (-10.0f, juce::sendNotification);
        EXPECT_EQ (editor->getLabel().getText(), "-10.00");
        editor.reset();
    }
}

TEST_F (StepFieldTest, LayoutAndDrawing)
{
    IncrementValueEditor editor (false, 0.5f);
    editor.setSize (80, 20);
    EXPECT_EQ (editor.getUpButton().getBounds(), juce::Rectangle<int> (65, 0, 15, 10));
    EXPECT_EQ (editor.getDownButton().getBounds(), juce::Rectangle<int> (65, 10, 15, 10));
    EXPECT_NEAR (editor.getLabel().getBounds().getCentreX(), 65 / 2, 1); // halves rounded

    editor.setEnabled (false);
    const auto image = drawImage (15, 10, [&] (juce::Graphics& g)
                                  { editor.getUpButton().paintButton (g, false, false); });
    EXPECT_EQ (image.getPixelAt (7, 6), juce::Colour (0xff616161));
}
} // namespace
