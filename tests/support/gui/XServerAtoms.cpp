// A bare X server (Xvfb without a window manager) lacks the window-manager atoms that
// JUCE's windows refer to but never create ("WM_PROTOCOLS" and its friends); setting a
// property named by the missing atom 0 ends the process with BadAtom. A window manager
// would create them, so the test program does it itself, once, before any test runs, and
// keeps its connection open for the program's life.
#include <X11/Xlib.h>

namespace
{
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        auto* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return; // no display: only listing the tests

        const char* names[] = {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                               "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                               "_NET_WM_STATE_HIDDEN"};
        for (const auto* name : names)
            XInternAtom (display, name, False);
        // Stay connected: a server whose last client leaves resets and forgets its atoms.
        connection = display;
    }

    ~WindowManagerAtoms()
    {
        if (connection != nullptr)
            XCloseDisplay (connection);
    }

    Display* connection = nullptr;
};

const WindowManagerAtoms windowManagerAtoms;
} // namespace
