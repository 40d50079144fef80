#include "toolkit/layout/BasicArranger.h"
#include "toolkit/layout/RoomSharing.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

using quorix::Layout::BasicArranger;
using quorix::Layout::heightAxis;
using quorix::Layout::PixelRange;
using quorix::Layout::Section;
using quorix::Layout::unlimitedSize;
using quorix::Layout::Visibility;
using Rect = juce::Rectangle<int>;

namespace
{
struct ArrangeCase
{
    const char* what;
    /** Configures the section and its children; the section is then given the area. */
    std::function<void (Section&)> build;
    Rect area;
    std::vector<Rect> expectedChildBounds;
};

void addChildren (Section& s, int count)
{
    for (int i = 0; i < count; ++i)
        s.addChild ("child" + juce::String (i));
}

const ArrangeCase arrangeCases[] = {
    {"two free children share 100", [] (Section& s)
     { addChildren (s, 2); },
     {0, 0, 100, 100},
     {{0, 0, 100, 50}, {0, 50, 100, 50}}},
    {"the odd pixel goes to the second child", [] (Section& s)
     { addChildren (s, 2); },
     {0, 0, 100, 101},
     {{0, 0, 100, 50}, {0, 50, 100, 51}}},
    {"the smaller minimum catches up first", [] (Section& s)
     {
         s.addChild ("a")->setMinHeight (10);
         s.addChild ("b")->setMinHeight (40);
     },
     {0, 0, 100, 100},
     {{0, 0, 100, 50}, {0, 50, 100, 50}}},
    {"a maximum of 20 among free children", [] (Section& s)
     {
         s.addChild ("a");
         s.addChild ("b")->setMaxHeight (20);
         s.addChild ("c");
     },
     {0, 0, 100, 100},
     {{0, 0, 100, 40}, {0, 40, 100, 20}, {0, 60, 100, 40}}},
    {"room nobody can take stays empty at the end", [] (Section& s)
     {
         s.addChild ("a")->setMaxHeight (20);
         s.addChild ("b")->setMaxHeight (20);
     },
     {0, 0, 100, 100},
     {{0, 0, 100, 20}, {0, 20, 100, 20}}},
    {"collapsed takes no room, hidden keeps it", [] (Section& s)
     {
         s.addChild ("a");
         s.addChild ("collapsed")->setVisibility (Visibility::collapsed);
         s.addChild ("hidden")->setVisibility (Visibility::hidden);
     },
     {0, 0, 100, 100},
     {{0, 0, 100, 50}, {50, 50, 0, 0}, {0, 50, 100, 50}}},
    {"spacers in between, none before a collapsed child", [] (Section& s)
     {
         s.arrangeVertically (10, BasicArranger::spacerInBetween);
         s.addChild ("a");
         s.addChild ("collapsed")->setVisibility (Visibility::collapsed);
         s.addChild ("c");
     },
     {0, 0, 100, 100},
     {{0, 0, 100, 45}, {50, 45, 0, 0}, {0, 55, 100, 45}}},
    {"spacers before and after", [] (Section& s)
     {
         s.arrangeVertically (10, BasicArranger::spacerBefore | BasicArranger::spacerAfter);
         s.addChild ("a");
     },
     {0, 0, 100, 100},
     {{0, 10, 100, 80}}},
    {"a centred 16 x 16 child in a 300 x 40 row", [] (Section& s)
     {
         s.arrangeHorizontally (0);
         auto* child = s.addChild ("icon");
         child->setSize (16, 16);
         child->setJustification (juce::Justification::centred);
     },
     {0, 0, 300, 40},
     {{0, 12, 16, 16}}},
    {"bottom-right justification across a row", [] (Section& s)
     {
         s.arrangeHorizontally (0);
         auto* child = s.addChild ("icon");
         child->setSize (16, 16);
         child->setJustification (juce::Justification::bottomRight);
     },
     {0, 0, 300, 40},
     {{0, 24, 16, 16}}},
    {"children overflow an area below their minima", [] (Section& s)
     {
         s.addChild ("a")->setMinHeight (60);
         s.addChild ("b")->setMinHeight (60);
     },
     {0, 0, 100, 100},
     {{0, 0, 100, 60}, {0, 60, 100, 60}}},
    {"relative half of 101 is 50", [] (Section& s)
     {
         s.addChild ("half")->setRelativeHeight (0.5f);
         s.addChild ("rest");
     },
     {0, 0, 100, 101},
     {{0, 0, 100, 50}, {0, 50, 100, 51}}},
    {"relative to the remaining space", [] (Section& s)
     {
         s.setArranger (std::make_unique<BasicArranger> (BasicArranger::Settings (BasicArranger::vertical, 1, {0, unlimitedSize}, 0)));
         s.addChild ("fixed")->setHeight (40);
         s.addChild ("half")->setRelativeHeight (0.5f);
         s.addChild ("rest");
     },
     {0, 0, 100, 100},
     {{0, 0, 100, 40}, {0, 40, 100, 30}, {0, 70, 100, 30}}},
    {"margin and padding shrink the children's area", [] (Section& s)
     {
         s.setMargin (1, 2, 3, 4);
         s.setPadding (5);
         s.addChild ("a");
     },
     {0, 0, 100, 100},
     {{7, 6, 84, 86}}},
};

class BasicArrangerCases : public testing::TestWithParam<ArrangeCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};
} // namespace

TEST_P (BasicArrangerCases, PlacesTheChildren)
{
    const auto& param = GetParam();
    SCOPED_TRACE (param.what);
    Section s ("s");
    param.build (s);
    s.setBounds (param.area);

    std::vector<Rect> actual;
    for (auto* child : s.getChildren())
        actual.push_back (child->getBounds());
    EXPECT_EQ (actual, param.expectedChildBounds);
}

