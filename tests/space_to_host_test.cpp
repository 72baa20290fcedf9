// The space bar handed to the host's window, with real X windows: which window gets it (never
// one of another program), that it gets a press and a release of the space key, the way there
// from a plug-in that its host runs in a child process, the window manager's client list, the
// 1.2 s debounce, and that the standalone app (no host transport) sends nothing. The window
// rules run on an X server of the test's own, whose active window and client list no other
// test touches.
#include <gtest/gtest.h>

#include "support/WebEditorHarness.h"
#include "web/SpaceToHost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <csignal>
#include <unistd.h>

using namespace zorbel::test;

namespace
{
/** An Xvfb of the test's own; its name is empty when it could not be started. */
class PrivateDisplay
{
public:
    PrivateDisplay()
    {
        // Xvfb picks a free display number and writes it to the descriptor it is given.
        if (! server.start (juce::StringArray { "Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1600x1200x24" },
                            juce::ChildProcess::wantStdOut))
            return;

        juce::String number;
        char c = 0;

        while (server.readProcessOutput (&c, 1) == 1 && c != '\n')
            number += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);

        if (number.containsOnly ("0123456789") && number.isNotEmpty())
            name = ":" + number;

        // Its lock file names its process, so that it can be asked to leave and clean up.
        serverPid = juce::File ("/tmp/.X" + number + "-lock").loadFileAsString().trim().getIntValue();
    }

    ~PrivateDisplay()
    {
        if (serverPid > 1)
            ::kill ((pid_t) serverPid, SIGTERM);

        if (! server.waitForProcessToFinish (5000))
            server.kill();
    }

    juce::String name;

private:
    juce::ChildProcess server;
    int serverPid = 0;
};

/** Windows made by the test through a connection of its own, standing in for a host's. */
class Desk
{
public:
    explicit Desk (const juce::String& displayName = {})
        : display (XOpenDisplay (displayName.isEmpty() ? nullptr : displayName.toRawUTF8())) {}

