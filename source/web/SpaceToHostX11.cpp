// The X11 side of the space bar. The host's windows are those of this process (a plug-in lives
// in its host's process) or of a process above it in its session (hosts that run plug-ins in a
// child process of their own), told apart by _NET_WM_PID. A window of any other program never
// receives the key, whatever is active.
#if defined(__linux__) || defined(__FreeBSD__) || defined(__NetBSD__) || defined(__OpenBSD__)

#include "web/SpaceToHost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

/** The process a window says it belongs to; 0 when it does not say. */
pid_t processOf (Display* display, Window window)
{
    const auto pid = longProperty (display, window, "_NET_WM_PID", XA_CARDINAL);
    return pid.empty() ? 0 : (pid_t) pid.front();
}

#if defined(__linux__)
/** The process id and parent id that /proc/<name>/stat gives; false when it cannot be read. */
bool readStat (const char* name, int& pid, int& parent)
{
    char path[64];
    std::snprintf (path, sizeof (path), "/proc/%s/stat", name);

    auto* file = std::fopen (path, "r");

    if (file == nullptr)
        return false;

    char text[1024] {};
    const auto length = std::fread (text, 1, sizeof (text) - 1, file);
    std::fclose (file);
    text[length] = 0;

    // The command name in parentheses may hold anything: the state and the parent follow the
    // last closing one.
    const auto* fields = std::strrchr (text, ')');
    char state = 0;

    return fields != nullptr && std::sscanf (text, "%d", &pid) == 1
        && std::sscanf (fields + 1, " %c %d", &state, &parent) == 2;
}

/** Whether /proc numbers processes as this process does. In a container whose /proc belongs to
    another PID namespace it names other processes by our numbers, so it tells nothing. */
bool procIsOurs()
{
    int pid = 0, parent = 0;
    return readStat ("self", pid, parent) && pid == (int) getpid() && parent == (int) getppid();
}
#endif

/** The parent of a process other than this one; 0 when it cannot be told. */
pid_t parentOf (pid_t pid)
{
   #if defined(__linux__)
    if (! procIsOurs())
        return 0;

    char name[32];
    std::snprintf (name, sizeof (name), "%d", (int) pid);
    int self = 0, parent = 0;

    return readStat (name, self, parent) && self == (int) pid ? (pid_t) parent : 0;
   #else
    (void) pid;
    return 0;
   #endif
}

/** This process, then the processes above it, nearest first, while they belong to its session:
    the program that started the host (a terminal, the desktop) lies outside it. Never init.
    (In a container whose session began outside its PID namespace, the session reads as 0 for
    every process of it inside; that still tells its members from the rest.) */
std::vector<pid_t> processChain()
{
    std::vector<pid_t> chain { getpid() };
    const auto session = getsid (0);

    for (auto pid = getppid(); pid > 1 && session >= 0 && getsid (pid) == session && chain.size() < 64; pid = parentOf (pid))
    {
        if (std::find (chain.begin(), chain.end(), pid) != chain.end())
            break;

        chain.push_back (pid);
    }

    return chain;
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

/** The window of the editor's own window chain that the key goes to when no other qualifies:
    the outermost one of a process of the chain (the host's window that holds the editor),
    else the editor's own window. */
Window ownTarget (Display* display, const std::vector<Window>& own, const std::vector<pid_t>& processes)
{
    for (auto it = own.rbegin(); it != own.rend(); ++it)
        if (const auto pid = processOf (display, *it);
            pid != 0 && std::find (processes.begin(), processes.end(), pid) != processes.end())
            return *it;

    return own.empty() ? None : own.front();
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

/** Process by process along the chain, nearest first: the active window when it is that
    process's, else its largest visible, titled, parentless window; the editor's own windows
    never count. With none anywhere, the editor's own window. */
Window chooseTarget (Display* display, Window root, const std::vector<Window>& own)
{
    const auto isOwn = [&own] (Window w) { return std::find (own.begin(), own.end(), w) != own.end(); };
    const auto processes = processChain();
    const auto activeProperty = longProperty (display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    const auto active = activeProperty.empty() || isOwn (activeProperty.front()) ? None : (Window) activeProperty.front();
    const auto activeProcess = active != None ? processOf (display, active) : 0;

    struct Candidate
    {
        Window window;
        pid_t process;
        long long area;
    };

    std::vector<Candidate> candidates;

    for (const auto window : topLevelWindows (display, root))
    {
        const auto process = processOf (display, window);

        if (isOwn (window) || std::find (processes.begin(), processes.end(), process) == processes.end())
            continue;

        XWindowAttributes attributes {};

        if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            continue;

        Window transientParent = None;

        if (XGetTransientForHint (display, window, &transientParent) != 0 && transientParent != None)
            continue;

        if (! hasTitle (display, window))
            continue;

        candidates.push_back ({ window, process, (long long) attributes.width * attributes.height });
    }

    for (const auto process : processes)
    {
        if (active != None && activeProcess == process)
            return active;

        Window best = None;
        long long bestArea = 0;

        for (const auto& c : candidates)
        {
            if (c.process == process && c.area > bestArea)
            {
                bestArea = c.area;
                best = c.window;
            }
        }

        if (best != None)
            return best;
    }

    return ownTarget (display, own, processes);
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
