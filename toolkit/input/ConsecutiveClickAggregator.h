#pragma once

#include "toolkit/input/ScreenMouseEvent.h"

namespace quorix
{
/** Groups quick repeated presses at nearly the same place into one press that carries its
    click count (double and triple clicks or taps), and forwards that press's movements and
    release.

    Each new press is held back for clickIntervalMs, counted from the first press of a
    sequence; further presses of the same input type within maxDistanceMm of it join the
    sequence. Attach it to a component as a mouse listener or call its mouse callbacks.
    Thread: message thread (the hold-back windows are juce::Timer callbacks). */
class ConsecutiveClickAggregator : public juce::MouseListener
{
public:
    /** Receives the aggregated presses. Every callback has an empty default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A press that begins a new sequence, sent at once. */
        virtual void clickStarted (const ScreenMouseEvent&) {}
        /** The aggregated press; its event carries the final click count. */
        virtual void clickDown (const ScreenMouseEvent&) {}
        /** A movement of the aggregated press. */
        virtual void clickDrag (const ScreenMouseEvent&) {}
        /** The release of the aggregated press. */
        virtual void clickUp (const ScreenMouseEvent&) {}
    };

    /** One press sequence being aggregated. Owned by the aggregator. */
    class PendingMouseDown : public juce::Timer
    {
    public:
        PendingMouseDown (ConsecutiveClickAggregator& owner, const juce::MouseEvent& press);
        ~PendingMouseDown() override;

        /** A further press joins: the count rises; the window is not extended. */
        void addClick (const juce::MouseEvent& press);
        /** A movement: ends the window and sends the press (once) and the movement. */
        void handleDrag (const juce::MouseEvent& drag);
        /** The release: sent at once when the click limit is reached or the window has
            closed, else when the window closes. May delete this object. */
        void handleUp (const juce::MouseEvent& release);
        void deliverDown();
        /** Sends the release, if there is one, and deletes this object. */
        void deliverUpAndRemove();
        /** The window has closed. May delete this object. */
        void timerCallback() override;

        int getClickCount() const noexcept { return clickCount; }
        bool isDownDelivered() const noexcept { return downDelivered; }
        const juce::MouseEvent* getDownEvent() const noexcept { return downEvent.get(); }
        juce::Component* getComponent() const noexcept { return component.get(); }
        juce::Point<int> getDownScreenPosition() const noexcept { return downScreenPosition; }

    private:
        ConsecutiveClickAggregator& owner;
        int clickCount = 1;
        std::unique_ptr<juce::MouseEvent> downEvent;
        juce::WeakReference<juce::Component> component;
        juce::Point<int> downScreenPosition;
        bool downDelivered = false;
        std::unique_ptr<juce::MouseEvent> upEvent;
        juce::Point<int> upScreenPosition;

        JUCE_DECLARE_NON_COPYABLE (PendingMouseDown)
    };

    /** @param maxClicks  a sequence reaching this count is reported at its release without
                          waiting for the window (1 or less: every press at its release). */
    explicit ConsecutiveClickAggregator (int maxClicks);
    ~ConsecutiveClickAggregator() override;

    /** Ignored when null or already added. Listeners are called most recent first and may
        remove themselves during a call. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    /** The sequence that e's press belongs to: the nearest one (then the oldest) of the same
        input type whose component still exists, that began no later than e, and whose first
        press lies within maxDistanceMm of e's mouse-down point. Null when none matches. */
    PendingMouseDown* findPendingMouseDown (const juce::MouseEvent& e) const;

    /** Length of the multi-click window in ms, counted from the first press of a sequence.
        Read when a sequence begins. */
    int clickIntervalMs = 300;
    const int maxClicks;

private:
    void removePending (PendingMouseDown* pending);

    juce::ListenerList<Listener> listeners;
    juce::OwnedArray<PendingMouseDown> pendingDowns;
    double maxDistanceMm = 10.0;

    JUCE_DECLARE_NON_COPYABLE (ConsecutiveClickAggregator)
};
} // namespace quorix
