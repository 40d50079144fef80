#include "toolkit/values/SaveAndCancelableValue.h"
#include "toolkit/values/RemoteValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using quorix::RemoteValue;
using quorix::SaveAndCancelableValue;

/** A model setting reached through a const getter and a setter that counts its writes. */
template <typename T>
struct Model
{
    T get() const { return setting; }
    void set (const T& newValue)
    {
        setting = newValue;
        ++numWrites;
    }

    T setting{};
    int numWrites = 0;
};

/** Three values for each type; the second differs from the first and the third from the second. */
template <typename T>
struct Samples;

template <>
struct Samples<bool>
{
    static std::vector<bool> get() { return {false, true, false}; }
};
template <>
struct Samples<int>
{
    static std::vector<int> get() { return {1, 2, 3}; }
};
template <>
struct Samples<float>
{
    static std::vector<float> get() { return {1.5f, -2.25f, 3.0f}; }
};
template <>
struct Samples<juce::String>
{
    static std::vector<juce::String> get() { return {"one", "two", "three"}; }
};
template <>
struct Samples<juce::File>
{
    static std::vector<juce::File> get() { return {juce::File ("/x/a"), juce::File ("/x/b"), juce::File ("/x/c")}; }
};

template <typename T>
class CountingListener : public SaveAndCancelableValue<T>::Listener
{
public:
    void valueChanged (SaveAndCancelableValue<T>&) override { ++numChanges; }
    int numChanges = 0;
};

template <typename T>
class SaveAndCancelableValueTest : public testing::Test
{
protected:
    SaveAndCancelableValueTest()
    {
        model.setting = samples[0];
        value = std::make_unique<SaveAndCancelableValue<T>> ("Setting", std::make_unique<RemoteValue<T, Model<T>>> (&model, &Model<T>::get, &Model<T>::set));
    }

    const std::vector<T> samples = Samples<T>::get();
    Model<T> model;
    std::unique_ptr<SaveAndCancelableValue<T>> value;
};

using ValueTypes = testing::Types<bool, int, float, juce::String, juce::File>;
TYPED_TEST_SUITE (SaveAndCancelableValueTest, ValueTypes);
} // namespace

TYPED_TEST (SaveAndCancelableValueTest, SavesAreRevertedNewestFirst)
{
    auto& v = *this->value;
    const auto& s = this->samples;

    v.setValue (s[1], true);
    EXPECT_TRUE (v.hasChanged());
    v.save();
    EXPECT_EQ (this->model.setting, s[1]);
    EXPECT_FALSE (v.hasChanged());

    v.setValue (s[2], true);
    v.save();
    EXPECT_EQ (this->model.setting, s[2]);
    EXPECT_EQ (v.getNumSavesToRevert(), 2);

    // A revert restores the model but keeps the saved edit in the copy.
    v.revertSave();
    EXPECT_EQ (this->model.setting, s[1]);
    EXPECT_EQ (v.getValue(), s[2]);
    EXPECT_TRUE (v.hasChanged());

    v.revertSave();
    EXPECT_EQ (this->model.setting, s[0]);
    EXPECT_EQ (v.getValue(), s[1]);
    EXPECT_EQ (v.getNumSavesToRevert(), 0);

    // Nothing left to undo.
    const int writes = this->model.numWrites;
    v.revertSave();
    EXPECT_EQ (this->model.numWrites, writes);
    EXPECT_EQ (this->model.setting, s[0]);
}

TYPED_TEST (SaveAndCancelableValueTest, UnchangedSaveWritesNothing)
{
    auto& v = *this->value;
    v.save();
    v.revertSave();

    EXPECT_EQ (this->model.numWrites, 0);
    EXPECT_EQ (v.getNumSavesToRevert(), 0);
    EXPECT_EQ (this->model.setting, this->samples[0]);
}

