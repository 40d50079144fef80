#pragma once

#include "toolkit/look/ImageFrameSet.h"

#include <memory>

namespace quorix
{
/** Plays an image frame set: each paint shows the set's next frame stretched over the
    component, and a timer repaints at the frame rate while running. A click starts or
    stops it. The component sizes itself to half the pixel size of its frames.
    Message thread. */
class ImageAnimationComponent : public juce::Component, private juce::Timer
{
public:
    /** Named "ImageAnimationComponent"; no frames, rate 0, stopped. */
    ImageAnimationComponent();
    ~ImageAnimationComponent() override;

    /** Replaces the frames and the rate (frames per second) and sets the bounds to the
        smallest integer rectangle holding the set's half-size bounds. Neither starts nor
        restarts the timer. */
    void setFrames (std::unique_ptr<ImageFrameSet> newFrames, float framesPerSecond);

    /** Runs the timer every (int) (1000 / rate) ms (restarting it); nothing while the rate
        is 0 or below. */
    void start();

    void stop();

    /** True while the animation runs. */
    bool isRunning() const noexcept { return isTimerRunning(); }

    /** The timer's period in ms while running. */
    int getIntervalMs() const noexcept { return getTimerInterval(); }

    /** Stops a running animation, starts a stopped one. */
    void mouseUp (const juce::MouseEvent& event) override;

    /** Draws the next frame; nothing without frames. */
    void paint (juce::Graphics& g) override;

    /** Repaints the whole component. */
    void timerCallback() override;

private:
    std::unique_ptr<ImageFrameSet> frames;
    float framesPerSecond = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageAnimationComponent)
};
} // namespace quorix
