#include "toolkit/components/ComponentPath.h"
#include "toolkit/components/BlurredPath.h"

#include <gtest/gtest.h>

namespace
{
struct Foo : juce::Component
{
};
struct Bar : juce::Component
{
};

/** root
      a (Foo, name "Foo")  -> a1 (Foo, name "Foo", id "x"), a2 (Bar, name "b")
      b (Bar, name "b", id "x")  -> b1 (Bar, name "Foo")
      c (Component)  */
class ComponentPathTest : public testing::Test
{
protected:
    ComponentPathTest()
    {
        a.setName ("Foo");
        a1.setName ("Foo");
        a1.setComponentID ("x");
        a2.setName ("b");
        b.setName ("b");
        b.setComponentID ("x");
        b1.setName ("Foo");
        root.addChildComponent (a);
        root.addChildComponent (b);
        root.addChildComponent (c);
        a.addChildComponent (a1);
        a.addChildComponent (a2);
        b.addChildComponent (b1);
    }

    juce::Array<juce::Component*> find (const juce::String& path) { return quorix::ComponentPath (path).findAll (root); }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component root, c;
    Foo a, a1;
    Bar a2, b, b1;
};

TEST_F (ComponentPathTest, FindsByPathExpressions)
{
    const juce::String fooKey = quorix::ComponentPath::Step (typeid (Foo)).getText();
    struct PathCase
    {
        juce::String path;
        juce::Array<juce::Component*> expected;
    };
    const PathCase cases[] = {
        {"", {&root}},
        {"*", {&a, &b, &c}},
        {"/*/", {&a, &b, &c}}, // leading and trailing slashes are dropped
        {"{Foo}/x", {&a1}},    // a name step, then an id step
        {"{Foo}//x", {}},      // an empty step never matches
        {"x", {&b}},
        {"*/{Foo}", {&a1, &b1}},
        {"**", {&a, &b, &c, &a1, &a2, &b1}}, // level by level within each subtree
        {"**/{Foo}", {&a, &b1}},             // the outer Foo only; never inside a match
        {"**/{Foo}/{b}", {&a2}},
        {"!{Foo}", {&b, &c}},
        {fooKey, {&a}},
        {"*/" + fooKey, {&a1}},
    };
    for (const auto& pathCase : cases)
        EXPECT_EQ (find (pathCase.path), pathCase.expected) << pathCase.path;

    // A negated type step matches every child of another exact type.
    EXPECT_EQ (quorix::ComponentPath().add (quorix::ComponentPath::Step (typeid (Foo)).negated()).findAll (root),
               (juce::Array<juce::Component*>{&b, &c}));
}

TEST_F (ComponentPathTest, StepsAndKeys)
{
    using Step = quorix::ComponentPath::Step;
    EXPECT_EQ (Step ("[T]").getKind(), Step::typeKind);
    EXPECT_EQ (Step ("!!{n}").getKind(), Step::nameKind);
    EXPECT_EQ (Step ("id").getKind(), Step::idKind);
    EXPECT_TRUE (Step ("x").negated().isNegated());
    EXPECT_EQ (Step ("!x").negated().getText(), "!x");

    // The automatic key prefers the id, then the name, then the type.
    EXPECT_EQ (Step::getKey (Step::automaticKind, b), "x");
    EXPECT_EQ (Step::getKey (Step::automaticKind, a), "{Foo}");
    EXPECT_EQ (Step::getKey (Step::automaticKind, c), Step (c).getText());
    EXPECT_EQ (Step (a).getText(), Step (typeid (Foo)).getText());
    EXPECT_NE (Step (a2).getText(), Step (typeid (Foo)).getText());

    quorix::ComponentPath built;
    built.add ("Foo", Step::nameKind).add ("x", Step::idKind).add ("T", Step::typeKind);
    EXPECT_EQ (built.toString(), "{Foo}/x/[T]");
    EXPECT_EQ (quorix::ComponentPath ("//a//b/").toString(), "a//b");
}

TEST_F (ComponentPathTest, FirstAndUnique)
{
    EXPECT_EQ (quorix::ComponentPath ("*/{Foo}").findFirst (root), &a1);
    EXPECT_EQ (quorix::ComponentPath ("*/{Foo}").findUnique (root), nullptr); // two hits
    EXPECT_EQ (quorix::ComponentPath ("{Foo}/x").findUnique (root), &a1);
    EXPECT_EQ (quorix::ComponentPath ("nothing").findFirst (root), nullptr);
}

class DrawableHelpersTest : public testing::Test
{
protected:
    static std::unique_ptr<juce::Drawable> parse (const char* svg)
    {
        const auto xml = juce::XmlDocument::parse (svg);
        return xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
    }

