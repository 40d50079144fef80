#include "engine/state/InternalStateModul.h"

#include <gtest/gtest.h>

namespace
{
// A module with one attribute and, optionally, one element of its own.
class ValueModule : public InternalStateModul
{
public:
    explicit ValueModule (const juce::String& name, int initial = 0, bool writesOwnElement = false)
        : InternalStateModul (name)
        , value (initial)
        , ownElement (writesOwnElement)
    {
    }

    void restoreState (const juce::XmlElement& element) override
    {
        ++restores;
        value = element.getIntAttribute ("value", value);
    }

    void storeState (juce::XmlElement& element) override
    {
        element.setAttribute ("value", value);

        if (ownElement)
            element.createNewChildElement ("Own");
    }

    void stateChanged (const juce::String& what) override
    {
        reported.add (what);
        InternalStateModul::stateChanged (what);
    }

    int value;
    bool ownElement;
    int restores = 0;
    juce::StringArray reported;
};

juce::StringArray childTags (const juce::XmlElement& element)
{
    juce::StringArray tags;

    for (auto* child : element.getChildIterator())
        tags.add (child->getTagName());

    return tags;
}
} // namespace

TEST (InternalStateModul, ChangeReportsClimbToTheRoot)
{
    ValueModule root ("Root"), core ("Core"), measure ("MeasureSettings");
    root.addChild (&core);
    core.addChild (&measure);

    measure.stateChanged ({});
    measure.stateChanged ("profile");

    EXPECT_EQ (core.reported, juce::StringArray ({"MeasureSettings", "profile"}));
    EXPECT_EQ (root.reported, juce::StringArray ({"MeasureSettings", "profile"}));

    // Without a parent a report goes nowhere and does not crash.
    ValueModule lonely ("Lonely");
    lonely.stateChanged ({});
}

TEST (InternalStateModul, ChildrenAreUniqueAndKnowTheirParent)
{
    ValueModule a ("A"), b ("B"), child ("Child");

    a.addChild (&child);
    a.addChild (&child);
    a.addChild (nullptr);
    a.addChild (&a);
    EXPECT_EQ (a.getChildren().size(), 1);
    EXPECT_EQ (child.getParent(), &a);

    // Adding to another parent moves the child; reports follow the new parent only.
    b.addChild (&child);
    EXPECT_TRUE (a.getChildren().isEmpty());
    EXPECT_EQ (child.getParent(), &b);
    child.stateChanged ({});
    EXPECT_TRUE (a.reported.isEmpty());
    EXPECT_EQ (b.reported.size(), 1);

    // Removing a module that is not a child leaves its parent alone.
    a.removeChild (&child);
    EXPECT_EQ (child.getParent(), &b);
    b.removeChild (&child);
    EXPECT_EQ (child.getParent(), nullptr);
}

TEST (InternalStateModul, DestroyedModulesLeaveNoDanglingLinks)
{
    ValueModule root ("Root");
    auto middle = std::make_unique<ValueModule> ("Middle");
    ValueModule leaf ("Leaf");

    root.addChild (middle.get());
    middle->addChild (&leaf);
    middle.reset();

    EXPECT_TRUE (root.getChildren().isEmpty());
    EXPECT_EQ (leaf.getParent(), nullptr);

    juce::XmlElement tree ("Root");
    root.storeTree (tree); // must not touch the destroyed module
    EXPECT_EQ (tree.getNumChildElements(), 0);
}

TEST (InternalStateModul, StoreTreeWritesOwnElementsBeforeChildren)
{
    ValueModule root ("Sonorell"), core ("Core", 3, true), io ("IOProvider", 4), measure ("MeasureSettings", 5),
        reports ("ReportManager", 6);
    root.addChild (&core);
    root.addChild (&io);
    core.addChild (&measure);
    core.addChild (&reports);

    juce::XmlElement tree ("Sonorell");
    root.storeTree (tree);

    EXPECT_EQ (childTags (tree), juce::StringArray ({"Core", "IOProvider"}));
    const auto* coreElement = tree.getChildByName ("Core");
    EXPECT_EQ (childTags (*coreElement), juce::StringArray ({"Own", "MeasureSettings", "ReportManager"}));
    EXPECT_EQ (coreElement->getIntAttribute ("value"), 3);
    EXPECT_EQ (coreElement->getChildByName ("ReportManager")->getIntAttribute ("value"), 6);

    // A disabled module writes nothing of its own; its children are still stored.
    core.setEnabled (false);
    juce::XmlElement withDisabled ("Sonorell");
    root.storeTree (withDisabled);
    const auto* disabledCore = withDisabled.getChildByName ("Core");
    EXPECT_FALSE (disabledCore->hasAttribute ("value"));
    EXPECT_EQ (childTags (*disabledCore), juce::StringArray ({"MeasureSettings", "ReportManager"}));
}

TEST (InternalStateModul, RestoreTreeMatchesTagsIgnoringCase)
{
    ValueModule root ("Sonorell"), core ("Core", 0), measure ("MeasureSettings", 0), reports ("ReportManager", 77),
        disabled ("Disabled", 0), below ("Below", 0);
    root.addChild (&core);
    root.addChild (&disabled);
    core.addChild (&measure);
    core.addChild (&reports);
    disabled.addChild (&below);
    disabled.setEnabled (false);

    const auto tree = juce::parseXML (R"(<Sonorell>
          <CORE value="1"><measuresettings value="2"/><MeasureSettings value="99"/></CORE>
          <Core value="50"/>
          <disabled value="3"><BELOW value="4"/></disabled>
        </Sonorell>)");
    ASSERT_NE (tree, nullptr);

    root.restoreTree (*tree);

    EXPECT_EQ (core.value, 1); // the first element in any case wins
    EXPECT_EQ (measure.value, 2);
    EXPECT_EQ (reports.value, 77); // no element: keeps its value
    EXPECT_EQ (reports.restores, 0);
    EXPECT_EQ (disabled.value, 0); // disabled: its own values are not read
    EXPECT_EQ (disabled.restores, 0);
    EXPECT_EQ (below.value, 4); // but its children are
}
