#include "toolkit/layout/Section.h"
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

using quorix::Layout::Section;
using quorix::Layout::Visibility;

namespace
{
/** Sets a flag when deleted. */
struct TracedComponent : public juce::Component
{
    explicit TracedComponent (bool& deletedFlag)
        : deleted (deletedFlag)
    {
    }
    ~TracedComponent() override { deleted = true; }
    bool& deleted;
};

class SectionTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};

/** root { Top { Logo { Label } }, Content { Label, Actions }, Items { Item }, Items { Item } } */
struct PathTree
{
    PathTree()
    {
        top = root.addChild ("Top");
        logo = top->addChild ("Logo");
        deepLabel = logo->addChild ("Label");
        content = root.addChild ("Content");
        label = content->addChild ("Label");
        actions = content->addChild ("Actions");
        firstItems = root.addChild ("Items");
        firstItem = firstItems->addChild ("Item");
        secondItems = root.addChild ("Items");
        secondItems->addChild ("Item");
    }

    Section root{"root"};
    Section *top, *logo, *deepLabel, *content, *label, *actions, *firstItems, *firstItem, *secondItems;
};
} // namespace

TEST_F (SectionTest, FindsSectionsByPath)
{
    PathTree t;
    struct Case
    {
        Section* from;
        const char* path;
        Section* expected;
    };
    const Case cases[] = {
        {&t.root, "Top", t.top},
        {&t.root, "/Top/", t.top},
        {&t.root, "", &t.root},
        {&t.root, "/", &t.root},
        {&t.root, "Top/Logo", t.logo},
        {&t.root, "*/Label", t.deepLabel},
        {&t.root, "*/Content/Label", t.label},
        {t.content, "*/Content", t.content},
        {t.label, "../Actions", t.actions},
        {&t.root, "..", nullptr},
        {&t.root, "Items/Item", t.firstItem},
        {&t.root, "*/Item", t.firstItem},
        {&t.root, "Top/Missing", nullptr},
        {&t.root, "top", nullptr},
        {&t.root, "*/Nothing", nullptr},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("path '") + c.path + "' from " + c.from->getName().toStdString());
        EXPECT_EQ (c.from->findSectionOrNull (c.path), c.expected);
    }
}

TEST_F (SectionTest, ReportsAPathMissOnTheDebugOutput)
{
    Section root ("root");
    auto* contentRoot = root.addChild ("contentRoot");
    layouttest::DebugLines debug;

    EXPECT_EQ (contentRoot->findSection ("*/Items"), nullptr);
    EXPECT_EQ (root.findSection ("Nowhere"), nullptr);
    EXPECT_EQ (root.findSection ("contentRoot"), contentRoot);

    const std::vector<std::string> expected{
        "quorix::Layout::Section: path '*/Items' could not be found, starting from 'contentRoot'!",
        "quorix::Layout::Section: path 'Nowhere' could not be found!",
    };
    EXPECT_EQ (debug.lines(), expected);
}

TEST_F (SectionTest, PathsLeaveOutTheRootsName)
{
    Section root ("root");
    auto* content = root.addChild ("contentRoot")->addChild ("Content");
    EXPECT_EQ (content->getPath(), "contentRoot/Content");
    EXPECT_EQ (root.getPath(), "");
}

TEST_F (SectionTest, DumpsOneLinePerSection)
{
    Section root ("root");
    auto* top = root.addChild ("Top");
    top->addChild ("Logo")->setMinWidth (5);
    auto* hidden = root.addChild ("Gone");
    hidden->setVisibility (Visibility::collapsed);
    hidden->setHeight (7);

    {
        layouttest::DebugLines debug;
        root.dump (false);
        const std::vector<std::string> expected{"", "Top", "   /Logo", "Gone"};
        EXPECT_EQ (debug.lines(), expected);
    }

    layouttest::DebugLines debug;
    root.dump (true);
    const auto rest = [] (const char* visibility)
    { return std::string ("  paddingTop=0  paddingBottom=0  visibility=") + visibility; };
    const std::vector<std::string> expected{
        "  currentWidth=0  paddingLeft=0  paddingRight=0  currentHeight=0" + rest ("visible"),
        "Top  currentWidth=0  paddingLeft=0  paddingRight=0  currentHeight=0" + rest ("visible"),
        "   /Logo  width=[5 inf]  currentWidth=0  paddingLeft=0  paddingRight=0  currentHeight=0" + rest ("visible"),
        "Gone  currentWidth=0  paddingLeft=0  paddingRight=0  height=[7]  currentHeight=0" + rest ("colapsed"),
    };
    EXPECT_EQ (debug.lines(), expected);
}

