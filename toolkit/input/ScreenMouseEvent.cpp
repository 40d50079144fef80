#include "toolkit/input/ScreenMouseEvent.h"

namespace quorix
{
namespace
{
    // Assumed where no display is known: a dense screen, so distances are not overrated.
    constexpr double fallbackDpi = 300.0;
    constexpr double millimetresPerInch = 25.4;
} // namespace

ScreenMouseEvent::ScreenMouseEvent (const juce::MouseEvent& liveEvent)
    : event (liveEvent)
    , component (liveEvent.eventComponent)
    , mouseDownScreenPosition (liveEvent.getMouseDownScreenPosition())
    , screenPosition (liveEvent.getScreenPosition())
{
}

ScreenMouseEvent::ScreenMouseEvent (const juce::MouseEvent& storedEvent, juce::Component* eventComponent,
                                    juce::Point<int> downScreenPosition, juce::Point<int> eventScreenPosition)
    : event (storedEvent)
    , component (eventComponent)
    , mouseDownScreenPosition (downScreenPosition)
    , screenPosition (eventScreenPosition)
{
}

std::unique_ptr<juce::MouseEvent> copyWithClickCount (const juce::MouseEvent& e, int clicks)
{
    return std::make_unique<juce::MouseEvent> (e.source, e.position, e.mods, e.pressure, e.orientation, e.rotation,
                                               e.tiltX, e.tiltY, e.eventComponent, e.originalComponent, e.eventTime,
                                               e.getMouseDownPosition().toFloat(), e.mouseDownTime, clicks,
                                               e.mouseWasDraggedSinceMouseDown());
}

const juce::Displays::Display* getDisplayForPoint (int x, int y)
{
    // juce::Displays answers the nearest display for a point outside all of them; a point
    // off every screen must not borrow a display's density.
    for (auto& display : juce::Desktop::getInstance().getDisplays().displays)
        if (display.totalArea.contains (x, y))
            return &display;

    return nullptr;
}

double pixelsToMillimetresAt (double pixels, double dpi, double scale)
{
    return pixels * millimetresPerInch * scale / dpi;
}

int millimetresToPixelsAt (double millimetres, double dpi, double scale)
{
    return juce::roundToInt (millimetres * dpi / (scale * millimetresPerInch));
}

double pixelsToMillimetres (double pixels, int x, int y)
{
    if (auto* display = getDisplayForPoint (x, y))
        return pixelsToMillimetresAt (pixels, display->dpi, display->scale);

    return pixelsToMillimetresAt (pixels, fallbackDpi, 1.0);
}

int millimetresToPixels (double millimetres, juce::Point<int> screenPoint)
{
    if (auto* display = getDisplayForPoint (screenPoint.x, screenPoint.y))
        return millimetresToPixelsAt (millimetres, display->dpi, display->scale);

    return millimetresToPixelsAt (millimetres, fallbackDpi, 1.0);
}

juce::Point<float> averagePoint (juce::Point<float> mean, juce::Point<float> newPoint, int n)
{
    return averagePoint (n, mean.x, mean.y, newPoint.x, newPoint.y);
}

juce::Point<float> averagePoint (juce::Point<float> mean, float newX, float newY, int n)
{
    return averagePoint (n, mean.x, mean.y, newX, newY);
}

juce::Point<float> averagePoint (int n, float meanX, float meanY, float newX, float newY)
{
    const auto count = (float)n;
    return {(count * meanX + newX) / (count + 1.0f), (count * meanY + newY) / (count + 1.0f)};
}
} // namespace quorix
