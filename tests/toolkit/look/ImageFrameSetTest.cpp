#include "toolkit/look/ImageFrameSet.h"

#include "toolkit/support/Drawing.h"

#include <gtest/gtest.h>

namespace
{
using namespace toolkit_test;

class ImageFrameSetTest : public testing::Test
{
protected:
    static std::unique_ptr<quorix::ImageFrameSet> cut (const juce::MemoryBlock& png, int numFrames)
    {
        return quorix::createImageFrameSet (png.getData(), (int)png.getSize(), numFrames);
    }

    juce::ScopedJuceInitialiser_GUI juce;
};

struct CutCase
{
    int width, height, numFrames;
    int frameHeight; // expected, with halves rounded to even
};

class ImageFrameSetCutTest : public ImageFrameSetTest, public testing::WithParamInterface<CutCase>
{
};

TEST_P (ImageFrameSetCutTest, FramesAreEqualSlicesFromTheTop)
{
    const auto c = GetParam();
    const auto set = cut (makeRowCodedPng (c.width, c.height), c.numFrames);

    ASSERT_EQ (set->getNumFrames(), c.numFrames);
    for (int i = 0; i < c.numFrames; ++i)
    {
        const auto frame = set->getFrame (i);
        ASSERT_TRUE (frame.isValid());
        EXPECT_EQ (frame.getWidth(), c.width);
        EXPECT_EQ (frame.getHeight(), c.frameHeight);
        // Row 0 of frame i is row i * frameHeight of the strip.
        EXPECT_EQ (frame.getPixelAt (0, 0).getRed(), i * c.frameHeight) << "frame " << i;
    }
    EXPECT_EQ (set->getBounds(), juce::Rectangle<float> (0, 0, (float)c.width, (float)c.frameHeight));
    EXPECT_EQ (set->getHalfSizeBounds(),
               juce::Rectangle<float> (0, 0, (float)c.width * 0.5f, (float)c.frameHeight * 0.5f));
}

INSTANTIATE_TEST_SUITE_P (Strips, ImageFrameSetCutTest,
                          testing::Values (CutCase{100, 300, 3, 100}, // three square frames
                                           CutCase{10, 10, 4, 2},     // 2.5 rounds to even: last two rows unused
                                           CutCase{10, 18, 4, 4},     // 4.5 rounds to even (down)
                                           CutCase{8, 30, 1, 30}));

TEST_F (ImageFrameSetTest, UndecodableDataGivesEmptyFramesAndBadCountsGiveAnEmptySet)
{
    const char garbage[] = "not a png at all";
    auto set = quorix::createImageFrameSet (garbage, (int)sizeof (garbage), 3);
    ASSERT_EQ (set->getNumFrames(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (set->getFrame (i).isValid());
    EXPECT_TRUE (set->getBounds().isEmpty());

    const auto png = makePng (10, 10, juce::Colours::red);
    for (const auto numFrames : {0, -1})
        EXPECT_EQ (cut (png, numFrames)->getNumFrames(), 0) << numFrames;

    EXPECT_FALSE (quorix::loadPngFromMemory (garbage, sizeof (garbage)).isValid());
    // A PNG cut short after its header is as undecodable (and must not bring the program down).
    EXPECT_FALSE (quorix::loadPngFromMemory (png.getData(), png.getSize() / 2).isValid());
    EXPECT_FALSE (quorix::loadPngFromMemory (png.getData(), 40).isValid());
    EXPECT_FALSE (quorix::loadPngFromMemory (nullptr, 0).isValid());
}

TEST_F (ImageFrameSetTest, NextFrameCyclesAndAnEmptySetAnswersInvalid)
{
    auto set = cut (makeRowCodedPng (4, 30), 3);
    for (const auto expectedIndex : {1, 2, 0, 1})
    {
        const auto frame = set->getNextFrame();
        EXPECT_EQ (set->getCurrentFrame(), expectedIndex);
        EXPECT_EQ (frame.getPixelAt (0, 0).getRed(), expectedIndex * 10);
    }

    quorix::ImageFrameSet empty;
    EXPECT_FALSE (empty.getNextFrame().isValid());
    EXPECT_EQ (empty.getCurrentFrame(), 0);
}

TEST_F (ImageFrameSetTest, CopyRestartsWhileAssignmentKeepsTheCurrentFrame)
{
    auto source = cut (makeRowCodedPng (4, 30), 3);
    source->getNextFrame();
    source->getNextFrame(); // current frame 2

    const quorix::ImageFrameSet copy (*source);
    EXPECT_EQ (copy.getCurrentFrame(), 0);
    EXPECT_EQ (copy.getNumFrames(), 3);
    EXPECT_EQ (copy.getBounds(), source->getBounds());

    quorix::ImageFrameSet assigned = *cut (makeRowCodedPng (20, 20), 5);
    assigned = *source;
    EXPECT_EQ (assigned.getCurrentFrame(), 2);
    EXPECT_EQ (assigned.getNumFrames(), 3);
    EXPECT_EQ (assigned.getBounds(), source->getBounds()); // the old, wider frames no longer count
}

TEST_F (ImageFrameSetTest, DrawFrameStretchesOntoTheTargetAndSkipsBadIndices)
{
    const auto png = makePng (20, 60, juce::Colours::red);
    const auto set = cut (png, 3);

    const auto drawn = drawImage (40, 40, [&] (juce::Graphics& g)
                                  { set->drawFrame (g, 1, {5, 10, 10, 10}); });
    EXPECT_EQ (paintedBounds (drawn), juce::Rectangle<int> (5, 10, 10, 10));
    EXPECT_EQ (drawn.getPixelAt (10, 15), juce::Colours::red);

    for (const auto index : {3, -1})
    {
        const auto nothing = drawImage (40, 40, [&] (juce::Graphics& g)
                                        { set->drawFrame (g, index, {0, 0, 40, 40}); });
        EXPECT_TRUE (isBlank (nothing, nothing.getBounds())) << index;
    }
}

TEST_F (ImageFrameSetTest, SubsetTakesTheRangeAndPadsWithInvalidFrames)
{
    const auto set = cut (makeRowCodedPng (4, 30), 3);
    const auto subset = set->getSubset (1, 5);
    ASSERT_EQ (subset.getNumFrames(), 4);
    EXPECT_EQ (subset.getFrame (0).getPixelAt (0, 0).getRed(), 10);
    EXPECT_EQ (subset.getFrame (1).getPixelAt (0, 0).getRed(), 20);
    EXPECT_FALSE (subset.getFrame (2).isValid());
    EXPECT_FALSE (subset.getFrame (3).isValid());
    EXPECT_EQ (subset.getBounds(), juce::Rectangle<float> (0, 0, 4, 10));
}
} // namespace
