// The real standalone app under the suite's X server: it opens its window and quits cleanly
// when asked, by Ctrl-C in a terminal or by the window's close request. Each run lives in its
// own process group (a web view's child processes with it), which the test ends as a whole.
#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "web/PageAddress.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <csignal>
#include <optional>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Last, for its macros (None, Bool, Status...).
#include <X11/Xlib.h>

extern char** environ;

using namespace zorbel::test;

namespace
{
/** The standalone app in a session (and so a process group) of its own. */
class StandaloneApp
{
public:
    explicit StandaloneApp (const juce::File& output)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, output.getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);

        char* argv[] = { const_cast<char*> (ZORBEL_STANDALONE_APP), nullptr };
        if (posix_spawn (&pid, ZORBEL_STANDALONE_APP, &actions, &attributes, argv, environ) != 0)
            pid = -1;

        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
    }

    ~StandaloneApp()
    {
        if (pid <= 0)
            return;

        ::kill (-pid, SIGKILL);
        if (! status)
            waitpid (pid, nullptr, 0);
    }

    bool started() const      { return pid > 0; }
    pid_t getPid() const      { return pid; }

    /** The wait status once the app has ended, or nothing when it is still running at the time-out. */
    std::optional<int> waitForExit (int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! status)
        {
            int s = 0;
            if (waitpid (pid, &s, WNOHANG) == pid)
                status = s;
            else if (juce::Time::getMillisecondCounterHiRes() > end)
                break;
            else
                juce::Thread::sleep (20);
        }

        return status;
    }

    /** True when nothing of the app's process group is left (a web view child included). */
    bool groupHasEnded (int timeoutMs) const
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (::kill (-pid, 0) == 0 || errno != ESRCH)
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;
            juce::Thread::sleep (20);
        }

        return true;
    }

private:
    pid_t pid = -1;
    std::optional<int> status;
};

juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess child;
    if (! child.start (command))
        return {};
    auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (10000);
    return output;
}

/** The id of the top-level "Zorbel" window that belongs to the given process, once it is mapped. */
juce::String findMappedWindow (pid_t pid, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (;;)
    {
        juce::StringArray tree;
        tree.addLines (run ({ "xwininfo", "-root", "-tree" }));

        for (const auto& line : tree)
        {
            if (! line.contains ("\"Zorbel\": ("))
                continue;

            const auto id = line.trim().upToFirstOccurrenceOf (" ", false, false);
            const auto owner = run ({ "xprop", "-id", id, "_NET_WM_PID" });
            const auto map = run ({ "xwininfo", "-id", id });

            if (owner.fromFirstOccurrenceOf ("=", false, false).trim() == juce::String (pid)
                && map.contains ("Map State: IsViewable"))
                return id;
        }

        if (juce::Time::getMillisecondCounterHiRes() > end)
            return {};

        juce::Thread::sleep (100);
    }
}

/** Just enough of Xlib, loaded the way JUCE loads it, to post a window manager's close request. */
class XClient
{
public:
    XClient()
    {
        library = dlopen ("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;

        openDisplay = reinterpret_cast<decltype (openDisplay)> (dlsym (library, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype (closeDisplay)> (dlsym (library, "XCloseDisplay"));
        internAtom = reinterpret_cast<decltype (internAtom)> (dlsym (library, "XInternAtom"));
        sendEvent = reinterpret_cast<decltype (sendEvent)> (dlsym (library, "XSendEvent"));
        flush = reinterpret_cast<decltype (flush)> (dlsym (library, "XFlush"));

        // The window may be gone by the time a request reaches the server (the app is already
        // closing): Xlib's default handler would end the test for that.
        if (auto setErrorHandler = reinterpret_cast<void* (*) (int (*) (Display*, XErrorEvent*))> (dlsym (library, "XSetErrorHandler")))
            setErrorHandler ([] (Display*, XErrorEvent*) { return 0; });

        if (openDisplay && closeDisplay && internAtom && sendEvent && flush)
            display = openDisplay (nullptr);
    }

    ~XClient()
    {
        if (display != nullptr)
            closeDisplay (display);
        if (library != nullptr)
            dlclose (library);
    }

    bool isOpen() const   { return display != nullptr; }

    /** A desktop's window manager creates WM_DELETE_WINDOW long before any app starts; a bare
        X server has no such atom until someone asks for it. */
    void createWindowManagerAtoms()
    {
        internAtom (display, "WM_PROTOCOLS", 0);
        internAtom (display, "WM_DELETE_WINDOW", 0);
        flush (display);
    }

    bool requestClose (const juce::String& windowId)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = (Window) windowId.getHexValue64();
        event.xclient.message_type = internAtom (display, "WM_PROTOCOLS", 0);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) internAtom (display, "WM_DELETE_WINDOW", 0);
        event.xclient.data.l[1] = CurrentTime;

        const auto sent = sendEvent (display, event.xclient.window, 0, NoEventMask, &event);
        flush (display);
        return sent != 0;
    }

private:
    void* library = nullptr;
    Display* display = nullptr;
    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    Atom (*internAtom) (Display*, const char*, int) = nullptr;
    int (*sendEvent) (Display*, Window, int, long, XEvent*) = nullptr;
    int (*flush) (Display*) = nullptr;
};

void expectCleanExit (StandaloneApp& app, const juce::File& output)
{
    const auto status = app.waitForExit (30000);
    ASSERT_TRUE (status.has_value()) << "the app did not quit\n" << output.loadFileAsString();
    EXPECT_TRUE (WIFEXITED (*status)) << "ended by signal " << (WIFSIGNALED (*status) ? WTERMSIG (*status) : 0)
                                      << "\n" << output.loadFileAsString();
    if (WIFEXITED (*status))
    {
        EXPECT_EQ (WEXITSTATUS (*status), 0) << output.loadFileAsString();
    }

    EXPECT_TRUE (app.groupHasEnded (10000)) << "a child process outlived the app";

    // It introduced itself as the standalone, in this test's own application-data folder.
    const auto log = appData().getChildFile ("logs").getChildFile ("zorbel.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("] ==== session start: Zorbel v1.1.1 (Standalone) ====\r\n")) << log;
    const auto summary = appData().getChildFile ("last-session.txt").loadFileAsString();
    EXPECT_TRUE (summary.contains ("wrapper:    Standalone\r\n")) << summary;
    EXPECT_TRUE (summary.contains ("exe:        Zorbel\r\n")) << summary;
}
} // namespace

