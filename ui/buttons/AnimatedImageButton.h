#pragma once

#include "toolkit/look/ImageFrameSet.h"
#include "ui/buttons/CustomizedImageButton.h"

#include <functional>
#include <memory>

namespace sonorell
{
/** An artwork button that, while animating, plays one strip of frames per toggle state,
    one pass of the strip every 2 seconds, stretched over the whole button. At rest it shows
    its still images like any CustomizedImageButton. The frame advance is measured from the
    last paint. Thread: message thread. */
class AnimatedImageButton : public CustomizedImageButton, private juce::Timer
{
public:
    /** What the button reads as the current time; tests give their own. */
    using Clock = std::function<juce::Time()>;

    AnimatedImageButton();
    ~AnimatedImageButton() override;

    /** The strips played while the toggle state is off and on (either may be null); the
        previous ones are deleted. */
    void setImageStrips (std::unique_ptr<quorix::ImageFrameSet> offStrip,
                         std::unique_ptr<quorix::ImageFrameSet> onStrip);

    /** Starts the animation with the strip of the toggle state: 2000 / frames ms per frame.
        @returns true when it runs (also when it ran already); false without a strip or
                 with a strip of no frames. */
    bool startAnimation();

    void stopAnimation();

    bool isAnimating() const noexcept { return animating; }

    /** Milliseconds per frame of the running animation. */
    int getFrameInterval() const noexcept { return frameInterval; }

    /** The frame drawn last. */
    int getCurrentFrame() const noexcept { return currentFrame; }

    /** Replaces the clock (juce::Time::getCurrentTime by default). */
    void setClock (Clock clockToUse);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    /** Repaints; the paint works out how far the animation has come. */
    void timerCallback() override;

private:
    quorix::ImageFrameSet* getStripOfState() const;

    std::unique_ptr<quorix::ImageFrameSet> offStrip, onStrip;
    int frameInterval = 0;
    int currentFrame = 0;
    juce::Time lastPaintTime;
    bool animating = false;
    Clock clock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnimatedImageButton)
};
} // namespace sonorell
