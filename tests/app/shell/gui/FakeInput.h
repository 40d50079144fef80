#pragma once

// Input made by the X server's test extension, as if from the keyboard and the mouse. The
// X headers stay in FakeInput.cpp: their macros (None, Status, ...) break other headers.

#include <functional>
#include <initializer_list>

namespace juce
{
class Component;
}

namespace fake_input
{
/** Whether the display could be opened (connects on first use). */
bool isAvailable();

/** Gives the keyboard focus to the window (an X window id): a bare server has no window
    manager to do it. */
void focusWindow (unsigned long window);

/** Presses the keys (X key names such as "Control_L", "a", "equal") in order and releases
    them in reverse. */
void pressKeys (std::initializer_list<const char*> keyNames);

/** Types the text key by key, with Shift where a character needs it. Knows letters,
    digits, " ", "/", "-", "_" and "."; returns false (typing nothing) for any other. */
bool typeText (const char* text);

/** The window's place on the screen as the X server has it, once it is mapped: false
    while it is not (yet) viewable. */
bool getWindowScreenBounds (unsigned long window, int& x, int& y, int& width, int& height);

/** The colour of the screen at the position as 0xRRGGBB, read on this helper's own
    connection (so the program's connection is left alone): false when it cannot be read. */
bool readScreenPixel (int x, int y, unsigned int& rgb);

/** Makes a round trip (XSync) on the program's own connection, as JUCE's requests that wait
    for an answer do: events the server has sent by then go into Xlib's queue, where JUCE
    does not look until its connection has data again. */
void syncProgramConnection();

/** Moves the pointer to the screen position. */
void movePointer (int x, int y);

/** Presses or releases the left button. */
void setLeftButton (bool down);

/** Sends the window that has the keyboard an event it ignores. JUCE reads its X events only
    when its connection has data; a round trip of its own (a paint, a pointer query) can take
    the events the server has already sent into Xlib's queue, where they would wait for the
    next event. Waits call this so that such events are delivered. */
void wakeFocusedWindow();

/** A left click at the screen position, pressed and released together (a click that opens a
    modal list keeps no button held): waits until JUCE has the pointer there, then until it
    has taken the press. @returns false when either wait timed out. */
bool click (int x, int y, int timeoutMs);

/** Runs the message loop until the condition holds or timeoutMs have passed, waking the
    focused window between the slices (see wakeFocusedWindow).
    @returns whether the condition held. */
bool waitFor (const std::function<bool()>& condition, int timeoutMs);

/** Gives the keyboard to the window showing the component (see focusWindow) and waits, at
    most timeoutMs, until JUCE sees that window active or a component focused.
    @returns false when the component is on no window. */
bool focusWindowOf (juce::Component& component, int timeoutMs);
} // namespace fake_input
