#include "toolkit/layout/Section.h"

#include <gtest/gtest.h>

#include <functional>

using quorix::Layout::heightAxis;
using quorix::Layout::Section;
using quorix::Layout::SizeConstraints;
using quorix::Layout::unlimitedSize;
using quorix::Layout::widthAxis;

namespace
{
struct Expected
{
    int minWidth, maxWidth, minHeight, maxHeight;
    float minRelativeWidth = -1.0f, maxRelativeWidth = -1.0f, minRelativeHeight = -1.0f, maxRelativeHeight = -1.0f;
};

struct LimitsCase
{
    const char* what;
    std::function<SizeConstraints()> make;
    Expected expected;
    bool absoluteEqualsEffective = true;
};

SizeConstraints zero()
{
    SizeConstraints c;
    c.clearToZero();
    return c;
}

SizeConstraints heights (int min, int max)
{
    SizeConstraints c;
    c.setLimit (heightAxis, true, max);
    c.setLimit (heightAxis, false, min);
    return c;
}

SizeConstraints ofSection (const std::function<void (Section&)>& configure)
{
    Section s ("s");
    configure (s);
    return s.getConstraints();
}

const LimitsCase limitsCases[] = {
    {"default", []
     { return SizeConstraints(); },
     {0, unlimitedSize, 0, unlimitedSize}},
    {"a maximum lowers a larger minimum", []
     { return ofSection ([] (Section& s)
                         { s.setMinWidth (30).setMaxWidth (10); }); },
     {10, 10, 0, unlimitedSize}},
    {"a minimum raises a smaller maximum", []
     { return ofSection ([] (Section& s)
                         { s.setMaxHeight (10).setMinHeight (30); }); },
     {0, unlimitedSize, 30, 30}},
    {"negative minimum is stored as 0", []
     { return ofSection ([] (Section& s)
                         { s.setMinWidth (-4); }); },
     {0, unlimitedSize, 0, unlimitedSize}},
    {"relative 1.5 is stored as 1.0", []
     { return ofSection ([] (Section& s)
                         { s.setRelativeWidth (1.5f); }); },
     {0, unlimitedSize, 0, unlimitedSize, 1.0f, 1.0f}},
    {"relative has no lower clamp", []
     { return ofSection ([] (Section& s)
                         { s.setMinRelativeHeight (-0.5f); }); },
     {0, unlimitedSize, 0, unlimitedSize, -1.0f, -1.0f, -0.5f, -1.0f}},
    {"setMinSize keeps the relative maxima", []
     { return ofSection ([] (Section& s)
                         { s.setRelativeSize (0.3f, 0.4f).setMinSize (5, 5); }); },
     {5, unlimitedSize, 5, unlimitedSize, -1.0f, 0.3f, -1.0f, 0.4f}},
    {"setSize unsets every relative limit", []
     { return ofSection ([] (Section& s)
                         { s.setRelativeSize (0.3f, 0.4f).setSize (7, 8); }); },
     {7, 7, 8, 8}},
    {"grow by 10 on every side", []
     {
         SizeConstraints c;
         c.grow (juce::BorderSize<int> (10));
         return c;
     },
     {20, unlimitedSize, 20, unlimitedSize}},
    {"stacking two unlimited heights caps the sum", []
     {
         auto c = zero();
         c.stack (true, SizeConstraints());
         c.stack (true, SizeConstraints());
         return c;
     },
     {0, unlimitedSize, 0, unlimitedSize},
     false},
    {"stacking 10..20 and 5..30", []
     {
         auto c = zero();
         c.stack (true, heights (10, 20));
         c.stack (true, heights (5, 30));
         return c;
     },
     {0, 999999, 15, 50},
     false},
    {"resolving against a zero-width area changes nothing", []
     {
         auto c = ofSection ([] (Section& s)
                             { s.setRelativeHeight (0.5f); });
         c.resolveRelativeLimits ({0, 0, 0, 100});
         return c;
     },
     {0, unlimitedSize, 0, unlimitedSize, -1.0f, -1.0f, 0.5f, 0.5f}},
    {"resolving 0.5 of 101 rounds half to even", []
     {
         auto c = ofSection ([] (Section& s)
                             { s.setRelativeHeight (0.5f); });
         c.resolveRelativeLimits ({0, 0, 10, 101});
         return c;
     },
     {0, unlimitedSize, 50, 50, -1.0f, -1.0f, 0.5f, 0.5f},
     false},
    {"restoring after resolving gives the pixel limits back", []
     {
         auto c = ofSection ([] (Section& s)
                             { s.setMinHeight (3).setMaxRelativeHeight (0.5f); });
         c.resolveRelativeLimits ({0, 0, 10, 101});
         c.restoreAbsoluteLimits();
         return c;
     },
     {0, unlimitedSize, 3, unlimitedSize, -1.0f, -1.0f, -1.0f, 0.5f}},
};

class SizeConstraintsCases : public testing::TestWithParam<LimitsCase>
{
};
} // namespace

