#include "toolkit/components/BlurredPath.h"
#include "toolkit/components/ColoredBox.h"
#include "toolkit/components/FileHidden.h"
#include "toolkit/components/ValueCountTable.h"

#include "toolkit/support/Drawing.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using namespace toolkit_test;

class SmallComponentsTest : public testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F (SmallComponentsTest, ColoredBoxPaintsItsColourOrOpaqueBlackForAnUnknownId)
{
    struct BoxCase
    {
        std::function<std::unique_ptr<quorix::ColoredBox>()> make;
        juce::Colour expected;
    };
    const BoxCase cases[] = {
        {[]
         { return std::make_unique<quorix::ColoredBox> (juce::Colour (0x80000000)); },
         juce::Colour (0x80000000)},
        {[]
         { return std::make_unique<quorix::ColoredBox> (0x7654321); },
         juce::Colours::black},
        {[]
         {
             auto box = std::make_unique<quorix::ColoredBox>();
             box->setColour (quorix::ColoredBox::backgroundColourId, juce::Colours::red);
             return box;
         },
         juce::Colours::red},
    };

    for (const auto& c : cases)
    {
        auto box = c.make();
        box->setBounds (0, 0, 20, 10);
        const auto image = drawImage (20, 10, [&] (juce::Graphics& g)
                                      { box->paintEntireComponent (g, false); });
        for (const auto& point : {juce::Point<int> (0, 0), juce::Point<int> (19, 9), juce::Point<int> (10, 5)})
            EXPECT_TRUE (near (image.getPixelAt (point.x, point.y), c.expected, 1))
                << image.getPixelAt (point.x, point.y).toString() << " vs " << c.expected.toString();
    }
}

TEST_F (SmallComponentsTest, ColoredBoxCopyKeepsOnlyTheColourId)
{
    quorix::ColoredBox original (0x1234);
    original.setName ("original");
    original.setBounds (1, 2, 3, 4);
    const quorix::ColoredBox copy (original);
    EXPECT_EQ (copy.getColourId(), 0x1234);
    EXPECT_TRUE (copy.getName().isEmpty());
    EXPECT_TRUE (copy.getBounds().isEmpty());
}

TEST_F (SmallComponentsTest, BlurredPathKeepsTheBoundsAndPaintsTheShadowFromItsOrigin)
{
    juce::Path circle;
    circle.addEllipse (10.4f, 20.6f, 30.0f, 30.0f);
    const juce::DropShadow shadow (juce::Colours::black, 0, {});
    quorix::BlurredPath blurred (circle, shadow);

    EXPECT_EQ (blurred.getDrawableBounds(), circle.getBounds());
    EXPECT_EQ (blurred.getOutlineAsPath().getBounds(), circle.getBounds());

    // The shadow (radius 0: the plain shape) is the circle moved by (-10, -21).
    const auto image = drawImage (60, 60, [&] (juce::Graphics& g)
                                  { blurred.paint (g); });
    const auto painted = paintedBounds (image, 127);
    EXPECT_NEAR (painted.getCentreX(), 10.4 + 15 - 10, 1.0); // within a pixel: edge pixels are half covered
    EXPECT_NEAR (painted.getCentreY(), 20.6 + 15 - 21, 1.0);

    const auto copy = blurred.createCopy();
    const auto copied = drawImage (60, 60, [&] (juce::Graphics& g)
                                   { copy->paint (g); });
    EXPECT_EQ (paintedBounds (copied, 127), painted);
    EXPECT_EQ (copy->getDrawableBounds(), circle.getBounds());
}

TEST_F (SmallComponentsTest, ValueCountTable)
{
    EXPECT_FALSE (quorix::ValueCountTable().isValid());
    EXPECT_FALSE (quorix::ValueCountTable (2.5f, 4).isValid()); // no entries
    EXPECT_FALSE (quorix::ValueCountTable (0.0f, 4, 1).isValid());
    EXPECT_FALSE (quorix::ValueCountTable (2.5f, 0, 1).isValid());

    quorix::ValueCountTable table (2.5f, 4, 3);
    EXPECT_TRUE (table.isValid());
    ASSERT_EQ (table.getNumEntries(), 3u);
    EXPECT_EQ (table[0], 0u);
    EXPECT_EQ (table[2], 0u);

    const auto before = table;
    table.setEntry (5, 7);
    ASSERT_EQ (table.getNumEntries(), 6u);
    EXPECT_EQ (table[5], 7u);
    EXPECT_EQ (table[3], 0u);
    EXPECT_NE (table, before);

    table.setEntry (1, 9); // inside: no growth
    EXPECT_EQ (table.getNumEntries(), 6u);
    EXPECT_EQ (table[1], 9u);

    auto other = quorix::ValueCountTable (2.5f, 4, 6);
    other.setEntry (5, 7);
    other[1] = 9;
    EXPECT_EQ (table, other);
}

TEST_F (SmallComponentsTest, SetFileHiddenLeavesTheFileAlone)
{
    char pattern[] = "/tmp/sonorell-hidden-XXXXXX";
    ASSERT_NE (mkdtemp (pattern), nullptr);
    const juce::File folder (pattern);
    const auto file = folder.getChildFile ("visible.txt");
    ASSERT_TRUE (file.replaceWithText ("content"));

    for (const auto hidden : {true, false})
    {
        quorix::setFileHidden (file.getFullPathName(), hidden);
        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (file.loadFileAsString(), "content");
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
    }
    quorix::setFileHidden (folder.getChildFile ("missing").getFullPathName(), true);
    EXPECT_FALSE (folder.getChildFile ("missing").exists());

    folder.deleteRecursively();
}
} // namespace
