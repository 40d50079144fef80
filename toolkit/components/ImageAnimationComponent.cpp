#include "toolkit/components/ImageAnimationComponent.h"

namespace quorix
{
ImageAnimationComponent::ImageAnimationComponent()
    : juce::Component ("ImageAnimationComponent")
{
}

ImageAnimationComponent::~ImageAnimationComponent()
{
    frames.reset();
    stopTimer();
}

void ImageAnimationComponent::setFrames (std::unique_ptr<ImageFrameSet> newFrames, float newFramesPerSecond)
{
    frames = std::move (newFrames);
    framesPerSecond = newFramesPerSecond;
    const auto bounds = frames != nullptr ? frames->getHalfSizeBounds() : juce::Rectangle<float>();
    setBounds (bounds.getSmallestIntegerContainer());
}

void ImageAnimationComponent::start()
{
    if (framesPerSecond <= 0.0f)
        return; // no period to run at
    startTimer ((int)(1000.0f / framesPerSecond));
}

void ImageAnimationComponent::stop() { stopTimer(); }

void ImageAnimationComponent::mouseUp (const juce::MouseEvent&)
{
    if (isTimerRunning())
        stop();
    else
        start();
}

void ImageAnimationComponent::paint (juce::Graphics& g)
{
    if (frames == nullptr || frames->getNumFrames() == 0)
        return;

    const auto frame = frames->getNextFrame();
    if (frame.isValid())
        g.drawImage (frame, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}

void ImageAnimationComponent::timerCallback() { repaint(); }
} // namespace quorix
