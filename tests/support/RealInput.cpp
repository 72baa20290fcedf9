/*
 * Runs a private Xvfb for a test and sends it real pointer, wheel and key input. PrivateDisplay
 * spawns the server, learns its display number through a pipe and points DISPLAY at it. On
 * destruction it restores DISPLAY and stops the server. Each input function opens its own
 * connection through DISPLAY, syncs every fake event to the server, and pumps the message loop
 * between steps so JUCE handles one event before the next arrives.
 */
#include "support/RealInput.h"

#include "support/TestSupport.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Last, for their macros (None, Bool, Status...).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

// Handed to posix_spawnp so Xvfb inherits this process's environment.
extern char** environ;

namespace zorbel::test
{
PrivateDisplay::PrivateDisplay()
{
    if (const char* current = std::getenv ("DISPLAY"))
    {
        hadDisplay = true;
        previousDisplay = current;
    }

    // Xvfb takes the first free display number and writes it to the pipe once it accepts clients.
    int ready[2] = { -1, -1 };
    // On failure pid stays -1 and no name is set, so isRunning() is false.
    if (pipe (ready) != 0)
        return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Only the write end stays open in the child, and its number is passed to Xvfb as text.
    posix_spawn_file_actions_addclose (&actions, ready[0]);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    const auto fd = juce::String (ready[1]);
    const char* argv[] = { "Xvfb", "-displayfd", fd.toRawUTF8(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                           "-noreset", nullptr };

    if (posix_spawnp (&pid, "Xvfb", &actions, nullptr, const_cast<char**> (argv), environ) != 0)
        pid = -1;

    posix_spawn_file_actions_destroy (&actions);
    // The parent drops its write end so that read sees end of file if Xvfb exits without writing.
    close (ready[1]);

    juce::String number;
    pollfd poller { ready[0], POLLIN, 0 };

    // Reads one byte at a time until a newline, waiting up to 15 seconds for each byte; a
    // time-out, an error or end of file also stops it. "1" followed by a newline yields the name
    // ":1".
    while (pid > 0 && ! number.endsWithChar ('\n') && poll (&poller, 1, 15000) > 0)
    {
        char c = 0;
        if (read (ready[0], &c, 1) != 1)
            break;
        number << c;
    }

    close (ready[0]);

    // Anything other than a non-empty run of digits leaves the name empty even though the server
    // may be running; the destructor still stops it.
    if (pid > 0 && number.trim().containsOnly ("0123456789") && number.trim().isNotEmpty())
    {
        name = ":" + number.trim();
        setenv ("DISPLAY", name.toRawUTF8(), 1);
    }
}

PrivateDisplay::~PrivateDisplay()
{
    if (hadDisplay)
        setenv ("DISPLAY", previousDisplay.toRawUTF8(), 1);
    else
        unsetenv ("DISPLAY");

    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        // Waiting reaps the child so it does not outlive the object.
        waitpid (pid, nullptr, 0);
    }
}

namespace input
{
namespace
{
/** A connection of its own for each action, synchronised so the server has taken the input
    before the test goes on. */
struct Connection
{
    Display* display = XOpenDisplay (nullptr);

    ~Connection()
    {
        if (display != nullptr)
        {
            // Syncing before closing makes sure every queued request has reached the server.
            XSync (display, False);
            XCloseDisplay (display);
        }
    }
};

void fakeMotion (Display* display, juce::Point<int> p)
{
    // Screen -1 means the screen the pointer is on.
    XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
    XSync (display, False);
}

void fakeButton (Display* display, unsigned int button, bool down)
{
    XTestFakeButtonEvent (display, button, down ? True : False, CurrentTime);
    XSync (display, False);
}
} // namespace

void moveTo (juce::Point<int> p)
{
    Connection x;
    if (x.display != nullptr)
        fakeMotion (x.display, p);
}

void click (juce::Point<int> p, int holdMs)
{
    Connection x;
    if (x.display == nullptr)
        return;

    fakeMotion (x.display, p);
    pumpFor (30);
    fakeButton (x.display, 1, true);
    pumpFor (holdMs);
    fakeButton (x.display, 1, false);
}

void drag (juce::Point<int> from, juce::Point<int> to, int steps)
{
    Connection x;
    if (x.display == nullptr)
        return;

    fakeMotion (x.display, from);
    pumpFor (30);
    fakeButton (x.display, 1, true);
    pumpFor (60);

    for (int i = 1; i <= steps; ++i)
    {
        // Points are truncated to integers: from (0, 0) to (100, 0) in 12 steps, the first point
        // is (8, 0) and the twelfth is exactly (100, 0).
        fakeMotion (x.display, from + (to - from) * i / steps);
        pumpFor (25);
    }

    pumpFor (60);
    fakeButton (x.display, 1, false);
}

void wheel (juce::Point<int> p, int clicks)
{
    Connection x;
    if (x.display == nullptr)
        return;

    fakeMotion (x.display, p);
    pumpFor (30);

    // Buttons 4 and 5 are the wheel turned up and down.
    const auto button = clicks < 0 ? 4u : 5u;

    // Each click is a press and release of button 4 or 5; zero clicks only moves the pointer.
    for (int i = 0; i < std::abs (clicks); ++i)
    {
        fakeButton (x.display, button, true);
        fakeButton (x.display, button, false);
        pumpFor (20);
    }
}

void key (const char* keysymName)
{
    Connection x;
    if (x.display == nullptr)
        return;

    // An unknown name, or a keysym with no key on this server, gives code 0, and the key is
    // skipped without notice.
    const auto code = XKeysymToKeycode (x.display, XStringToKeysym (keysymName));
    if (code == 0)
        return;

    XTestFakeKeyEvent (x.display, code, True, CurrentTime);
    XSync (x.display, False);
    pumpFor (30);
    XTestFakeKeyEvent (x.display, code, False, CurrentTime);
    XSync (x.display, False);
}

void resizeWindow (void* nativeWindow, int width, int height)
{
    Connection x;
    // The native handle is the X Window id itself, carried as a pointer.
    if (x.display != nullptr && nativeWindow != nullptr)
        XResizeWindow (x.display, (Window) reinterpret_cast<std::uintptr_t> (nativeWindow), (unsigned) width, (unsigned) height);
}

juce::Rectangle<int> windowArea (void* nativeWindow)
{
    Connection x;
    if (x.display == nullptr || nativeWindow == nullptr)
        return {};

    const auto window = (Window) reinterpret_cast<std::uintptr_t> (nativeWindow);
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (x.display, window, &attributes) == 0)
        return {};

    int screenX = 0, screenY = 0;
    Window child = 0;
    // Maps the window's own origin into root coordinates; the size comes from its attributes.
    XTranslateCoordinates (x.display, window, DefaultRootWindow (x.display), 0, 0, &screenX, &screenY, &child);
    return { screenX, screenY, attributes.width, attributes.height };
}
} // namespace input
} // namespace zorbel::test
