/*
 * Plays the source side of an XDND drag on a display connection of its own. foreignDropTarget
 * walks the window tree for the innermost window that announces XDND and belongs to another
 * process. dropOnWindow sends Enter and Position, answers the target's selection requests with the
 * URI list, and sends Drop once the target's first Status accepts. The outcome depends on which
 * comes first: a refusing Status, XdndFinished, or the deadline.
 */
#include "support/XdndDrop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace zorbel::test
{
namespace
{
struct Connection
{
    // display stays null when there is no X server; every caller checks it before use.
    Display* display = XOpenDisplay (nullptr);
    ~Connection() { if (display != nullptr) XCloseDisplay (display); }

    // False makes the server create the atom if it does not know it yet.
    Atom atom (const char* name) const { return XInternAtom (display, name, False); }
};

long processOf (const Connection& x, Window w)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    long pid = 0;

    // Xlib hands back 32-bit properties as items of type long, hence the unsigned long read; any
    // other format or count leaves pid at 0.
    if (XGetWindowProperty (x.display, w, x.atom ("_NET_WM_PID"), 0, 1, False, XA_CARDINAL, &type, &format, &count,
                            &remaining, &data) == Success && data != nullptr)
    {
        if (format == 32 && count == 1)
            pid = (long) *reinterpret_cast<unsigned long*> (data);

        XFree (data);
    }

    return pid;
}

bool announcesXdnd (const Connection& x, Window w)
{
    int count = 0;
    auto* properties = XListProperties (x.display, w, &count);
    bool found = false;

    // Only the presence of XdndAware is checked, not the version it holds.
    for (int i = 0; i < count; ++i)
        found = found || properties[i] == x.atom ("XdndAware");

    if (properties != nullptr)
        XFree (properties);

    return found;
}

Window innermostForeignTarget (const Connection& x, Window w)
{
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    Window found = None;

    if (XQueryTree (x.display, w, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        // Depth first, in the order XQueryTree lists the children, stopping at the first match, so
        // a qualifying descendant wins over its ancestor.
        for (unsigned int i = 0; i < count && found == None; ++i)
            found = innermostForeignTarget (x, children[i]);

        XFree (children);
    }

    // A window whose _NET_WM_PID is this process's is skipped; a window without the property reads
    // as 0 and can still qualify.
    if (found == None && announcesXdnd (x, w) && processOf (x, w) != (long) getpid())
        found = w;

    return found;
}

void sendMessage (const Connection& x, Window target, Atom type, const long (&data)[5])
{
    XEvent e {};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = type;
    e.xclient.format = 32;

    for (int i = 0; i < 5; ++i)
        e.xclient.data.l[i] = data[i];

    // With propagate False and no event mask, the event goes to the client that created the target
    // window.
    XSendEvent (x.display, target, False, NoEventMask, &e);
    XFlush (x.display);
}

/** The next event for the connection, waiting until the deadline. */
bool nextEvent (const Connection& x, XEvent& e, double deadlineMs)
{
    while (XPending (x.display) == 0)
    {
        const auto left = deadlineMs - juce::Time::getMillisecondCounterHiRes();

        if (left <= 0)
            return false;

        pollfd fd { ConnectionNumber (x.display), POLLIN, 0 };
        // Waits for input on the connection in slices of at most 50 ms, so the deadline is checked
        // at least that often.
        poll (&fd, 1, (int) std::min (left, 50.0));
    }

    XNextEvent (x.display, &e);
    return true;
}
} // namespace

unsigned long foreignDropTarget (unsigned long window)
{
    const Connection x;
    return x.display != nullptr ? innermostForeignTarget (x, (Window) window) : 0;
}

DropOutcome dropOnWindow (unsigned long targetWindow, int x, int y, const juce::String& uriList, int timeoutMs)
{
    const Connection c;

    if (c.display == nullptr)
        return DropOutcome::noAnswer;

    const auto root = DefaultRootWindow (c.display);
    const auto target = (Window) targetWindow;
    // An unmapped 1x1 window that owns XdndSelection and names the source in every message.
    const auto source = XCreateSimpleWindow (c.display, root, -10, -10, 1, 1, 0, 0, 0);
    const auto uriType = c.atom ("text/uri-list"), textType = c.atom ("text/plain"), utf8Type = c.atom ("UTF8_STRING");
    XSetSelectionOwner (c.display, c.atom ("XdndSelection"), source, CurrentTime);

    int rootX = 0, rootY = 0;
    Window child = None;
    // XdndPosition carries root coordinates, so the point inside the target is translated first.
    XTranslateCoordinates (c.display, target, root, x, y, &rootX, &rootY, &child);

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    const long version = 5;
    // The version sits in the top byte of data.l[1] (5 << 24); its low bit, left at 0, says the
    // three types in l[2] to l[4] are all there are.
    sendMessage (c, target, c.atom ("XdndEnter"), { (long) source, version << 24, (long) uriType, (long) textType, (long) utf8Type });
    // Root x goes in the high 16 bits and y in the low 16: (120, 45) packs to 120 * 65536 + 45 =
    // 7864365.
    sendMessage (c, target, c.atom ("XdndPosition"),
                 { (long) source, 0, ((long) rootX << 16) | (long) rootY, CurrentTime, (long) c.atom ("XdndActionCopy") });

    auto outcome = DropOutcome::noAnswer;
    bool dropped = false;
    XEvent e {};

    while (nextEvent (c, e, deadline))
    {
        // Only the first Status is acted on; any that come after the drop are ignored.
        if (e.type == ClientMessage && e.xclient.message_type == c.atom ("XdndStatus") && ! dropped)
        {
            // Bit 0 of data.l[1] is the target's acceptance; without it the drag is left and
            // reported as refused.
            if ((e.xclient.data.l[1] & 1) == 0)
            {
                sendMessage (c, target, c.atom ("XdndLeave"), { (long) source, 0, 0, 0, 0 });
                outcome = DropOutcome::refused;
                break;
            }

            sendMessage (c, target, c.atom ("XdndDrop"), { (long) source, 0, CurrentTime, 0, 0 });
            dropped = true;
        }
        else if (e.type == SelectionRequest)
        {
            auto& request = e.xselectionrequest;
            XEvent reply {};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            reply.xselection.property = None;

            // Any other target gets property None, which tells the requestor that the conversion
            // failed.
            if (request.target == uriType || request.target == textType || request.target == utf8Type)
            {
                const auto bytes = uriList.toRawUTF8();
                // The list is written as 8-bit data of its UTF-8 length, without a terminating
                // zero.
                XChangeProperty (c.display, request.requestor, request.property, request.target, 8, PropModeReplace,
                                 reinterpret_cast<const unsigned char*> (bytes), (int) std::strlen (bytes));
                reply.xselection.property = request.property;
            }

            XSendEvent (c.display, request.requestor, False, NoEventMask, &reply);
            XFlush (c.display);
        }
        else if (e.type == ClientMessage && e.xclient.message_type == c.atom ("XdndFinished"))
        {
            // If the deadline passes after the drop but before XdndFinished, the outcome stays
            // noAnswer.
            outcome = DropOutcome::dropped;
            break;
        }
    }

    XDestroyWindow (c.display, source);
    XSync (c.display, False);
    return outcome;
}
} // namespace zorbel::test
