#pragma once

// Input made by the X server's test extension, as if from the keyboard and the mouse. The
// X headers stay in FakeInput.cpp: their macros (None, Status, ...) break other headers.

#include <initializer_list>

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

/** Moves the pointer to the screen position. */
void movePointer (int x, int y);

/** Presses or releases the left button. */
void setLeftButton (bool down);
} // namespace fake_input
