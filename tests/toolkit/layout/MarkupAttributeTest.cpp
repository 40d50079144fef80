#include "toolkit/layout/MarkupAttribute.h"
#include "LayoutTestSupport.h"
#include "toolkit/layout/BasicArranger.h"

#include <gtest/gtest.h>

#include <functional>

using layouttest::markupError;
using layouttest::markupWarning;
using quorix::Layout::BasicArranger;
using quorix::Layout::heightAxis;
using quorix::Layout::PixelRange;
using quorix::Layout::Section;
using quorix::Layout::unlimitedSize;
using quorix::Layout::Visibility;
using quorix::Layout::widthAxis;

namespace
{
struct AttributeCase
{
    /** Attributes written after the section name "X". */
    const char* attributes;
    std::function<void (Section&)> check;
    std::vector<std::string> debugLines;
};

BasicArranger& arrangerOf (Section& s) { return *dynamic_cast<BasicArranger*> (s.getArranger()); }

void expectBorder (const juce::BorderSize<int>& b, int top, int left, int bottom, int right)
{
    EXPECT_EQ (b, juce::BorderSize<int> (top, left, bottom, right));
}

const AttributeCase attributeCases[] = {
    {"justification=centred", [] (Section& s)
     { EXPECT_EQ (s.getJustification().getFlags(), 36); },
     {}},
    {"justification=topLeft", [] (Section& s)
     { EXPECT_EQ (s.getJustification().getFlags(), 9); },
     {}},
    {"justification=middle", [] (Section& s)
     { EXPECT_EQ (s.getJustification().getFlags(), 0); },
     {markupError (1, "invalid value 'middle' for juce::Justification")}},
    {"justification", [] (Section& s)
     { EXPECT_EQ (s.getJustification().getFlags(), 36); },
     {markupError (1, "invalid element count for juce::Justification")}},
    {"visibility=hidden", [] (Section& s)
     { EXPECT_EQ (s.getVisibility(), Visibility::hidden); },
     {}},
    {"visibility=gone", [] (Section& s)
     { EXPECT_EQ (s.getVisibility(), Visibility::visible); },
     {markupError (1, "invalid value 'gone' for quorix::Layout::Visibility")}},
    {"size=[16 16]", [] (Section& s)
     {
         EXPECT_EQ (s.getConstraints().getRange (widthAxis), (PixelRange{16, 16}));
         EXPECT_EQ (s.getConstraints().getRange (heightAxis), (PixelRange{16, 16}));
         EXPECT_FALSE (s.getFitsContent (widthAxis));
     },
     {}},
    {"size=[1 2 3]", [] (Section& s)
     { EXPECT_EQ (s.getConstraints().getMaximumSize(), juce::Rectangle<int> (0, 0, 0, 0)); },
     {markupError (1, "invalid element count for 'size'")}},
    {"size", [] (Section& s)
     { EXPECT_EQ (s.getConstraints().getMaximumSize(), juce::Rectangle<int> (0, 0, 0, 0)); },
     {markupError (0, "no value tokens for vector"), markupError (1, "invalid element count for 'size'")}},
    {"minSize=[30 5] maxSize=[10 20]", [] (Section& s)
     {
         EXPECT_EQ (s.getConstraints().getRange (widthAxis), (PixelRange{10, 10}));
         EXPECT_EQ (s.getConstraints().getRange (heightAxis), (PixelRange{5, 20}));
     },
     {}},
    {"relativeSize=[0.5 0.25] maxRelativeHeight=2", [] (Section& s)
     {
         EXPECT_EQ (s.getConstraints().getRelativeLimits (widthAxis), (quorix::Layout::RelativeLimits{0.5f, 0.5f}));
         EXPECT_EQ (s.getConstraints().getRelativeLimits (heightAxis), (quorix::Layout::RelativeLimits{0.25f, 1.0f}));
     },
     {}},
    {"width=[5 6]", [] (Section& s)
     { EXPECT_EQ (s.getConstraints().getRange (widthAxis), (PixelRange{5, 5})); },
     {markupError (1, "invalid element count for 'width'")}},
    {"minHeight=4 height", [] (Section& s)
     { EXPECT_EQ (s.getConstraints().getRange (heightAxis), (PixelRange{4, unlimitedSize})); },
     {markupError (0, "no value tokens for vector"), markupError (1, "invalid element count for 'height'")}},
    {"margin=[3 1 2 1]", [] (Section& s)
     { expectBorder (s.getMargin(), 3, 1, 2, 1); },
     {}},
    {"margin=4", [] (Section& s)
     { expectBorder (s.getMargin(), 4, 4, 4, 4); },
     {}},
    {"padding=[4 2]", [] (Section& s)
     { expectBorder (s.getPadding(), 2, 4, 2, 4); },
     {}},
    {"margin", [] (Section& s)
     { expectBorder (s.getMargin(), 0, 0, 0, 0); },
     {markupError (0, "no value tokens for vector"), markupError (1, "invalid element count for 'margin'")}},
    {"arrange=horizontal", [] (Section& s)
     { EXPECT_EQ (arrangerOf (s).getOrientation(), BasicArranger::horizontal); },
     {}},
    {"arrange=\ndiagonal", [] (Section& s)
     { EXPECT_EQ (arrangerOf (s).getOrientation(), BasicArranger::vertical); },
     {markupError (2, "invalid value 'diagonal' for 'arrange'")}},
    {"childSpacerSize=[4 2]", [] (Section& s)
     {
         EXPECT_EQ (arrangerOf (s).getChildSpacerSize(), (PixelRange{4, 4}));
         EXPECT_EQ (arrangerOf (s).getChildSpacerPlacement(), BasicArranger::spacerInBetween);
     },
     {}},
    {"childSpacerSize=0", [] (Section& s)
     {
         EXPECT_EQ (arrangerOf (s).getChildSpacerSize(), (PixelRange{0, 0}));
         EXPECT_EQ (arrangerOf (s).getChildSpacerPlacement(), 0);
     },
     {}},
    {"childSpacerPlacement=after childSpacerSize=[2 8]", [] (Section& s)
     {
         EXPECT_EQ (arrangerOf (s).getChildSpacerSize(), (PixelRange{2, 8}));
         EXPECT_EQ (arrangerOf (s).getChildSpacerPlacement(), BasicArranger::spacerAfter);
     },
     {}},
    {"childSpacerPlacement=[before after]", [] (Section& s)
     { EXPECT_EQ (arrangerOf (s).getChildSpacerPlacement(), 6); },
     {markupError (1, "invalid value '[' for 'childSpacerPlacement'"), markupError (1, "invalid value ']' for 'childSpacerPlacement'")}},
    {"childSpacerPlacement=all childSpacerPlacement", [] (Section& s)
     { EXPECT_EQ (arrangerOf (s).getChildSpacerPlacement(), 0); },
     {markupError (1, "invalid element count for 'childSpacerPlacement'")}},
    {"colour=red width=3", [] (Section& s)
     { EXPECT_EQ (s.getConstraints().getRange (widthAxis), (PixelRange{3, 3})); },
     {markupWarning (1, "unknown attribute 'colour'")}},
};

class MarkupAttributeCases : public testing::TestWithParam<AttributeCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
};
} // namespace