TYPED_TEST (SaveAndCancelableValueTest, OnlyRealChangesAreAnnounced)
{
    auto& v = *this->value;
    const auto& s = this->samples;
    CountingListener<TypeParam> first, second;
    v.addListener (&first);
    v.addListener (&second);
    v.addListener (&first); // present already: still told once

    v.setValue (s[0], true); // equal to the copy
    EXPECT_EQ (first.numChanges + second.numChanges, 0);

    v.setValue (s[1], false); // stored silently
    EXPECT_EQ (v.getValue(), s[1]);
    EXPECT_EQ (first.numChanges + second.numChanges, 0);

    v.setValue (s[2], true);
    EXPECT_EQ (first.numChanges, 1);
    EXPECT_EQ (second.numChanges, 1);

    v.notifyListeners(); // tells everybody although nothing changed
    EXPECT_EQ (first.numChanges, 2);
    EXPECT_EQ (second.numChanges, 2);

    v.removeListener (&first);
    v.notifyListeners();
    EXPECT_EQ (first.numChanges, 2);
    EXPECT_EQ (second.numChanges, 3);
    v.removeListener (&second);
}

TYPED_TEST (SaveAndCancelableValueTest, DiscardTakesTheModelValueAndForgetsSaves)
{
    auto& v = *this->value;
    const auto& s = this->samples;
    CountingListener<TypeParam> listener;
    v.addListener (&listener);

    v.setValue (s[1], false);
    v.save();
    v.setValue (s[2], false);
    v.discardChanges();

    EXPECT_EQ (v.getValue(), s[1]);
    EXPECT_EQ (listener.numChanges, 1);
    EXPECT_EQ (v.getNumSavesToRevert(), 0);
    EXPECT_FALSE (v.hasChanged());

    v.revertSave(); // the history is gone: the save stays
    EXPECT_EQ (this->model.setting, s[1]);

    v.discardChanges(); // copy equals the model: nobody told
    EXPECT_EQ (listener.numChanges, 1);
    v.removeListener (&listener);
}

namespace
{
/** A model whose setter keeps the value within 0..10. */
struct ClampingModel
{
    int get() const noexcept { return setting; }
    void set (int newValue) { setting = juce::jlimit (0, 10, newValue); }
    int setting = 4;
};

/** A model with a getter only, like the read-only values over the job core. */
struct ReadOnlyModel
{
    float getSeconds() const { return 12.5f; }
};

/** Records the order of calls and can delete itself when its value goes, as the control
    synchronisers do. */
class RecordingListener : public SaveAndCancelableValue<int>::Listener
{
public:
    RecordingListener (SaveAndCancelableValue<int>& v, std::vector<int>& log, int idToUse, bool deleteSelf)
        : value (v)
        , order (log)
        , id (idToUse)
        , deletesItself (deleteSelf)
    {
        value.addListener (this);
    }

    void valueChanged (SaveAndCancelableValue<int>&) override {}

    void valueBeingDeleted (SaveAndCancelableValue<int>& v) override
    {
        EXPECT_EQ (&v, &value);
        order.push_back (id);

        if (deletesItself)
        {
            v.removeListener (this);
            delete this;
        }
    }

private:
    SaveAndCancelableValue<int>& value;
    std::vector<int>& order;
    int id;
    bool deletesItself;
};

std::unique_ptr<quorix::AbstractValue<float>> floatSource (float& setting)
{
    struct Holder
    {
        float* target;
        float get() const { return *target; }
        void set (float v) { *target = v; }
    };
    static Holder holder;
    holder.target = &setting;
    return std::make_unique<RemoteValue<float, Holder>> (&holder, &Holder::get, &Holder::set);
}
} // namespace

TEST (SaveAndCancelableValueEdgeTest, NaNCopyAlwaysCountsAsChanged)
{
    float setting = std::nanf ("");
    SaveAndCancelableValue<float> value ("Gain", floatSource (setting));

    EXPECT_TRUE (value.hasChanged()); // NaN never equals NaN
    value.save();
    EXPECT_EQ (value.getNumSavesToRevert(), 1);
    EXPECT_TRUE (std::isnan (setting));
}