TEST_P (SizeConstraintsCases, GivesTheLimits)
{
    const auto& param = GetParam();
    SCOPED_TRACE (param.what);
    const auto c = param.make();
    const auto& e = param.expected;

    EXPECT_EQ (c.minWidth, e.minWidth);
    EXPECT_EQ (c.maxWidth, e.maxWidth);
    EXPECT_EQ (c.minHeight, e.minHeight);
    EXPECT_EQ (c.maxHeight, e.maxHeight);
    EXPECT_FLOAT_EQ (c.minRelativeWidth, e.minRelativeWidth);
    EXPECT_FLOAT_EQ (c.maxRelativeWidth, e.maxRelativeWidth);
    EXPECT_FLOAT_EQ (c.minRelativeHeight, e.minRelativeHeight);
    EXPECT_FLOAT_EQ (c.maxRelativeHeight, e.maxRelativeHeight);

    if (param.absoluteEqualsEffective)
    {
        EXPECT_EQ (c.getAbsoluteRange (widthAxis), c.getRange (widthAxis));
        EXPECT_EQ (c.getAbsoluteRange (heightAxis), c.getRange (heightAxis));
    }
}

INSTANTIATE_TEST_SUITE_P (SizeConstraintsTest, SizeConstraintsCases, testing::ValuesIn (limitsCases));

TEST (SizeConstraintsTest, ContentFlagsFollowTheLastSetter)
{
    struct FlagCase
    {
        const char* what;
        std::function<void (Section&)> configure;
        bool expectedFits;
    };

    const FlagCase cases[] = {
        {"new section", [] (Section&) {}, true},
        {"setWidth", [] (Section& s)
         { s.setWidth (50); },
         true},
        {"setWidth then setHeight", [] (Section& s)
         { s.setWidth (50).setHeight (20); },
         false},
        {"setSize", [] (Section& s)
         { s.setSize (5, 5); },
         false},
        {"setHeight then setMinWidth", [] (Section& s)
         { s.setHeight (20).setMinWidth (3); },
         true},
        {"relative width", [] (Section& s)
         { s.setSize (1, 1).setMaxRelativeWidth (0.5f); },
         true},
        {"setDimension of the height", [] (Section& s)
         { s.setDimension (heightAxis, true, 40); },
         false},
        {"setRelativeDimension of the width", [] (Section& s)
         { s.setSize (1, 1).setRelativeDimension (widthAxis, false, 0.1f); },
         true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Section s ("s");
        c.configure (s);
        EXPECT_EQ (s.getFitsContent (widthAxis), c.expectedFits);
        EXPECT_EQ (s.getFitsContent (heightAxis), c.expectedFits);
    }
}

TEST (SizeConstraintsTest, FitsExcludesTheMaxima)
{
    SizeConstraints c;
    c.setLimit (widthAxis, false, 10);
    c.setLimit (widthAxis, true, 20);
    c.setLimit (heightAxis, true, 5);

    EXPECT_TRUE (c.fits ({0, 0, 10, 0}));
    EXPECT_TRUE (c.fits ({0, 0, 19, 4}));
    EXPECT_FALSE (c.fits ({0, 0, 20, 4}));
    EXPECT_FALSE (c.fits ({0, 0, 9, 4}));
    EXPECT_FALSE (c.fits ({0, 0, 15, 5}));
}

TEST (SizeConstraintsTest, IntersectLetsTheSmallerMaximumWin)
{
    SizeConstraints own;
    own.setLimit (heightAxis, false, 50);
    own.setLimit (heightAxis, true, 200);

    auto c = own;
    c.intersectAxis (heightAxis, 30, 100);
    EXPECT_EQ (c.getRange (heightAxis), (quorix::Layout::PixelRange{50, 100}));

    c = own;
    c.intersectAxis (heightAxis, 30, 30);
    EXPECT_EQ (c.getRange (heightAxis), (quorix::Layout::PixelRange{30, 30}));

    c = own;
    c.intersectAxis (heightAxis, 0, unlimitedSize);
    EXPECT_EQ (c.getRange (heightAxis), own.getRange (heightAxis));
}