TEST_P (MarkupAttributeCases, SetsTheProperty)
{
    const auto& param = GetParam();
    SCOPED_TRACE (param.attributes);
    Section root ("root");
    layouttest::DebugLines debug;
    root.applyMarkup (juce::String ("X ") + param.attributes, {});

    auto* x = root.findSectionOrNull ("X");
    ASSERT_NE (x, nullptr);
    param.check (*x);
    EXPECT_EQ (debug.lines(), param.debugLines);
}

INSTANTIATE_TEST_SUITE_P (MarkupAttributeTest, MarkupAttributeCases, testing::ValuesIn (attributeCases));

TEST (MarkupAttributeTest, RegistryHoldsEveryName)
{
    const std::vector<std::string> expected{"arrange", "childSpacerPlacement", "childSpacerSize", "height", "justification", "margin", "maxHeight", "maxRelativeHeight", "maxRelativeSize", "maxRelativeWidth", "maxSize", "maxWidth", "minHeight", "minRelativeHeight", "minRelativeSize", "minRelativeWidth", "minSize", "minWidth", "padding", "relativeHeight", "relativeSize", "relativeWidth", "size", "visibility", "width"};
    EXPECT_EQ (quorix::Layout::attributeNames(), expected);
}

TEST (MarkupAttributeTest, ArrangerSettingsNeedABasicArranger)
{
    using quorix::Layout::SizeConstraints;
    struct OtherArranger : quorix::Layout::ArrangerBase
    {
        SizeConstraints getConstraints (juce::Array<Section*>) override { return {}; }
        void arrange (juce::Array<Section*>, const juce::Rectangle<int>&) override {}
        juce::Rectangle<int> getContentBounds (juce::Array<Section*>) override { return {}; }
    };

    Section s ("s");
    s.setArranger (std::make_unique<OtherArranger>());
    const Token value (TokenType::word, "horizontal", 3);

    for (const std::string name : {"arrange", "childSpacerSize", "childSpacerPlacement"})
    {
        layouttest::DebugLines debug;
        quorix::Layout::attributeRegistry().at (name)->apply (s, Token (TokenType::attributeName, name, 3), {value});
        EXPECT_EQ (debug.lines(), std::vector<std::string>{markupWarning (3, "setting '" + name + "' is only supported if the Section has an arranger of type BasicArranger")});
    }
}

TEST (MarkupAttributeTest, CollapsingHidesTheSubtreeOnce)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::Component host, outer, inner;
    Section root ("root", &host);
    auto* s = root.addChild (std::make_unique<Section> ("s", &outer));
    s->addChild (std::make_unique<Section> ("t", &inner));
    auto& visibility = *quorix::Layout::attributeRegistry().at ("visibility");
    const Token name (TokenType::attributeName, "visibility", 1);
    const std::vector<Token> collapsed{Token (TokenType::word, "collapsed", 1)};

    visibility.apply (*s, name, collapsed);
    EXPECT_EQ (s->getVisibility(), Visibility::collapsed);
    EXPECT_FALSE (outer.isVisible());
    EXPECT_FALSE (inner.isVisible());

    // A repeat does nothing: a component shown by hand stays shown.
    inner.setVisible (true);
    visibility.apply (*s, name, collapsed);
    EXPECT_TRUE (inner.isVisible());
}