TEST (SaveAndCancelableValueEdgeTest, LetterCaseIsAChangeOfFilesAndTexts)
{
    juce::File folder ("/x/Out");
    struct Holder
    {
        juce::File* target;
        juce::File get() const { return *target; }
        void set (const juce::File& f) { *target = f; }
    } holder{&folder};

    SaveAndCancelableValue<juce::File> value ("OutputFolder", std::make_unique<RemoteValue<juce::File, Holder>> (&holder, &Holder::get, &Holder::set));
    value.setValue (juce::File ("/x/out"), true);
    EXPECT_TRUE (value.hasChanged());
    value.save();
    EXPECT_EQ (folder.getFullPathName(), "/x/out");

    SaveAndCancelableValue<juce::String> text ("Name", std::make_unique<quorix::SimpleValue<juce::String>> ("Left"));
    text.setValue ("left", true);
    EXPECT_EQ (text.getValue(), "left");
    EXPECT_TRUE (text.hasChanged());
}

TEST (SaveAndCancelableValueEdgeTest, ChangedComparesWithWhatTheModelKept)
{
    ClampingModel model;
    SaveAndCancelableValue<int> value ("Level", std::make_unique<RemoteValue<int, ClampingModel>> (&model, &ClampingModel::get, &ClampingModel::set));

    value.setValue (15, true);
    value.save();
    EXPECT_EQ (model.setting, 10);
    EXPECT_TRUE (value.hasChanged()); // the model kept 10, the copy says 15

    // The revert shows the model's adjusted value in the copy, then restores the model.
    value.revertSave();
    EXPECT_EQ (value.getValue(), 10);
    EXPECT_EQ (model.setting, 4);
}

TEST (SaveAndCancelableValueEdgeTest, DestructorTellsNewestFirstAndListenersMayDeleteThemselves)
{
    std::vector<int> order;
    auto value = std::make_unique<SaveAndCancelableValue<int>> ("Level", std::make_unique<quorix::SimpleValue<int>> (3));
    RecordingListener kept (*value, order, 1, false);
    new RecordingListener (*value, order, 2, true); // deletes itself
    new RecordingListener (*value, order, 3, true);

    value.reset();
    EXPECT_EQ (order, (std::vector<int>{3, 2, 1}));
}

TEST (SaveAndCancelableValueEdgeTest, ReadOnlyRemoteValueSurvivesSave)
{
    ReadOnlyModel model;
    SaveAndCancelableValue<float> value ("Estimate", std::make_unique<RemoteValue<float, ReadOnlyModel>> (&model, &ReadOnlyModel::getSeconds));
    EXPECT_EQ (value.getValue(), 12.5f);

    value.setValue (3.0f, false);
    value.save(); // no setter: nothing is written
    value.revertSave();
    EXPECT_EQ (value.getValue(), 12.5f);
}

TEST (SaveAndCancelableValueEdgeTest, NoSourceGivesTheDefaultAndDoesNothing)
{
    SaveAndCancelableValue<int> value ("Nothing", nullptr);
    EXPECT_EQ (value.getValue(), 0);
    value.setValue (5, true);
    value.save();
    value.revertSave();
    value.discardChanges();
    EXPECT_FALSE (value.hasChanged());
}

TEST (RemoteValueTest, AcceptsTheGetterAndSetterFormsOfModels)
{
    struct Settings
    {
        const juce::String& getName() const noexcept { return name; }
        void selectName (const juce::String& n) { name = n; }
        bool isActive() const { return active; }
        bool setActive (bool a) // a setter with a result
        {
            active = a;
            return true;
        }
        juce::String name{"EBU"};
        bool active = false;
    } settings;

    RemoteValue<juce::String, Settings> name (&settings, &Settings::getName, &Settings::selectName);
    RemoteValue<bool, Settings> active (&settings, &Settings::isActive, &Settings::setActive);

    name.set ("ATSC");
    active.set (true);
    EXPECT_EQ (name.get(), "ATSC");
    EXPECT_TRUE (active.get());
    EXPECT_EQ (settings.name, "ATSC");
}