    static juce::Array<juce::DrawablePath*> pathsOf (juce::Drawable& drawable)
    {
        juce::Array<juce::DrawablePath*> paths;
        for (auto* found : quorix::ComponentPath ("**").findAll (drawable))
            if (auto* path = dynamic_cast<juce::DrawablePath*> (found))
                paths.add (path);
        return paths;
    }

    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (DrawableHelpersTest, RecolourKeepsInvisibleFillsAndMakesGradientsSolid)
{
    const auto drawable = parse (R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">
        <defs><linearGradient id="g"><stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#0000ff"/></linearGradient></defs>
        <path d="M10 10 H40 V40 H10 Z" fill="none" stroke="#000000" stroke-width="2"/>
        <g><path d="M50 50 H90 V90 H50 Z" fill="url(#g)"/></g>
        <path d="M0 60 H20 V80 H0 Z" fill="#00ff00" fill-opacity="0"/>
    </svg>)svg");
    ASSERT_NE (drawable, nullptr);
    const auto paths = pathsOf (*drawable);
    ASSERT_EQ (paths.size(), 3);

    const auto orange = juce::Colour (0xffffa500);
    quorix::recolourDrawable (*drawable, orange);

    for (auto* path : paths)
    {
        const auto& fill = path->getFill();
        const auto& stroke = path->getStrokeFill();
        EXPECT_FALSE (fill.isGradient());
        // Every fill or stroke is either untouched-and-invisible or now solid orange.
        EXPECT_TRUE (fill.colour.isTransparent() || fill.colour == orange) << fill.colour.toString();
        EXPECT_TRUE (stroke.colour.isTransparent() || stroke.colour == orange) << stroke.colour.toString();
    }
    // Found level by level: the outline, the invisible square, then the gradient square in its group.
    // The outline keeps its transparent fill and gets an orange stroke; the gradient became solid.
    EXPECT_TRUE (paths[0]->getFill().colour.isTransparent());
    EXPECT_EQ (paths[0]->getStrokeFill().colour, orange);
    EXPECT_TRUE (paths[1]->getFill().colour.isTransparent());
    EXPECT_EQ (paths[2]->getFill().colour, orange);
}

TEST_F (DrawableHelpersTest, PathShadowsGoBehindEveryPath)
{
    const char* svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">
        <path d="M10 10 H40 V40 H10 Z" fill="#000000"/>
        <g><path d="M50 50 H90 V90 H50 Z" fill="#000000"/></g>
    </svg>)";

    const auto transparent = parse (svg);
    const auto numChildren = transparent->getNumChildComponents();
    quorix::addPathShadows (*transparent, juce::DropShadow (juce::Colours::transparentBlack, 4, {}));
    EXPECT_EQ (transparent->getNumChildComponents(), numChildren);

    const auto drawable = parse (svg);
    quorix::addPathShadows (*drawable, juce::DropShadow (juce::Colours::black, 4, {}));
    ASSERT_EQ (drawable->getNumChildComponents(), numChildren + 2);

    // One shadow per path, as the first children, over the paths' bounds.
    juce::Array<juce::Rectangle<float>> shadowBounds;
    for (int i = 0; i < 2; ++i)
    {
        auto* blurred = dynamic_cast<quorix::BlurredPath*> (drawable->getChildComponent (i));
        ASSERT_NE (blurred, nullptr) << i;
        EXPECT_TRUE (blurred->isVisible());
        shadowBounds.add (blurred->getDrawableBounds());
    }
    EXPECT_TRUE (shadowBounds.contains ({10, 10, 30, 30}));
    EXPECT_TRUE (shadowBounds.contains ({50, 50, 40, 40}));
    for (int i = 2; i < drawable->getNumChildComponents(); ++i)
        EXPECT_EQ (dynamic_cast<quorix::BlurredPath*> (drawable->getChildComponent (i)), nullptr);
}

TEST_F (DrawableHelpersTest, ShadowOfAPlainPathDrawableIsReleasedWithIt)
{
    // A drawable that is not a composite does not delete its children: the shadow is tied to it.
    auto path = std::make_unique<juce::DrawablePath>();
    auto inner = std::make_unique<juce::DrawablePath>();
    juce::Path square;
    square.addRectangle (0, 0, 10, 10);
    inner->setPath (square);
    path->addChildComponent (inner.get());

    quorix::addPathShadows (*path, juce::DropShadow (juce::Colours::black, 2, {}));
    ASSERT_EQ (path->getNumChildComponents(), 2);
    juce::Component::SafePointer<juce::Component> shadow (path->getChildComponent (0));
    path->removeChildComponent (inner.get());
    path.reset();
    EXPECT_EQ (shadow.getComponent(), nullptr); // gone with its drawable (checked by ASan too)
}
} // namespace
