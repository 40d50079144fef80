/*
 * Drives the program from a separate X connection: fake keys, motion and buttons are queued there,
 * and the message loop is then run until JUCE's own state shows that they arrived. The key,
 * pointer and button calls return once their requests are flushed; waitFor, click and
 * focusWindowOf are the ones that wait for an effect. Apart from wakeFocusedWindow and
 * readScreenPixel, the functions using that connection don't check it, so isAvailable must have
 * returned true first.
 */
#include "FakeInput.h"

#include "support/MessageLoopWaits.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

// JUCE's own connection to the server, for syncProgramConnection; its header expects the
// X headers JUCE itself includes before it.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xmd.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#undef KeyPress
#undef SIZEOF
#include <juce_gui_basics/native/x11/juce_linux_XWindowSystem.h>

#include <cctype>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fake_input
{
namespace
{
    /** One connection for the program's life. */
    Display* display()
    {
        // Opened by the first caller; a failed open stays null and is not tried again.
        static Display* const connection = XOpenDisplay (nullptr);
        return connection;
    }

    // Only queues the event, so the caller must flush. A keycode stands for a key, not for its
    // shifted character, so Shift has to be sent as a key of its own.
    void keyEvent (const char* name, bool down)
    {
        XTestFakeKeyEvent (display(), XKeysymToKeycode (display(), XStringToKeysym (name)), down ? True : False, CurrentTime);
    }

    /** The key (an X key name) of a character and whether it needs Shift; no name when
        the character is not known. */
    std::pair<std::string, bool> keyOf (char c)
    {
        // The character tests below are undefined for a negative char, which a non-ASCII byte can
        // be.
        const auto u = (unsigned char)c;
        if (std::islower (u) || std::isdigit (u))
            return {std::string (1, c), false};
        if (std::isupper (u))
            return {std::string (1, (char)std::tolower (u)), true};

        switch (c)
        {
            case ' ':
                return {"space", false};
            case '/':
                return {"slash", false};
            case '-':
                return {"minus", false};
            case '_':
                return {"minus", true};
            case '.':
                return {"period", false};
            default:
                // The empty name is what typeText tests for.
                return {{}, false};
        }
    }
} // namespace

bool isAvailable()
{
    int event = 0, error = 0, major = 0, minor = 0;
    return display() != nullptr && XTestQueryExtension (display(), &event, &error, &major, &minor);
}

void focusWindow (unsigned long window)
{
    // The server rejects the request unless the window is viewable, so it must be mapped first.
    XSetInputFocus (display(), (Window)window, RevertToParent, CurrentTime);
    XFlush (display());
}

void wakeFocusedWindow()
{
    if (display() == nullptr)
        return;

    Window focused = 0;
    int revertTo = 0;
    XGetInputFocus (display(), &focused, &revertTo);

    // These two values stand for no particular window, so there is nobody to send to.
    if (focused == None || focused == PointerRoot)
        return;

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = focused;
    event.xclient.message_type = XInternAtom (display(), "SONORELL_TEST_WAKE", False);
    event.xclient.format = 32;
    // With an empty mask the event goes to the client that created the window, whatever events it
    // selected.
    XSendEvent (display(), focused, False, NoEventMask, &event);
    XFlush (display());
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    return test_support::pumpUntil ([&condition]
                                    {
                                        if (condition())
                                            return true;
                                        wakeFocusedWindow();
                                        return false; },
                                    timeoutMs);
}

bool click (int x, int y, int timeoutMs)
{
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    movePointer (x, y);

    // Each of the two waits gets the full timeoutMs, so a click can take about twice that.
    if (!waitFor ([&]
                  { return mouse.getScreenPosition().roundToInt() == juce::Point<int> (x, y); },
                  timeoutMs))
        return false;

    // Taken before the press: a changed time proves a new press, where an earlier click could
    // otherwise pass for this one. The isDragging test then waits for the release.
    const auto before = mouse.getLastMouseDownTime();
    setLeftButton (true);
    setLeftButton (false);
    return waitFor ([&]
                    { return mouse.getLastMouseDownTime() != before && !mouse.isDragging(); },
                    timeoutMs);
}

void pressKeys (std::initializer_list<const char*> keyNames)
{
    for (auto* name : keyNames)
        keyEvent (name, true);

    for (auto it = std::rbegin (keyNames); it != std::rend (keyNames); ++it)
        keyEvent (*it, false);

    XFlush (display());
}

bool typeText (const char* text)
{
    std::vector<std::pair<std::string, bool>> keys;
    // All characters are looked up before any is sent, so "a?" fails without typing the "a".
    for (const auto* c = text; *c != 0; ++c)
    {
        keys.push_back (keyOf (*c));
        if (keys.back().first.empty())
            return false;
    }

    for (const auto& [name, shifted] : keys)
    {
        // Shift is held for one character only: "Ab" sends Shift down, a down, a up, Shift up, b
        // down, b up.
        if (shifted)
            keyEvent ("Shift_L", true);
        keyEvent (name.c_str(), true);
        keyEvent (name.c_str(), false);
        if (shifted)
            keyEvent ("Shift_L", false);
    }

    XFlush (display());
    return true;
}

bool getWindowScreenBounds (unsigned long window, int& x, int& y, int& width, int& height)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes (display(), (Window)window, &attributes) == 0 || attributes.map_state != IsViewable)
        return false;

    // The attributes give a position relative to the parent window, so the window's origin is
    // translated to root coordinates instead.
    Window child = 0;
    if (!XTranslateCoordinates (display(), (Window)window, attributes.root, 0, 0, &x, &y, &child))
        return false;

    width = attributes.width;
    height = attributes.height;
    return true;
}

bool readScreenPixel (int x, int y, unsigned int& rgb)
{
    if (display() == nullptr)
        return false;

    auto* image = XGetImage (display(), DefaultRootWindow (display()), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;

    // Keeps the low 24 bits: 0xff336699 becomes 0x336699.
    rgb = (unsigned int)XGetPixel (image, 0, 0) & 0xffffffu;
    XDestroyImage (image);
    return true;
}

void syncProgramConnection()
{
    // Does nothing if JUCE has no window system yet, rather than creating one. False keeps the
    // queued events; True would discard them.
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        if (auto* connection = windowSystem->getDisplay())
            XSync (connection, False);
}

void movePointer (int x, int y)
{
    // Screen -1 means the one the pointer is on.
    XTestFakeMotionEvent (display(), -1, x, y, CurrentTime);
    XFlush (display());
}

void setLeftButton (bool down)
{
    XTestFakeButtonEvent (display(), 1, down ? True : False, CurrentTime);
    XFlush (display());
}

bool focusWindowOf (juce::Component& component, int timeoutMs)
{
    auto* nativePeer = component.getPeer();
    if (nativePeer == nullptr)
        return false;

    focusWindow ((unsigned long)(juce::pointer_sized_uint)nativePeer->getNativeHandle());
    // The wait's result is not passed on: true means the focus was requested, even if the wait
    // timed out. A top-level component that is no TopLevelWindow can only satisfy the second test.
    waitFor ([&component]
             {
                 auto* window = dynamic_cast<juce::TopLevelWindow*> (component.getTopLevelComponent());
                 return (window != nullptr && window->isActiveWindow()) || juce::Component::getCurrentlyFocusedComponent() != nullptr; },
             timeoutMs);
    return true;
}
} // namespace fake_input
