#include "ui/buttons/AnimatedImageButton.h"

#include <cmath>

namespace sonorell
{
namespace
{
    constexpr double cycleSeconds = 2.0;
} // namespace

AnimatedImageButton::AnimatedImageButton()
    : CustomizedImageButton ({})
    , clock ([]
             { return juce::Time::getCurrentTime(); })
{
    setBufferedToImage (true);
}

AnimatedImageButton::~AnimatedImageButton()
{
    stopTimer();
}

void AnimatedImageButton::setImageStrips (std::unique_ptr<quorix::ImageFrameSet> off,
                                          std::unique_ptr<quorix::ImageFrameSet> on)
{
    offStrip = std::move (off);
    onStrip = std::move (on);
}

void AnimatedImageButton::setClock (Clock clockToUse)
{
    clock = std::move (clockToUse);
}

quorix::ImageFrameSet* AnimatedImageButton::getStripOfState() const
{
    return getToggleState() ? onStrip.get() : offStrip.get();
}

bool AnimatedImageButton::startAnimation()
{
    if (animating)
        return true;

    // A strip without frames has nothing to play (and would divide by zero below).
    auto* strip = getStripOfState();
    if (strip == nullptr || strip->getNumFrames() == 0)
    {
        animating = false;
        return false;
    }

    animating = true;
    frameInterval = (int)std::nearbyint (1.0 / ((double)strip->getNumFrames() / cycleSeconds) * 1000.0);
    startTimer (frameInterval);
    lastPaintTime = clock();
    return true;
}

void AnimatedImageButton::stopAnimation()
{
    animating = false;
    stopTimer();
}

void AnimatedImageButton::timerCallback()
{
    repaint();
}

void AnimatedImageButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    if (!animating)
    {
        CustomizedImageButton::paintButton (g, highlighted, down);
        return;
    }

    const auto now = clock();
    const auto elapsedMs = (now - lastPaintTime).inMilliseconds();
    lastPaintTime = now;

    auto* strip = getStripOfState();
    if (strip == nullptr || strip->getNumFrames() == 0 || frameInterval <= 0)
        return;

    const auto steps = (int)std::nearbyint ((double)elapsedMs / (double)frameInterval);
    currentFrame = (int)(((juce::int64)currentFrame + steps) % strip->getNumFrames());
    if (currentFrame < 0)
        currentFrame += strip->getNumFrames();
    strip->drawFrame (g, currentFrame, getLocalBounds().toFloat());
}
} // namespace sonorell
