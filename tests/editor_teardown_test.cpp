// What an editor leaves behind as it closes: the windows of other processes that it showed (the
// web view's page, the effect's editor) go a turn of the message loop later, the effect after its
// editor even when the host deletes the processor at once, and the web view's libraries stay
// loaded once JUCE has shut down.
#include <gtest/gtest.h>

#include <optional>

#include "support/EditorHarness.h"
#include "support/FixtureBundles.h"
#include "support/WebEditorHarness.h"

#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include <cstring>
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Last, for its macros.
#include <X11/Xlib.h>

using namespace zorbel::test;

namespace
{
/** A processor whose only folder holds a fixture effect with an editor window of its own. */
std::unique_ptr<ZorbelProcessor> processorWithAnEffect()
{
    const auto folder = freshFolder ("teardown effects");
    makeFixtureBundle (folder, "Fixture", "vendor=Maker T\nname=Teardown Tone\nsubcategories=Fx|Dynamics\n"
                                          "editor=300x200\neditorColour=ff8000\n");
    auto processor = makeProcessor();
    processor->setScanFolders ({ folder.getFullPathName() }, false);
    return processor;
}

/** This process's connections to the X server among the file descriptors the message loop serves. */
std::vector<int> xConnections()
{
    std::vector<int> result;

    for (auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
    {
        sockaddr_un peer {};
        socklen_t length = sizeof (peer);

        if (getpeername (fd, (sockaddr*) &peer, &length) == 0 && peer.sun_family == AF_UNIX
            && std::string (peer.sun_path + (peer.sun_path[0] == 0 ? 1 : 0)).find (".X11-unix") != std::string::npos)
            result.push_back (fd);
    }

    return result;
}

/** Handles X events alone for a while, running nothing that was queued on the message loop. */
void serveOnlyX (const std::vector<int>& fds, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        for (auto fd : fds)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);

        std::vector<pollfd> waiting;

        for (auto fd : fds)
            waiting.push_back ({ fd, POLLIN, 0 });

        poll (waiting.data(), (nfds_t) waiting.size(), 5);
    }
}
} // namespace

TEST (EditorTeardown, NothingTheEmbeddedWindowsQueuedRunsOnAGoneEditor)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";

    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = processorWithAnEffect();
    auto editor = openWebEditor (*processor);
    ASSERT_TRUE (pumpUntil ([&] { return ZorbelWebEditorTestAccess::hostedEditor (*editor) != nullptr; }, 30000)) << logText();
    ASSERT_TRUE (waitForLog ("editor: the page answered", 30000)) << logText();

    const auto fds = xConnections();
    ASSERT_FALSE (fds.empty());

    // Each resize reconfigures the windows of the page and of the effect's editor; the window
    // embeddings hear of it through X events and queue calls to themselves, which stay queued
    // while only X events are handled.
    for (int round = 0; round < 3; ++round)
    {
        editor->setSize (editor->getWidth() + 31, editor->getHeight() + 17);
        serveOnlyX (fds, 150);
    }

    // The host closes the project: editor and processor go, then its message loop runs on.
    editor.reset();
    processor.reset();
    pumpFor (300);
}

TEST (EditorTeardown, TheEffectGoesAfterItsEditorWhenEditorAndProcessorGoAtOnce)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";

    for (const auto native : { false, true })
    {
        SCOPED_TRACE (native ? "native window" : "web page");
        juce::ScopedJuceInitialiser_GUI juce;

        // Set before the processor's jobs start: changing the environment while another thread
        // reads it is undefined in the C library.
        std::optional<ScopedEnv> ui;
        if (native)
            ui.emplace ("ZORBEL_UI", "native");

        auto processor = processorWithAnEffect();
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::function<bool()> effectShown;

        if (native)
        {
            auto* window = dynamic_cast<ZorbelEditor*> (processor->createEditor());
            ASSERT_NE (window, nullptr);
            editor.reset (window);
            effectShown = [window] { return ZorbelEditorTestAccess::hostedEditor (*window) != nullptr; };
        }
        else
        {
            auto window = openWebEditor (*processor);
            effectShown = [w = window.get()] { return ZorbelWebEditorTestAccess::hostedEditor (*w) != nullptr; };
            editor = std::move (window);
        }

        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_TRUE (pumpUntil (effectShown, 30000)) << logText();

        // As a host closing a project: the editor, then the processor, with no message loop in
        // between. The effect's editor still waits to be deleted; the effect must outlive it.
        editor.reset();
        processor.reset();
        pumpFor (300);

        if (! native)
        {
            EXPECT_TRUE (logText().contains ("editor: closed - the whole close took ")) << logText();
        }
    }
}

