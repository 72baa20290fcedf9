// What an editor leaves behind as it closes: the windows of other processes that it showed (the
// web view's page, the effect's editor) go a turn of the message loop later, the effect after its
// editor even when the host deletes the processor at once, and the web view's libraries stay
// loaded once JUCE has shut down.
#include <gtest/gtest.h>

#include "support/EditorHarness.h"
#include "support/FixtureBundles.h"
#include "support/WebEditorHarness.h"

#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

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
        auto processor = processorWithAnEffect();
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::function<bool()> effectShown;

        if (native)
        {
            ScopedEnv ui ("ZORBEL_UI", "native");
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
