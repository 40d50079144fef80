#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace quorix
{
/** A mouse, pen or touch event together with its screen coordinates, as the gesture
    classes pass it to each other. The positions stay valid after the event's component has
    moved or been deleted; the component reference then becomes null.

    Copyable (not assignable, as juce::MouseEvent is not). Thread: message thread. */
struct ScreenMouseEvent
{
    /** Records a live event: its component must still exist. */
    explicit ScreenMouseEvent (const juce::MouseEvent& liveEvent);

    /** Records a stored event with positions known from earlier events. */
    ScreenMouseEvent (const juce::MouseEvent& storedEvent, juce::Component* eventComponent,
                      juce::Point<int> downScreenPosition, juce::Point<int> eventScreenPosition);

    juce::MouseEvent event;
    juce::WeakReference<juce::Component> component;
    juce::Point<int> mouseDownScreenPosition; ///< where the press began, screen pixels
    juce::Point<int> screenPosition;          ///< where this event happened, screen pixels
};

/** A copy of e that differs only in its click count (and in its mouse-down position,
    rounded to whole pixels). Never null. Thread: any. */
std::unique_ptr<juce::MouseEvent> copyWithClickCount (const juce::MouseEvent& e, int clicks);

/** The display whose logical area contains the screen point (x, y), or null when no
    display contains it. Thread: message thread. */
const juce::Displays::Display* getDisplayForPoint (int x, int y);

/** Screen pixels to millimetres at the display under (x, y); 300 dpi and scale 1 are
    assumed when no display contains the point. Thread: message thread. */
double pixelsToMillimetres (double pixels, int x, int y);

/** Millimetres to whole screen pixels at the display under screenPoint (rounded to the
    nearest pixel); 300 dpi and scale 1 without a display. Thread: message thread. */
int millimetresToPixels (double millimetres, juce::Point<int> screenPoint);

/** The conversions above for a display of the given density (dots per inch of physical
    pixels) and scale (physical pixels per logical pixel). Thread: any. */
double pixelsToMillimetresAt (double pixels, double dpi, double scale);
int millimetresToPixelsAt (double millimetres, double dpi, double scale);

/** Running mean of positions: given the mean of n points and a new point, the mean of all
    n + 1 points. Thread: any. */
juce::Point<float> averagePoint (juce::Point<float> mean, juce::Point<float> newPoint, int n);
juce::Point<float> averagePoint (juce::Point<float> mean, float newX, float newY, int n);
juce::Point<float> averagePoint (int n, float meanX, float meanY, float newX, float newY);
} // namespace quorix