TEST_F (SectionTest, RefusesToAddItselfOrAnAncestor)
{
    Section root ("root");
    auto* child = root.addChild ("child");
    auto* grandChild = child->addChild ("grandChild");

    EXPECT_EQ (grandChild->addChild (&root), nullptr);
    EXPECT_EQ (grandChild->addChild (grandChild), nullptr);
    // The owned form must not delete a section that the tree owns already.
    EXPECT_EQ (grandChild->addChild (std::unique_ptr<Section> (child)), nullptr);

    EXPECT_EQ (root.getNumChildren(), 1);
    EXPECT_EQ (child->getParent(), &root);
    EXPECT_EQ (grandChild->getNumChildren(), 0);
}

TEST_F (SectionTest, PutsAllComponentsIntoTheRootsComponentBehindTheirSubtree)
{
    juce::Component host, outer, inner, leaf, sibling;
    Section root ("root", &host);
    auto* a = root.addChild (std::make_unique<Section> ("a", &outer));
    auto* b = a->addChild ("b");
    b->addChild (std::make_unique<Section> ("c", &leaf));
    // The middle section gets its component last: it must still go behind its subtree.
    b->setComponent (&inner);
    root.addChild (std::make_unique<Section> ("d", &sibling));

    for (auto* c : {&outer, &inner, &leaf, &sibling})
        EXPECT_EQ (c->getParentComponent(), &host);

    EXPECT_LT (host.getIndexOfChildComponent (&outer), host.getIndexOfChildComponent (&inner));
    EXPECT_LT (host.getIndexOfChildComponent (&inner), host.getIndexOfChildComponent (&leaf));
    EXPECT_EQ (root.findSectionForComponent (&leaf)->getName(), "c");
    EXPECT_EQ (b->getAncestorComponents(), (juce::Array<juce::Component*>{&inner, &outer, &host}));
}

TEST_F (SectionTest, SurvivesAComponentDeletedElsewhere)
{
    juce::Component host;
    Section root ("root", &host);
    auto component = std::make_unique<juce::Component>();
    auto* section = root.addChild (std::make_unique<Section> ("s", component.get(), true));

    component.reset();
    EXPECT_EQ (section->getComponent(), nullptr);
    root.setBounds ({0, 0, 100, 50});
    section->setVisibility (Visibility::hidden);
    section->relayout();
    EXPECT_EQ (host.getNumChildComponents(), 0);
}

TEST_F (SectionTest, DeletesAnOwnedComponentWhenReplacedOrDeleted)
{
    bool firstDeleted = false, secondDeleted = false;
    auto section = std::make_unique<Section> ("s", std::make_unique<TracedComponent> (firstDeleted));
    section->setComponent (std::make_unique<TracedComponent> (secondDeleted));
    EXPECT_TRUE (firstDeleted);
    EXPECT_FALSE (secondDeleted);

    section.reset();
    EXPECT_TRUE (secondDeleted);
}

TEST_F (SectionTest, AComponentResizeLaysItsSectionOut)
{
    juce::Component host;
    Section root ("root", &host);
    root.setMargin (1, 2, 3, 4);
    auto* top = root.addChild ("top");
    auto* bottom = root.addChild ("bottom");

    host.setBounds (0, 0, 200, 100);

    EXPECT_EQ (root.getBounds(), juce::Rectangle<int> (-2, -1, 206, 104));
    EXPECT_EQ (top->getBounds(), juce::Rectangle<int> (0, 0, 200, 50));
    EXPECT_EQ (bottom->getBounds(), juce::Rectangle<int> (0, 50, 200, 50));

    host.setTopLeftPosition (10, 10); // a move alone changes nothing
    EXPECT_EQ (root.getBounds(), juce::Rectangle<int> (-2, -1, 206, 104));
}

TEST_F (SectionTest, CallsLayoutListenersInIdOrderAfterEverySetBounds)
{
    Section root ("root");
    auto* collapsed = root.addChild ("collapsed");
    collapsed->setVisibility (Visibility::collapsed);

    std::vector<std::string> calls;
    int secondId = 0;
    // The first listener removes the second during the walk: the second is not called.
    const auto firstId = collapsed->addLayoutListener ([&] (Section& s)
                                                       {
        calls.push_back ("first " + s.getBounds().toString().toStdString());
        collapsed->removeLayoutListener (secondId); });
    secondId = collapsed->addLayoutListener ([&] (Section&)
                                             { calls.push_back ("second"); });
    const auto thirdId = collapsed->addLayoutListener ([&] (Section&)
                                                       { calls.push_back ("third"); });

    EXPECT_LT (firstId, secondId);
    EXPECT_LT (secondId, thirdId);

    root.setBounds ({5, 6, 100, 100}); // the empty box is centred across the width
    const std::vector<std::string> expected{"first 55 6 0 0", "third"};
    EXPECT_EQ (calls, expected);

    calls.clear();
    collapsed->removeLayoutListener (firstId);
    collapsed->setBounds ({1, 2, 3, 4});
    EXPECT_EQ (calls, std::vector<std::string>{"third"});

    // Ids are never reused.
    EXPECT_GT (collapsed->addLayoutListener ([] (Section&) {}), thirdId);
}