//==============================================================================
TEST (Standalone, ShowsItsWindowAndQuitsOnCtrlC)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    const auto output = freshFolder ("standalone").getChildFile ("output.txt");

    StandaloneApp app (output);
    ASSERT_TRUE (app.started());

    const auto window = findMappedWindow (app.getPid(), 60000);
    ASSERT_TRUE (window.isNotEmpty()) << "no window\n" << output.loadFileAsString();

    // Its window is the page shipped beside the app, which answers.
    const auto log = appData().getChildFile ("logs").getChildFile ("zorbel.log");
    const auto page = juce::File (ZORBEL_STANDALONE_APP).getSiblingFile ("ui").getChildFile ("index.html");
    EXPECT_TRUE (page.existsAsFile());
    for (int i = 0; i < 600 && ! log.loadFileAsString().contains ("editor: the page answered after "); ++i)
        juce::Thread::sleep (100);
    EXPECT_TRUE (log.loadFileAsString().contains ("editor: loading " + zorbel::page::fileAddress (page) + "?plugin=1&v="))
        << log.loadFileAsString();
    EXPECT_TRUE (log.loadFileAsString().contains ("editor: the page answered after ")) << log.loadFileAsString();

    ASSERT_EQ (::kill (app.getPid(), SIGINT), 0);
    expectCleanExit (app, output);
}

TEST (Standalone, ItsWebViewHelperEndsWhenTheAppIsKilled)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    const auto output = freshFolder ("standalone").getChildFile ("output.txt");

    StandaloneApp app (output);
    ASSERT_TRUE (app.started());
    ASSERT_TRUE (findMappedWindow (app.getPid(), 60000).isNotEmpty()) << "no window\n" << output.loadFileAsString();

    const auto log = appData().getChildFile ("logs").getChildFile ("zorbel.log");
    for (int i = 0; i < 600 && ! log.loadFileAsString().contains ("editor: the page answered after "); ++i)
        juce::Thread::sleep (100);
    ASSERT_TRUE (log.loadFileAsString().contains ("editor: the page answered after ")) << log.loadFileAsString();

    // Killed, the app closes nothing: its web view's helpers must leave by themselves.
    ASSERT_EQ (::kill (app.getPid(), SIGKILL), 0);
    ASSERT_TRUE (app.waitForExit (10000).has_value());
    EXPECT_TRUE (app.groupHasEnded (15000)) << "a web view helper outlived the app";
}

TEST (Standalone, QuitsWhenItsWindowIsClosed)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    const auto output = freshFolder ("standalone").getChildFile ("output.txt");

    XClient x;
    ASSERT_TRUE (x.isOpen());
    x.createWindowManagerAtoms();

    StandaloneApp app (output);
    ASSERT_TRUE (app.started());

    ASSERT_TRUE (findMappedWindow (app.getPid(), 60000).isNotEmpty()) << "no window\n" << output.loadFileAsString();

    // A request sent the very moment the window maps is sometimes not acted on while the app is
    // still starting up; like a user who clicks again, the test repeats it until the app quits.
    for (int attempt = 0; attempt < 15 && ! app.waitForExit (0); ++attempt)
    {
        const auto window = findMappedWindow (app.getPid(), 5000);
        if (window.isNotEmpty())
        {
            ASSERT_TRUE (x.requestClose (window));
        }

        app.waitForExit (2000);
    }

    expectCleanExit (app, output);
}
