// The X11 side of the space bar: the host's windows are found among this process's windows
// (_NET_WM_PID), since a plug-in lives in its host's process.
#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)

#include "web/SpaceToHost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <unistd.h>

namespace
{
int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0;
}

/** A window property of 32-bit items (CARDINAL or WINDOW), as longs; empty when absent. */
std::vector<unsigned long> longProperty (Display* display, Window window, const char* name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;

    if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 4096, False, type,
                            &actualType, &format, &count, &remaining, &data) == Success
        && data != nullptr)
    {
        if (actualType == type && format == 32)
        {
            const auto* items = reinterpret_cast<const unsigned long*> (data);
            values.assign (items, items + count);
        }

        XFree (data);
    }

    return values;
}

bool hasTitle (Display* display, Window window)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_NAME", False), 0, 1, False,
                            XInternAtom (display, "UTF8_STRING", False), &actualType, &format, &count,
                            &remaining, &data) == Success)
    {
        if (data != nullptr)
            XFree (data);

        if (count + remaining > 0)
            return true;
    }

    char* name = nullptr;
    const auto titled = XFetchName (display, window, &name) != 0 && name != nullptr && name[0] != 0;

    if (name != nullptr)
        XFree (name);

    return titled;
}

bool belongsToThisProcess (Display* display, Window window)
{
    const auto pid = longProperty (display, window, "_NET_WM_PID", XA_CARDINAL);
    return ! pid.empty() && (pid_t) pid.front() == getpid();
}

/** The window and its ancestors below the root, innermost first. */
std::vector<Window> ancestry (Display* display, Window window)
{
    std::vector<Window> chain;

    while (window != None)
    {
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            break;

        if (children != nullptr)
            XFree (children);

        chain.push_back (window);

        if (parent == root || std::find (chain.begin(), chain.end(), parent) != chain.end())
            break;

        window = parent;
    }

    return chain;
}

/** The window the window manager knows for a chain of windows: the outermost one carrying a
    process id or a title (a frame added by the manager carries neither), else the outermost. */
Window clientWindowOf (Display* display, const std::vector<Window>& chain)
{
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (! longProperty (display, *it, "_NET_WM_PID", XA_CARDINAL).empty() || hasTitle (display, *it))
            return *it;

    return chain.empty() ? None : chain.back();
}

std::vector<Window> topLevelWindows (Display* display, Window root)
{
    auto managed = longProperty (display, root, "_NET_CLIENT_LIST", XA_WINDOW);

    if (! managed.empty())
        return { managed.begin(), managed.end() };

    Window rootReturn = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> windows;

    if (XQueryTree (display, root, &rootReturn, &parent, &children, &count) != 0 && children != nullptr)
    {
        windows.assign (children, children + count);
        XFree (children);
    }

    return windows;
}

Window chooseTarget (Display* display, Window root, const std::vector<Window>& own)
{
    const auto isOwn = [&own] (Window w) { return std::find (own.begin(), own.end(), w) != own.end(); };

    const auto active = longProperty (display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);

    if (! active.empty() && active.front() != None && ! isOwn (active.front())
        && ! belongsToThisProcess (display, active.front()))
        return active.front();

    Window best = None;
    long long bestArea = 0;

    for (const auto window : topLevelWindows (display, root))
    {
        if (isOwn (window) || ! belongsToThisProcess (display, window))
            continue;

        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            continue;

        Window transientParent = None;

        if (XGetTransientForHint (display, window, &transientParent) != 0 && transientParent != None)
            continue;

        if (! hasTitle (display, window))
            continue;

        const auto area = (long long) attributes.width * attributes.height;

        if (area > bestArea)
        {
            bestArea = area;
            best = window;
        }
    }

    if (best != None)
        return best;

    return own.empty() ? None : clientWindowOf (display, own);
}

bool sendKey (Display* display, Window root, Window target, int type, KeyCode keycode)
{
    XEvent event {};
    event.xkey.type = type;
    event.xkey.display = display;
    event.xkey.window = target;
    event.xkey.root = root;
    event.xkey.subwindow = None;
    event.xkey.time = CurrentTime;
    event.xkey.x = event.xkey.y = event.xkey.x_root = event.xkey.y_root = 1;
    event.xkey.state = 0;
    event.xkey.keycode = keycode;
    event.xkey.same_screen = True;

    return XSendEvent (display, target, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event) != 0;
}
} // namespace

bool zorbelPostSpaceToHost (void* nativeWindow)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return false;

    // Windows may vanish while we look at them; such errors must not end the process.
    const auto previousHandler = XSetErrorHandler (ignoreXErrors);
    const auto root = DefaultRootWindow (display);
    const auto own = nativeWindow != nullptr ? ancestry (display, (Window) reinterpret_cast<std::uintptr_t> (nativeWindow))
                                             : std::vector<Window>();
    const auto target = chooseTarget (display, root, own);
    bool sent = false;

    if (target != None)
    {
        XEvent activate {};
        activate.xclient.type = ClientMessage;
        activate.xclient.window = target;
        activate.xclient.message_type = XInternAtom (display, "_NET_ACTIVE_WINDOW", False);
        activate.xclient.format = 32;
        activate.xclient.data.l[0] = 2; // a request on the user's behalf
        activate.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &activate);

        XSetInputFocus (display, target, RevertToParent, CurrentTime);

        const auto keycode = XKeysymToKeycode (display, XK_space);
        sent = keycode != 0
            && sendKey (display, root, target, KeyPress, keycode)
            && sendKey (display, root, target, KeyRelease, keycode);
    }

    XSync (display, False);
    XSetErrorHandler (previousHandler);
    XCloseDisplay (display);
    return sent;
}

#endif