namespace
{
/** The first window of that name below `top`, or 0. */
Window windowNamed (Display* display, Window top, const char* name)
{
    char* found = nullptr;

    if (XFetchName (display, top, &found) != 0 && found != nullptr)
    {
        const auto same = std::strcmp (found, name) == 0;
        XFree (found);

        if (same)
            return top;
    }

    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window result = 0;

    if (XQueryTree (display, top, &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count && result == 0; ++i)
            result = windowNamed (display, children[i], name);

        if (children != nullptr)
            XFree (children);
    }

    return result;
}

Window parentOf (Display* display, Window w)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, w, &root, &parent, &children, &count) == 0)
        return 0;

    if (children != nullptr)
        XFree (children);

    return parent;
}
} // namespace

TEST (EditorTeardown, AWindowTheEffectMakesWhileItsEditorIsTakenOffLiesOutsideOurs)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    constexpr const char* hiding = "ZORBEL_TEST_EDITOR_HIDING";
    const auto viewName = "Zorbel fixture view " + std::to_string (getpid());
    const auto childName = "Zorbel fixture child " + std::to_string (getpid());

    for (const auto native : { true, false })
    {
        SCOPED_TRACE (native ? "native window" : "web page");
        juce::ScopedJuceInitialiser_GUI juce;

        // An editor that makes a window of its own in whatever holds its window when it is
        // asked for its size while it is being hidden.
        const auto folder = freshFolder ("teardown effects");
        makeFixtureBundle (folder, "Fixture", juce::String ("vendor=Maker T\nname=Rebuilding View\nsubcategories=Fx|Dynamics\n"
                                                            "editor=300x200\neditorColour=ff8000\neditorChildWhile=") + hiding + "\n");
        auto processor = makeProcessor();
        processor->setScanFolders ({ folder.getFullPathName() }, false);

        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::function<bool()> effectShown;

        if (native)
        {
            auto window = std::make_unique<ZorbelEditor> (*processor);
            effectShown = [w = window.get()] { return ZorbelEditorTestAccess::hostedEditor (*w) != nullptr
                                                      && ZorbelEditorTestAccess::hostedEditor (*w)->isShowing(); };
            editor = std::move (window);
            editor->setTopLeftPosition (40, 40);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
        else
        {
            auto window = openWebEditor (*processor);
            effectShown = [w = window.get()] { return ZorbelWebEditorTestAccess::hostedEditor (*w) != nullptr
                                                      && ZorbelWebEditorTestAccess::hostedEditor (*w)->isShowing(); };
            editor = std::move (window);
        }

        ASSERT_TRUE (pumpUntil (effectShown, 30000)) << logText();

        const auto fds = xConnections();
        ASSERT_FALSE (fds.empty());
        auto* display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        const auto root = DefaultRootWindow (display);

        // The view's window is taken in by the editor's window embedding once its creation has
        // been heard of (which then listens to its properties).
        ASSERT_TRUE (pumpUntil ([&]
        {
            const auto view = windowNamed (display, root, viewName.c_str());
            XWindowAttributes attributes {};
            return view != 0 && XGetWindowAttributes (display, view, &attributes) != 0
                && (attributes.all_event_masks & PropertyChangeMask) != 0;
        }, 10000));

        // The host closes the window; the effect's editor is taken off it.
        {
            ScopedEnv hidingNow (hiding, "1");
            editor.reset();
        }

        // Its new window was made while its own lay outside every window of ours already, so
        // no embedding of ours takes it in ...
        const auto child = windowNamed (display, root, childName.c_str());
        ASSERT_NE (child, 0u) << "the effect made no window";
        EXPECT_EQ (parentOf (display, child), root);

        // ... and what it does with it afterwards reaches nothing of ours, also between the
        // editor's release and its deletion: X events alone are handled, the window is
        // reconfigured (an embedding that had taken it in would queue a call to itself), then
        // the message loop runs on.
        serveOnlyX (fds, 150);
        XResizeWindow (display, child, 40, 30);
        XSync (display, False);
        serveOnlyX (fds, 150);

        processor.reset();
        pumpFor (300);
        XCloseDisplay (display);
    }
}

TEST (EditorTeardown, TheWebViewsLibrariesStayLoadedOnceJuceHasShutDown)
{
    constexpr const char* javaScriptCore = "libjavascriptcoregtk-4.1.so";

    {
        juce::ScopedJuceInitialiser_GUI juce;
        ScopedEnv ui ("ZORBEL_UI", "web");
        auto processor = makeProcessor();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());

        auto* loaded = dlopen (javaScriptCore, RTLD_LAZY | RTLD_NOLOAD);

        if (loaded == nullptr)
            GTEST_SKIP() << "the web view does not run on WebKitGTK 4.1 here";

        dlclose (loaded);
        editor.reset();
        pumpFor (50);
    }

    // JUCE has closed the libraries it opened for the web view; threads that WebKit started in
    // this process live on and must never find their code unmapped.
    auto* stillLoaded = dlopen (javaScriptCore, RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE (stillLoaded, nullptr);

    if (stillLoaded != nullptr)
        dlclose (stillLoaded);
}