INSTANTIATE_TEST_SUITE_P (BasicArrangerTest, BasicArrangerCases, testing::ValuesIn (arrangeCases));

TEST (BasicArrangerTest, RelativeLimitsAreBackAfterArranging)
{
    Section s ("s");
    auto* half = s.addChild ("half");
    half->setRelativeHeight (0.5f).setMinHeight (3);
    const auto before = half->getConstraints();

    s.setBounds ({0, 0, 100, 101});
    EXPECT_EQ (half->getBounds().getHeight(), 50);
    EXPECT_EQ (half->getConstraints(), before);
}

TEST (BasicArrangerTest, InBetweenSpacersSkipCollapsedChildren)
{
    Section s ("s");
    auto* a = s.addChild ("a");
    auto* middle = s.addChild ("middle");
    auto* c = s.addChild ("c");
    middle->setVisibility (Visibility::collapsed);

    BasicArranger arranger (BasicArranger::vertical, 0, unlimitedSize, BasicArranger::spacerInBetween);
    auto list = s.getChildren();
    juce::OwnedArray<Section> spacers;
    arranger.prepareChildren (list, spacers);

    ASSERT_EQ (spacers.size(), 1);
    EXPECT_EQ (list, (juce::Array<Section*>{a, middle, spacers[0], c}));

    middle->setVisibility (Visibility::visible);
    list = s.getChildren();
    spacers.clear();
    arranger.prepareChildren (list, spacers);
    EXPECT_EQ (list, (juce::Array<Section*>{a, spacers[1], middle, spacers[0], c}));
}

TEST (BasicArrangerTest, MeasuresContentAgainstTheSectionsOwnHeight)
{
    struct Case
    {
        const char* what;
        std::function<void (Section&)> configure;
        PixelRange expectedHeight;
    };
    const Case cases[] = {
        {"content flag off, height 30", [] (Section& s)
         { s.setHeight (30); },
         {30, 30}},
        {"content flag on, own range 30..100", [] (Section& s)
         {
             s.setMinHeight (30).setMaxHeight (100);
             s.setFitsContent (true);
         },
         {50, 100}},
        {"content flag on, own range 30..30", [] (Section& s)
         {
             s.setHeight (30);
             s.setFitsContent (true);
         },
         {30, 30}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Section s ("s");
        s.setPadding (5, 0, 5, 0);
        s.addChild ("child")->setMinHeight (40);
        c.configure (s);
        EXPECT_EQ (s.getSizeConstraints().getRange (heightAxis), c.expectedHeight);
    }
}

TEST (BasicArrangerTest, RelayoutKeepsTheBoundsOfASectionWithMargin)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::Component host, inner;
    Section root ("root", &host);
    auto* s = root.addChild (std::make_unique<Section> ("s", &inner));
    s->setMargin (2, 3, 4, 5);
    s->setComponentBorder (1);
    s->addChild ("child");
    root.setBounds ({0, 0, 100, 60});
    const auto before = s->getBounds();
    const auto componentBefore = inner.getBounds();

    for (int i = 0; i < 10; ++i)
        s->relayout();

    EXPECT_EQ (s->getBounds(), before);
    EXPECT_EQ (inner.getBounds(), componentBefore);
    EXPECT_EQ (componentBefore, juce::Rectangle<int> (4, 3, 90, 52));
}

TEST (BasicArrangerTest, StackedHelpersAndOverlayIgnoreTheArranger)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    Section s ("s");
    s.setArranger (nullptr);
    auto* a = s.addChild ("a");
    auto* b = s.addChild ("b");
    a->setSize (10, 20);
    b->setMinSize (5, 30);

    const auto stacked = quorix::Layout::stackedConstraints (s.getChildren());
    EXPECT_EQ (stacked.getRange (heightAxis), (PixelRange{50, unlimitedSize}));

    quorix::Layout::overlayChildren (s.getChildren(), {1, 2, 100, 100});
    EXPECT_EQ (a->getBounds(), Rect (1, 2, 10, 20));
    EXPECT_EQ (b->getBounds(), Rect (1, 2, 100, 100));
    EXPECT_EQ (quorix::Layout::stackedContentBounds (s.getChildren()), Rect (0, 0, 100, 120));
}

TEST (BasicArrangerTest, SharingInWholeRoundsMatchesPixelByPixel)
{
    using quorix::Layout::SharedEntry;
    std::mt19937 random (7); // fixed seed: the same entry sets every run
    std::uniform_int_distribution<int> count (1, 12), small (0, 60), kind (0, 3);

    for (int trial = 0; trial < 5000; ++trial)
    {
        std::vector<SharedEntry> entries ((size_t)count (random));
        int sumOfMaxima = 0;
        for (auto& e : entries)
        {
            // Fixed, bounded and unlimited entries, with and without a positive minimum.
            e.minimum = e.size = kind (random) == 0 ? 0 : small (random);
            const auto k = kind (random);
            e.maximum = k == 0 ? e.minimum : (k == 3 ? unlimitedSize : e.minimum + small (random));
            sumOfMaxima = (int)std::min<long long> ((long long)sumOfMaxima + e.maximum, unlimitedSize);
        }
        int sumOfMinima = 0;
        for (auto& e : entries)
            sumOfMinima += e.minimum;
        const auto target = juce::jlimit (sumOfMinima, sumOfMaxima, sumOfMinima + small (random) * small (random));

        auto reference = entries;
        quorix::Layout::shareRoomPixelByPixel (reference, target);
        quorix::Layout::shareRoom (entries, target);

        for (size_t i = 0; i < entries.size(); ++i)
            ASSERT_EQ (entries[i].size, reference[i].size) << "trial " << trial << ", entry " << i;
    }
}
