#include "toolkit/layout/SectionDebugPainter.h"

#include <gtest/gtest.h>

using quorix::Layout::Section;
using quorix::Layout::SectionDebugPainter;
using quorix::Layout::Visibility;

namespace
{
class SectionDebugPainterTest : public testing::Test
{
protected:
    SectionDebugPainterTest()
    {
        host.setSize (100, 100);
        // Left half: outer holds inner (40 high) above filler. Right half: a hidden branch.
        root.arrangeHorizontally (0);
        outer = root.addChild ("outer");
        inner = outer->addChild ("inner");
        inner->setHeight (40);
        filler = outer->addChild ("filler");
        auto* hidden = root.addChild ("hidden");
        hidden->setVisibility (Visibility::hidden);
        hidden->addChild ("child");
        root.setBounds ({0, 0, 100, 100});
        painter = std::make_unique<SectionDebugPainter> (root, true);
        painter->setBounds (0, 0, 100, 100);
    }

    juce::Image paintWithMouse (juce::Point<int> mouse)
    {
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (image);
        painter->paintForMouse (g, mouse);
        return image;
    }

    static bool painted (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha() > 0; }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::Component host;
    Section root{"root", &host};
    Section *outer = nullptr, *inner = nullptr, *filler = nullptr;
    std::unique_ptr<SectionDebugPainter> painter;
};
} // namespace

TEST_F (SectionDebugPainterTest, SwitchedOffShowsOnlyTheDot)
{
    painter->getOnOffButton().setToggleState (false, juce::dontSendNotification);
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (image);
        painter->paintEntireComponent (g, false);
    }

    EXPECT_TRUE (painted (image, 5, 5)); // the green dot
    EXPECT_GT (image.getPixelAt (5, 5).getGreen(), image.getPixelAt (5, 5).getRed());
    for (int x = 15; x < 100; ++x)
        for (int y = 15; y < 100; ++y)
            ASSERT_FALSE (painted (image, x, y)) << x << ", " << y;
    EXPECT_EQ (painter->getParentComponent(), &host);
}

TEST_F (SectionDebugPainterTest, OutlinesVisibleSectionsAndThickensTheHoveredOnes)
{
    ASSERT_EQ (inner->getBounds(), juce::Rectangle<int> (0, 0, 50, 40));

    const auto away = paintWithMouse ({-10, -10});
    EXPECT_TRUE (painted (away, 0, 50));                       // outer's left edge
    EXPECT_TRUE (painted (away, 25, 39));                      // inner's bottom edge
    EXPECT_FALSE (painted (away, 25, 37));                     // one pixel thick
    EXPECT_FALSE (painted (away, 50, 50));                     // the hidden section's left edge is not drawn
    EXPECT_FALSE (painted (away, 75, 50));                     // nor anything inside it
    EXPECT_EQ (painter->findHoveredSection ({75, 75}), &root); // sections under a hidden ancestor are not hovered

    const auto overInner = paintWithMouse ({25, 20});
    EXPECT_TRUE (painted (overInner, 25, 37)); // inner drawn 3 pixels thick
    EXPECT_TRUE (painted (overInner, 2, 50));  // and so is outer around it

    const auto overFiller = paintWithMouse ({25, 90});
    EXPECT_FALSE (painted (overFiller, 25, 37)); // inner is thin again
    EXPECT_TRUE (painted (overFiller, 25, 42));  // filler's top edge is thick
}

TEST_F (SectionDebugPainterTest, DescribesTheDeepestHoveredSection)
{
    EXPECT_EQ (painter->findHoveredSection ({25, 20}), inner);
    EXPECT_EQ (painter->findHoveredSection ({25, 90}), filler);
    EXPECT_EQ (painter->findHoveredSection ({100, 100}), nullptr); // right and bottom edges are outside

    EXPECT_EQ (SectionDebugPainter::describeSection (*inner),
               (juce::StringArray{"outer/inner", "0, 0, 50, 40 | min 0, 0, 0, 40 | max 0, 0, ~, 40"}));

    // The text box's bottom-left corner is at the mouse; without a hovered section there is none.
    EXPECT_TRUE (painted (paintWithMouse ({60, 60}), 61, 58));
    EXPECT_FALSE (painted (paintWithMouse ({-10, -10}), 61, 58));
}

TEST_F (SectionDebugPainterTest, WritesUnlimitedSizesAsTilde)
{
    Section wide ("wide");
    wide.setBounds ({1, 2, quorix::Layout::unlimitedSize, 10});
    wide.setHeight (10);
    EXPECT_EQ (SectionDebugPainter::describeSection (wide)[1], "1, 2, ~, 10 | min 0, 0, 0, 10 | max 0, 0, ~, 10");
}
