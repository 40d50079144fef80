#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quorix
{
/** Decodes PNG data (not copied) into an image; data that is not a valid PNG gives an
    invalid image. Any thread. */
juce::Image loadPngFromMemory (const void* data, size_t size);

/** Equal-height frames cut from one vertical image strip, top to bottom (button states,
    animation frames). The artwork is double resolution: the set is drawn at half size.
    Frames cut from one strip share its pixels. Message thread only. */
class ImageFrameSet
{
public:
    /** No frames, current frame 0, empty bounds. */
    ImageFrameSet() = default;

    /** The source's frames; the current frame starts at 0 (it is not copied). */
    ImageFrameSet (const ImageFrameSet& other);

    /** The source's frames and its current frame. */
    ImageFrameSet& operator= (const ImageFrameSet& other);

    /** Appends a frame; the bounds grow to include (0, 0, width, height) of it
        (an invalid frame counts as an empty rectangle). */
    void addFrame (const juce::Image& frame);

    int getNumFrames() const noexcept { return frames.size(); }

    /** The frame at index, or an invalid image when index is out of range. */
    juce::Image getFrame (int index) const { return frames[index]; }

    /** The index getNextFrame returned last (0 at construction). */
    int getCurrentFrame() const noexcept { return currentFrame; }

    /** Advances the current frame (wrapping round) and returns it. A set without frames
        answers an invalid image and keeps the current frame at 0. */
    juce::Image getNextFrame();

    /** The union of the frames' own bounds, in pixels. */
    juce::Rectangle<float> getBounds() const;

    /** getBounds scaled by 0.5: the logical size in which the set is drawn. */
    juce::Rectangle<float> getHalfSizeBounds() const;

    /** Draws frame frameIndex stretched onto target; nothing for an index out of range or
        an invalid frame. */
    void drawFrame (juce::Graphics& g, int frameIndex, juce::Rectangle<float> target) const;

    /** Draws getNextFrame stretched onto area. */
    void drawNextFrame (juce::Graphics& g, juce::Rectangle<float> area);

    /** A new set of the frames start ... end - 1; indices past the last frame add invalid images. */
    ImageFrameSet getSubset (int start, int end) const;

private:
    juce::Array<juce::Image> frames;
    int currentFrame = 0;
    juce::Rectangle<int> bounds;
};

/** Cuts a PNG strip into numFrames frames of height (image height / numFrames, rounded
    to nearest, halves to even), from the top. PNG data that does not decode gives
    numFrames invalid frames; numFrames below 1 gives an empty set. Any thread. */
std::unique_ptr<ImageFrameSet> createImageFrameSet (const void* pngData, int pngSize, int numFrames);
} // namespace quorix