    ~Desk()
    {
        if (display == nullptr)
            return;

        XDeleteProperty (display, DefaultRootWindow (display), atom ("_NET_ACTIVE_WINDOW"));
        XDeleteProperty (display, DefaultRootWindow (display), atom ("_NET_CLIENT_LIST"));
        for (auto w = windows.rbegin(); w != windows.rend(); ++w)
            XDestroyWindow (display, *w);
        XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    struct Spec
    {
        int width = 200, height = 100;
        const char* title = "Host";
        long pid = getpid();   // 0: no _NET_WM_PID
        Window transientFor = None;
        bool mapped = true;
        Window parent = None;
    };

    Window make (const Spec& s)
    {
        const auto parent = s.parent != None ? s.parent : DefaultRootWindow (display);
        const auto w = XCreateSimpleWindow (display, parent, 10, 10, (unsigned) s.width, (unsigned) s.height, 0, 0, 0);
        XSelectInput (display, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);

        if (s.title != nullptr)
            XStoreName (display, w, s.title);

        if (s.pid != 0)
        {
            const unsigned long pid = (unsigned long) s.pid;
            XChangeProperty (display, w, atom ("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (&pid), 1);
        }

        if (s.transientFor != None)
            XSetTransientForHint (display, w, s.transientFor);

        if (s.mapped)
        {
            XMapWindow (display, w);
            XEvent e;
            XWindowEvent (display, w, StructureNotifyMask, &e); // MapNotify: the window is viewable
            while (e.type != MapNotify)
                XWindowEvent (display, w, StructureNotifyMask, &e);
        }

        XSync (display, False);
        windows.push_back (w);
        return w;
    }

    void setActive (Window w)
    {
        const unsigned long value = w;
        XChangeProperty (display, DefaultRootWindow (display), atom ("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32,
                         PropModeReplace, reinterpret_cast<const unsigned char*> (&value), 1);
        XSync (display, False);
    }

    /** Stands in for a window manager's list of the windows it manages. */
    void setClientList (const std::vector<Window>& managed)
    {
        std::vector<unsigned long> values (managed.begin(), managed.end());
        XChangeProperty (display, DefaultRootWindow (display), atom ("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (values.data()), (int) values.size());
        XSync (display, False);
    }

    void unmap (Window w)
    {
        XUnmapWindow (display, w);
        XSync (display, False);
    }

    /** The window that received a space press and release since the last call (None if none). */
    Window spaceReceiver()
    {
        XSync (display, False);
        const auto space = XKeysymToKeycode (display, XK_space);
        Window pressed = None, released = None;
        XEvent e;

        for (auto w : windows)
        {
            while (XCheckTypedWindowEvent (display, w, KeyPress, &e))
                if (e.xkey.keycode == space) pressed = w;
            while (XCheckTypedWindowEvent (display, w, KeyRelease, &e))
                if (e.xkey.keycode == space) released = w;
        }

        return pressed == released ? pressed : None;
    }

    /** Whether the window was given the input focus since the last call. The focus itself is the
        display's, which tests running at the same time move too: its arrival is what is kept. */
    bool gotFocus (Window w)
    {
        XSync (display, False);
        XEvent e;
        bool got = false;

        // (While the focus is the root, the window under the pointer hears of it too; that
        // is no focus given to it.)
        while (XCheckTypedWindowEvent (display, w, FocusIn, &e))
            got = got || e.xfocus.detail != NotifyPointer;

        return got;
    }

    static void* handle (Window w) { return reinterpret_cast<void*> (w); }

private:
    Atom atom (const char* name) { return XInternAtom (display, name, False); }

    Display* display;
    std::vector<Window> windows;
};
} // namespace

TEST (SpaceToHost, ChoosesTheHostsWindowByTheRules)
{
    const PrivateDisplay server;
    ASSERT_TRUE (server.name.isNotEmpty()) << "Xvfb could not be started";
    const ScopedEnv display ("DISPLAY", server.name);
    Desk desk (server.name);
    ASSERT_TRUE (desk.isOpen());

    // Our own editor: a window holding a child, as a host's window holds a plug-in's.
    const auto own = desk.make ({ 900, 700, "Zorbel" });
    const auto ownChild = desk.make ({ 300, 200, nullptr, 0, None, true, own });

    // Nothing else of ours: the own window gets it.
    EXPECT_TRUE (zorbelPostSpaceToHost (Desk::handle (ownChild)));
    EXPECT_EQ (desk.spaceReceiver(), own);
    EXPECT_TRUE (desk.gotFocus (own));

    // Windows that never qualify, however large: untitled, transient, hidden, or another
    // program's, even while it is the active window.
    desk.make ({ 1500, 1100, nullptr });
    const auto arranger = desk.make ({ 400, 300, "Arranger" });
    desk.make ({ 1500, 1100, "Mixer panel", (long) getpid(), arranger });
    desk.make ({ 1500, 1100, "Hidden", (long) getpid(), None, false });
    const auto terminal = desk.make ({ 1500, 1100, "Terminal", (long) getpid() + 100000 });
    desk.make ({ 1500, 1100, "Init's own", 1 });

    // The largest that qualifies, the first among equals.
    const auto browser = desk.make ({ 200, 600, "Browser" });
    desk.make ({ 600, 200, "Same area, later" });
    EXPECT_TRUE (zorbelPostSpaceToHost (Desk::handle (ownChild)));
    EXPECT_EQ (desk.spaceReceiver(), arranger);

    // An editor not on screen has no own window: the search alone decides, among all windows.
    EXPECT_TRUE (zorbelPostSpaceToHost (nullptr));
    EXPECT_EQ (desk.spaceReceiver(), own);

    // The active window wins when it is this process's and not our own; another program's
    // never does.
    desk.setActive (own);
    EXPECT_TRUE (zorbelPostSpaceToHost (Desk::handle (ownChild)));
    EXPECT_EQ (desk.spaceReceiver(), arranger);

    desk.setActive (browser);
    EXPECT_TRUE (zorbelPostSpaceToHost (Desk::handle (ownChild)));
    EXPECT_EQ (desk.spaceReceiver(), browser);

    desk.setActive (terminal);
    EXPECT_TRUE (zorbelPostSpaceToHost (Desk::handle (ownChild)));
    EXPECT_EQ (desk.spaceReceiver(), arranger);
    EXPECT_FALSE (desk.gotFocus (terminal));
}

namespace
{
/** Whether /proc numbers processes as this process does: in a container with another PID
    namespace's /proc, no process can find the parents of its parent. */
bool procShowsThisProcess()
{
    const auto stat = juce::File ("/proc/self/stat").loadFileAsString();
    return stat.upToFirstOccurrenceOf (" ", false, false).getIntValue() == (int) getpid();
}

/** The host's desk, and a plug-in process that posts the space bar from below this one:
    directly, or with a shell between (as hosts that run plug-ins through a launcher). */
void checkAPluginBelowThisProcess (bool throughAShell)
{
    SCOPED_TRACE (throughAShell ? "a shell between" : "a direct child");
    const PrivateDisplay server;
    ASSERT_TRUE (server.name.isNotEmpty()) << "Xvfb could not be started";
    Desk desk (server.name);
    ASSERT_TRUE (desk.isOpen());

    const auto postFromChild = [&server, throughAShell]
    {
        juce::ChildProcess child;
        const auto display = "DISPLAY=" + server.name;
        const auto command = throughAShell
            ? juce::StringArray { "/usr/bin/env", display, "/bin/sh", "-c", "\"$0\" post-space; exit $?", ZORBEL_TEST_HELPER }
            : juce::StringArray { "/usr/bin/env", display, ZORBEL_TEST_HELPER, "post-space" };

        if (! child.start (command, juce::ChildProcess::wantStdOut))
            return juce::String ("could not start");

        const auto output = child.readAllProcessOutput().trim();
        child.waitForProcessToFinish (30000);
        return output;
    };

    const auto host = desk.make ({ 400, 300, "Host" });
    const auto hostPanel = desk.make ({ 800, 600, "Host panel" });
    const auto terminal = desk.make ({ 1500, 1100, "Terminal", (long) getpid() + 100000 });
    desk.setActive (terminal);

    EXPECT_EQ (postFromChild(), "sent");
    EXPECT_EQ (desk.spaceReceiver(), hostPanel);
    EXPECT_FALSE (desk.gotFocus (terminal));

    // With a window manager, its client list is what is searched: a window it does not manage
    // is no candidate, however large.
    desk.setClientList ({ terminal, host });
    EXPECT_EQ (postFromChild(), "sent");
    EXPECT_EQ (desk.spaceReceiver(), host);

    // No window of the host qualifies: the plug-in's own window gets it, never the terminal.
    desk.unmap (host);
    desk.unmap (hostPanel);
    EXPECT_EQ (postFromChild(), "sent");
    EXPECT_EQ (desk.spaceReceiver(), (Window) None);
    EXPECT_FALSE (desk.gotFocus (terminal));
}
} // namespace

TEST (SpaceToHost, APluginInAChildProcessReachesItsHostAndNoOtherProgram)
{
    // The plug-in's parent is known without /proc; its parent's parent only through it.
    checkAPluginBelowThisProcess (false);

    if (! procShowsThisProcess())
        GTEST_SKIP() << "/proc here belongs to another PID namespace: a process two levels down cannot be traced";

    checkAPluginBelowThisProcess (true);
}

TEST (SpaceToHost, IsDebouncedAndNeverSentByTheStandaloneApp)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = makeProcessor();
    processor->setScanFolders ({ freshFolder ("no effects").getFullPathName() }, false);
    auto editor = openWebEditor (*processor);
    ZorbelWebEditorTestAccess::stopTicks (*editor);
    static double nowMs = 100000.0;
    ZorbelWebEditorTestAccess::setSpaceClock (*editor, [] { return nowMs; });

    Desk desk;
    ASSERT_TRUE (desk.isOpen());
    desk.make ({ 1200, 800, "Host" });
    const auto count = [] { return logCount ("editor: space forwarded to the host transport"); };

    // (Which window receives a sent space is the other test's subject: tests running at the same
    // time may set the display's active window.)
    editor->forwardSpaceToHost();
    EXPECT_EQ (count(), 1);
    desk.spaceReceiver();

    // 500 ms later: dropped, silently. 1300 ms after the first: sent again.
    nowMs += 500;
    editor->forwardSpaceToHost();
    EXPECT_EQ (count(), 1);
    EXPECT_EQ (desk.spaceReceiver(), (Window) None);

    nowMs += 800;
    editor->forwardSpaceToHost();
    EXPECT_EQ (count(), 2);
    desk.spaceReceiver();

    // The standalone app has no host transport: nothing is sent and nothing logged.
    editor.reset();
    processor.reset();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    processor = makeProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    editor = openWebEditor (*processor);
    ZorbelWebEditorTestAccess::stopTicks (*editor);

    editor->forwardSpaceToHost();
    EXPECT_EQ (logCount ("editor: space"), 2);
    EXPECT_EQ (desk.spaceReceiver(), (Window) None);
    EXPECT_TRUE (editor->buildStatePushJs (1).contains ("window.ZB_hostTransport=false;"));
}
