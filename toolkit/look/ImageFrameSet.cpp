#include "toolkit/look/ImageFrameSet.h"

#include <png.h>

#if !JUCE_LITTLE_ENDIAN
#error "The PNG reader below assumes JUCE's little-endian pixel layout"
#endif

#include <cmath>

namespace quorix
{
namespace
{
    void drawStretched (juce::Graphics& g, const juce::Image& frame, juce::Rectangle<float> target)
    {
        if (!frame.isValid() || g.getClipBounds().isEmpty())
            return;

        const auto transform = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit).getTransformToFit (frame.getBounds().toFloat(), target);
        g.setOpacity (1.0f);
        g.drawImageTransformed (frame, transform, false);
    }
} // namespace

juce::Image loadPngFromMemory (const void* data, size_t size)
{
    // Decoded with libpng's own error-safe reader: JUCE's PNG reader, built against the
    // system's libpng, returns from libpng's error callback and crashes on corrupt data.
    if (data == nullptr || size == 0)
        return {};

    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory (&png, data, size) == 0)
        return {};

    // Artwork, not photographs: a size beyond this is a corrupt header, not an image to allocate.
    constexpr png_uint_32 maxSide = 16384;
    if (png.width == 0 || png.height == 0 || png.width > maxSide || png.height > maxSide)
    {
        png_image_free (&png);
        return {};
    }

    png.format = PNG_FORMAT_BGRA; // the byte order of JUCE's ARGB pixels on little-endian machines
    juce::Image image (juce::Image::ARGB, (int)png.width, (int)png.height, false, juce::SoftwareImageType());
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        if (png_image_finish_read (&png, nullptr, pixels.data, (png_int_32)pixels.lineStride, nullptr) == 0)
        {
            png_image_free (&png);
            return {};
        }

        // libpng gives straight alpha; JUCE's ARGB images hold premultiplied colours.
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y))->premultiply();
    }
    return image;
}

ImageFrameSet::ImageFrameSet (const ImageFrameSet& other)
{
    for (const auto& frame : other.frames)
        addFrame (frame);
}

ImageFrameSet& ImageFrameSet::operator= (const ImageFrameSet& other)
{
    if (this == &other)
        return *this;

    frames.clear();
    bounds = {};
    currentFrame = other.currentFrame;
    for (const auto& frame : other.frames)
        addFrame (frame);
    return *this;
}

void ImageFrameSet::addFrame (const juce::Image& frame)
{
    const juce::Rectangle<int> frameBounds (0, 0, frame.getWidth(), frame.getHeight());
    bounds = bounds.getUnion (frameBounds);
    frames.add (frame);
}

juce::Image ImageFrameSet::getNextFrame()
{
    if (frames.isEmpty())
        return {};

    currentFrame = (currentFrame + 1) % frames.size();
    return frames.getReference (currentFrame);
}

juce::Rectangle<float> ImageFrameSet::getBounds() const
{
    return bounds.toFloat();
}

juce::Rectangle<float> ImageFrameSet::getHalfSizeBounds() const
{
    const auto b = bounds.toFloat();
    return {b.getX() * 0.5f, b.getY() * 0.5f, b.getWidth() * 0.5f, b.getHeight() * 0.5f};
}

void ImageFrameSet::drawFrame (juce::Graphics& g, int frameIndex, juce::Rectangle<float> target) const
{
    if (!juce::isPositiveAndBelow (frameIndex, frames.size()))
        return;

    drawStretched (g, frames.getReference (frameIndex), target);
}

void ImageFrameSet::drawNextFrame (juce::Graphics& g, juce::Rectangle<float> area)
{
    drawStretched (g, getNextFrame(), area);
}

ImageFrameSet ImageFrameSet::getSubset (int start, int end) const
{
    ImageFrameSet subset;
    for (int i = start; i < end; ++i)
        subset.addFrame (frames[i]);
    return subset;
}

std::unique_ptr<ImageFrameSet> createImageFrameSet (const void* pngData, int pngSize, int numFrames)
{
    auto set = std::make_unique<ImageFrameSet>();
    if (numFrames < 1)
        return set;

    const auto image = loadPngFromMemory (pngData, (size_t)juce::jmax (0, pngSize));
    // std::nearbyint rounds halves to even in the default rounding mode.
    const auto frameHeight = (int)std::nearbyint ((double)image.getHeight() / (double)numFrames);

    juce::Rectangle<int> area (0, 0, image.getWidth(), frameHeight);
    for (int i = 0; i < numFrames; ++i)
    {
        set->addFrame (image.isValid() ? image.getClippedImage (area) : juce::Image());
        area.translate (0, frameHeight);
    }
    return set;
}
} // namespace quorix