TEST_F (SectionTest, RemovesChildrenWithOrWithoutTheirComponents)
{
    juce::Component host;
    Section root ("root", &host);
    root.setBounds ({0, 0, 100, 100});

    bool deleted = false;
    auto* kept = new TracedComponent (deleted);
    auto* first = root.addChild (std::make_unique<Section> ("first", kept, true));
    juce::Component plain;
    auto* second = root.addChild (std::make_unique<Section> ("second", &plain));
    EXPECT_EQ (second->getBounds(), juce::Rectangle<int> (0, 50, 100, 50));

    // Handed back, component left in place.
    std::unique_ptr<Section> handedBack (root.removeChild (first, false));
    ASSERT_EQ (handedBack.get(), first);
    EXPECT_EQ (handedBack->getParent(), nullptr);
    EXPECT_EQ (kept->getParentComponent(), &host);
    EXPECT_EQ (second->getBounds(), juce::Rectangle<int> (0, 0, 100, 100)); // laid out again
    handedBack.reset();
    EXPECT_TRUE (deleted);

    // Deleted, component detached but not owned.
    EXPECT_EQ (root.removeChild (second, true, true), nullptr);
    EXPECT_EQ (plain.getParentComponent(), nullptr);
    EXPECT_EQ (root.getNumChildren(), 0);

    // A section that is not a child is ignored.
    Section stranger ("stranger");
    EXPECT_EQ (root.removeChild (&stranger, true, true), nullptr);
}

TEST_F (SectionTest, StoresAndRestoresAllBounds)
{
    Section root ("root");
    auto* top = root.addChild ("Top");
    top->addChild ("Logo");
    root.setBounds ({0, 0, 40, 20});

    const auto all = root.getAllBounds();
    ASSERT_EQ (all.size(), 2u);
    EXPECT_EQ (all.at ("Top"), juce::Rectangle<int> (0, 0, 40, 20));
    EXPECT_EQ (all.at ("Top/Logo"), juce::Rectangle<int> (0, 0, 40, 20));

    root.setAllBounds ({{"Top/Logo", {1, 2, 3, 4}}, {"Missing", {9, 9, 9, 9}}});
    EXPECT_EQ (root.findSectionOrNull ("Top/Logo")->getBounds(), juce::Rectangle<int> (1, 2, 3, 4));
}

TEST_F (SectionTest, VisibilityHidesTheComponentsOfTheSubtree)
{
    juce::Component host, a, b;
    Section root ("root", &host);
    auto* outer = root.addChild (std::make_unique<Section> ("outer", &a));
    outer->addChild (std::make_unique<Section> ("inner", &b));
    EXPECT_TRUE (a.isVisible());
    EXPECT_TRUE (b.isVisible());

    outer->setVisibility (Visibility::hidden);
    EXPECT_FALSE (a.isVisible());
    EXPECT_FALSE (b.isVisible());
    EXPECT_EQ (outer->findSectionOrNull ("inner")->getEffectiveVisibility(), Visibility::hidden);

    outer->setVisibility (Visibility::visible);
    EXPECT_TRUE (b.isVisible());
}

TEST_F (SectionTest, PlacingItsOwnComponentLaysTheSectionOutOnce)
{
    juce::Component host, inner;
    Section root ("root", &host);
    auto* s = root.addChild (std::make_unique<Section> ("s", &inner));
    s->setMargin (1, 1, 1, 1);
    int layouts = 0;
    s->addLayoutListener ([&] (Section&)
                          { ++layouts; });

    root.setBounds ({0, 0, 50, 40});
    EXPECT_EQ (layouts, 1);
    EXPECT_EQ (inner.getBounds(), juce::Rectangle<int> (1, 1, 48, 38));
    EXPECT_EQ (s->getBounds(), juce::Rectangle<int> (0, 0, 50, 40));

    inner.setSize (20, 10); // resized from outside: laid out again around it
    EXPECT_EQ (layouts, 2);
    EXPECT_EQ (s->getBounds(), juce::Rectangle<int> (0, 0, 22, 12));
}
