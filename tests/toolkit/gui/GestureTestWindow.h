#pragma once

#include "toolkit/input/ScreenMouseEvent.h"

#include <gtest/gtest.h>

namespace quorix::test
{
/** A real window for gesture tests, with a mouse and a pen input source, and events built
    with explicit times. Positions are given in millimetres from the window's centre, so that
    the tests mean the same on any display density. Thread: message thread. */
class GestureTestWindow
{
public:
    GestureTestWindow()
    {
        window.setBounds (40, 40, 1000, 800);
        window.addToDesktop (0);
        window.setVisible (true);
        mouse = juce::Desktop::getInstance().getMainMouseSource();
        pen = findOrCreatePenSource();
    }

    ~GestureTestWindow() { window.removeFromDesktop(); }

    /** Whole pixels for a length in millimetres at the window's centre. */
    int pixels (double millimetres) const
    {
        return quorix::millimetresToPixels (millimetres, window.getScreenBounds().getCentre());
    }

    /** The window point that lies (xMm, yMm) from its centre. */
    juce::Point<float> at (double xMm, double yMm) const
    {
        return (window.getLocalBounds().getCentre() + juce::Point<int> (pixels (xMm), pixels (yMm))).toFloat();
    }

    juce::MouseEvent event (juce::MouseInputSource source, juce::Point<float> position, juce::int64 timeMs,
                            juce::Point<float> downPosition, juce::int64 downTimeMs, bool dragged,
                            juce::Component* component = nullptr)
    {
        auto* c = component != nullptr ? component : &window;
        return juce::MouseEvent (source, position, {}, juce::MouseInputSource::defaultPressure,
                                 juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                 juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, c, c,
                                 juce::Time (timeMs), downPosition, juce::Time (downTimeMs), 1, dragged);
    }

    juce::MouseEvent press (juce::MouseInputSource source, juce::Point<float> p, juce::int64 t)
    {
        return event (source, p, t, p, t, false);
    }

    juce::Component window;
    juce::MouseInputSource mouse{juce::Desktop::getInstance().getMainMouseSource()};
    juce::MouseInputSource pen{juce::Desktop::getInstance().getMainMouseSource()};

private:
    juce::MouseInputSource findOrCreatePenSource()
    {
        auto find = []() -> juce::MouseInputSource*
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumMouseSources(); ++i)
                if (auto* s = desktop.getMouseSource (i); s != nullptr && s->isPen())
                    return s;
            return nullptr;
        };

        if (find() == nullptr)
        {
            // JUCE creates a pen source at the first pen event and drops that event.
            if (auto* peer = window.getPeer())
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::pen, {1.0f, 1.0f}, {},
                                        juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
        }

        auto* found = find();
        EXPECT_NE (found, nullptr) << "no pen input source";
        return found != nullptr ? *found : juce::Desktop::getInstance().getMainMouseSource();
    }
};
} // namespace quorix::test
