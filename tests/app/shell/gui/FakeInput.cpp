#include "FakeInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <iterator>

namespace fake_input
{
namespace
{
    /** One connection for the program's life. */
    Display* display()
    {
        static Display* const connection = XOpenDisplay (nullptr);
        return connection;
    }

    void keyEvent (const char* name, bool down)
    {
        XTestFakeKeyEvent (display(), XKeysymToKeycode (display(), XStringToKeysym (name)), down ? True : False, CurrentTime);
    }
} // namespace

bool isAvailable()
{
    int event = 0, error = 0, major = 0, minor = 0;
    return display() != nullptr && XTestQueryExtension (display(), &event, &error, &major, &minor);
}

void focusWindow (unsigned long window)
{
    XSetInputFocus (display(), (Window)window, RevertToParent, CurrentTime);
    XFlush (display());
}

void pressKeys (std::initializer_list<const char*> keyNames)
{
    for (auto* name : keyNames)
        keyEvent (name, true);

    for (auto it = std::rbegin (keyNames); it != std::rend (keyNames); ++it)
        keyEvent (*it, false);

    XFlush (display());
}

void movePointer (int x, int y)
{
    XTestFakeMotionEvent (display(), -1, x, y, CurrentTime);
    XFlush (display());
}

void setLeftButton (bool down)
{
    XTestFakeButtonEvent (display(), 1, down ? True : False, CurrentTime);
    XFlush (display());
}
} // namespace fake_input
