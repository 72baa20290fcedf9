// A plug-in host of our own, for the tests of what a host sees when it unloads Zorbel: it loads
// the built Zorbel.vst3 through JUCE's VST3 format as any JUCE-built host does, opens its editor
// in a window of its own, waits until the editor shows a rolled effect, closes the editor,
// deletes the instance and lets the module go (the last instance holds the last reference to
// it: the plug-in's own JUCE shuts down, and its binary is unloaded), and exits.
//
//   zorbel_test_host <Zorbel.vst3> <log file> [instances=N] [close=resizing|effect|quick]
//                    [after=serve|none] [editor=open|none] [states=<file>[,<file>...]]
//                    [delete=ui|thread]
//
// The plug-in logs to <log file> (ZORBEL_LOG_FILE); the host reads it to know when the editor
// shows a rolled effect. ZORBEL_UI chooses the editor, as in any host. With instances=2 the host
// makes two instances and opens and closes their editors in turn before deleting both.
//
// Closing an editor while the windows that other processes show inside it (the web view's, the
// effect editor's) are being reconfigured is what leaves work of the plug-in's queued for after
// the editor: the host can close the last editor at such a moment.
//   resizing  (default) once the page has answered and the effect is shown, the host makes the
//             window larger, and closes it right after the plug-in has read the news that its
//             embedded windows changed size, before anything the plug-in queued on it has run;
//   effect    the same, but the host resizes nothing: it waits, from the moment the effect's
//             editor is shown, for the effect to resize its own editor (a fixture does that
//             with "editorResize=" and "editorResizeEvery=");
//   quick     as soon as the page has answered and the effect is shown, as a script does.
// After closing the last editor the host either serves the plug-in's run loop for a moment, as a
// host does that deletes the instance a little later (after=serve, the default), or runs nothing
// at all before unloading, as a host does that closes a project at once (after=none; the
// plug-in's own JUCE message thread then runs what was queued while the module goes).
// Earlier editors (instances=2) are closed once their embedded windows have been still for a
// while, and the host's own message loop goes on. The host never runs its own message loop
// after closing the last editor: JUCE's host-side window embedding has the same fault as the
// plug-in's, and this host is here to test the plug-in.
//
// With states=, the host first hands each instance the saved Zorbel projects of those files in
// turn, as a host does that opens a project and then the user loads others, each time waiting
// until the plug-in has installed the project's effect: every project after the first replaces
// the hosted effect. With editor=none no editor is ever opened (the instances are deleted right
// after the last project is installed), as in a host that closes a project nobody looked at.
// With delete=thread the host deletes the instances on a thread of its own while its own thread
// runs its message loop, as hosts do that tear a session down in the background. (Use it with
// editor=none: after an editor was closed, the host's own loop meets JUCE's host-side fault above.)
//
// A host that stops answering is as bad as one that crashes: a watchdog ends the process with
// exit code 4, naming the step it was in, when a step takes longer than its limit (each waiting
// step's own time-out, and ZORBEL_HOST_STEP_MS, default 90000, for every call into the plug-in
// and for its unloading).
//
// Exit codes: 0 the whole sequence ran; 2 bad arguments; 3 a step failed or timed out; 4 the host
// hung in a step. A crash shows as the signal that ended the process (or as AddressSanitizer's
// report and exit code).
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/native/juce_EventLoopInternal_linux.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int stepTimeoutMs = 90000;

void say (const juce::String& text)
{
    std::cout << "host: " << text << std::endl;
}

/** Ends the process when one step runs past its limit: a hang inside a call into the plug-in
    (or inside its unloading) would otherwise hold the host for ever. */
class Watchdog
{
public:
    Watchdog()
        : limitMs (std::max (1000, juce::SystemStats::getEnvironmentVariable ("ZORBEL_HOST_STEP_MS", "90000").getIntValue())),
          thread ([this] { watch(); })
    {
    }

    ~Watchdog()
    {
        stopping = true;
        thread.join();
    }

    /** The step now running; its limit starts now. */
    void step (const char* name, int extraMs = 0)
    {
        deadline = juce::Time::getMillisecondCounterHiRes() + limitMs + extraMs;
        current = name;
    }

private:
    void watch()
    {
        while (! stopping)
        {
            if (juce::Time::getMillisecondCounterHiRes() > deadline.load())
            {
                std::cout << "host: hung in step: " << current.load() << std::endl;
                std::_Exit (4);
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
    }

    const int limitMs;
    std::atomic<double> deadline { 1.0e300 };
    std::atomic<const char*> current { "start" };
    std::atomic<bool> stopping { false };
    std::thread thread;
};

Watchdog* watchdog = nullptr;

void step (const char* name, int extraMs = 0)
{
    if (watchdog != nullptr)
        watchdog->step (name, extraMs);
}

bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

/** One turn of the message loop: every source that is ready now is served once. */
void oneTurn()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
}

/** What a host's audio device does: blocks of silence through every instance, on a thread of
    its own, from after preparation until the host stops playing. */
class AudioThread : private juce::Thread
{
public:
    explicit AudioThread (std::vector<juce::AudioPluginInstance*> toRun)
        : juce::Thread ("host audio"), instances (std::move (toRun))
    {
        startThread (juce::Thread::Priority::high);
    }

    ~AudioThread() override
    {
        stopThread (10000);
    }

private:
    void run() override
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;

        while (! threadShouldExit())
        {
            for (auto* instance : instances)
            {
                buffer.clear();
                midi.clear();
                instance->processBlock (buffer, midi);
            }

            wait (5);
        }
    }

    std::vector<juce::AudioPluginInstance*> instances;
};

/** A host's plug-in window: the editor as its content, deleted with the window. */
class EditorWindow : public juce::DocumentWindow
{
public:
    EditorWindow (juce::AudioProcessorEditor* editor, int index)
        : juce::DocumentWindow ("Zorbel " + juce::String (index), juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (editor, true);
        setTopLeftPosition (40 + 30 * index, 40 + 30 * index);
        setVisible (true);
    }

    void closeButtonPressed() override {}
};

/** Watches, on an X connection of its own, the windows that other processes show inside the
    plug-in's editor (the web view's, an effect editor's), and tells when one of them has been
    reconfigured: the news that the plug-in's window embeddings react to. The X server sends
    such news to every connection that asked for it at once, so when this connection has it, the
    plug-in's connection has it too. Windows that appear later are watched as they come. */
class EmbeddedWindowWatch
{
public:
    explicit EmbeddedWindowWatch (::Window hostWindow)
        : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;

        // The plug-in's own windows are those of the connection that made its editor's window,
        // the first window inside the host's that the host did not make (X.Org servers give
        // each connection its own range of window IDs; the default range is 21 bits).
        hostClient = clientOf (hostWindow);
        watchBelow (hostWindow);
        XSync (display, False);
    }

    ~EmbeddedWindowWatch()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    /** How many windows of other processes were inside the plug-in's when the watch began. */
    int embeddedWindows() const noexcept { return embedded; }

    /** True when such a window was reconfigured since the last call (waits up to `ms`). */
    bool reconfigured (int ms)
    {
        if (display == nullptr)
            return false;

        auto seen = false;
        pollfd fd { ConnectionNumber (display), POLLIN, 0 };

        if (XPending (display) == 0)
            poll (&fd, 1, ms);

        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.type == ConfigureNotify)
                seen = seen || isForeign (event.xconfigure.window);
            else if (event.type == CreateNotify && isPlugins (event.xcreatewindow.window))
                watchBelow (event.xcreatewindow.window);
            else if (event.type == ReparentNotify && isPlugins (event.xreparent.window))
                watchBelow (event.xreparent.window);
        }

        return seen;
    }

private:
    static unsigned long clientOf (::Window w) { return (unsigned long) w & ~0x1fffffUL; }

    bool isPlugins (::Window w) const { return pluginClient != 0 && clientOf (w) == pluginClient; }
    bool isForeign (::Window w) const { return pluginClient != 0 && clientOf (w) != pluginClient && clientOf (w) != hostClient; }

    /** Asks for news of the children of the plug-in's windows at and below `window`: their
        creation, their arrival and their reconfiguration. */
    void watchBelow (::Window window)
    {
        if (isPlugins (window))
            XSelectInput (display, window, SubstructureNotifyMask);

        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return;

        for (unsigned int i = 0; i < count; ++i)
        {
            if (pluginClient == 0 && clientOf (children[i]) != hostClient)
                pluginClient = clientOf (children[i]);

            if (isForeign (children[i]) && isPlugins (window))
                ++embedded;
            else if (! isForeign (children[i]))
                watchBelow (children[i]);
        }

        if (children != nullptr)
            XFree (children);
    }

    Display* display = nullptr;
    unsigned long hostClient = 0, pluginClient = 0;
    int embedded = 0;
};

/** The plug-in's log: counts of the lines that tell how far its editors have come. */
struct PluginLog
{
    juce::File file;

    int count (const juce::String& text) const
    {
        const auto all = file.loadFileAsString();
        int n = 0;
        for (int at = all.indexOf (text); at >= 0; at = all.indexOf (at + text.length(), text))
            ++n;
        return n;
    }

    /** The editor opened as the `editors`th one shows a rolled effect: with the web page, the
        effect's own editor was created over it, and unless `pageToo` is false, the page has
        answered. */
    bool editorShowsAnEffect (int editors, bool webPage, bool pageToo) const
    {
        if (count ("install: READY ") < editors)
            return false;

        return ! webPage || (count ("editor: create ok ") >= editors
                             && (! pageToo || count ("editor: the page answered") >= editors));
    }
};

::Window nativeWindowOf (juce::Component& c)
{
    auto* peer = c.getPeer();
    return peer != nullptr ? (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle()) : 0;
}

/** The file descriptors that the host's run loop serves: its own, and those a plug-in has
    registered through the host's IRunLoop (JUCE's VST3 host registers them with its own loop). */
std::vector<int> runLoopFds()
{
    auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();
    std::sort (fds.begin(), fds.end());
    return fds;
}

/** Runs the loop until no embedded window has been reconfigured for a while. */
bool waitUntilStill (EditorWindow& window)
{
    EmbeddedWindowWatch watch (nativeWindowOf (window));
    auto stillSince = juce::Time::getMillisecondCounterHiRes();

    return pumpUntil ([&]
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (watch.reconfigured (0))
            stillSince = now;

        return now - stillSince > 700;
    }, stepTimeoutMs);
}

/** The plug-in's connections to the X server: of the file descriptors the plug-in registered
    through the host's run loop, the sockets connected to the X server's. */
std::vector<int> pluginXConnections (const std::vector<int>& hostsOwn)
{
    std::vector<int> result;

    for (auto fd : runLoopFds())
    {
        if (std::binary_search (hostsOwn.begin(), hostsOwn.end(), fd))
            continue;

        sockaddr_un peer {};
        socklen_t length = sizeof (peer);

        if (getpeername (fd, (sockaddr*) &peer, &length) != 0 || peer.sun_family != AF_UNIX)
            continue;

        // /tmp/.X11-unix/X<n>, or the same name in the abstract namespace.
        const std::string path (peer.sun_path + (peer.sun_path[0] == 0 ? 1 : 0));

        if (path.find (".X11-unix") != std::string::npos)
            result.push_back (fd);
    }

    return result;
}

/** Makes the window larger (unless `byItself`: then waits until an embedded window changes
    size by itself) and returns once the plug-in has read the news that its embedded windows
    changed size, but before it has run anything it queued on that news. */
bool resizeAndCatchTheNews (EditorWindow& window, bool byItself, const std::vector<int>& hostsOwnFds)
{
    // The editor may attach the effect's editor a little after the effect is installed.
    std::unique_ptr<EmbeddedWindowWatch> watching;

    if (! pumpUntil ([&]
                     {
                         watching = std::make_unique<EmbeddedWindowWatch> (nativeWindowOf (window));
                         return watching->embeddedWindows() > 0;
                     }, 10000))
    {
        say ("no embedded window to watch");
        return false;
    }

    auto& watch = *watching;

    if (! byItself)
        window.setSize (window.getWidth() + 37, window.getHeight() + 23);

    // The host's turns carry the new size into the plug-in's editor, whose embedded windows are
    // then reconfigured by the X server, which tells this watch and the plug-in at once.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 20000;

    while (! watch.reconfigured (0))
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
        {
            say ("the embedded windows never changed size");
            return false;
        }

        oneTurn();
    }

    // The plug-in may have taken the news in during the last turn, or not yet: the host now
    // serves the plug-in's X connections alone, as a run loop may serve its sources in any
    // order, so that the plug-in handles whatever is waiting there (in the socket, or already
    // in its X library's queue, where a reply it waited for may have brought it) while nothing
    // it queued runs.
    const auto xConnections = pluginXConnections (hostsOwnFds);

    for (int round = 0; round < 3; ++round)
    {
        for (auto fd : xConnections)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);

        std::vector<pollfd> waiting;

        for (auto fd : xConnections)
            waiting.push_back ({ fd, POLLIN, 0 });

        poll (waiting.data(), (nfds_t) waiting.size(), 10);
    }

    return true;
}

/** Serves only the plug-in's file descriptors for a while, as a VST3 host does through the
    plug-in's IRunLoop registrations, without running the host's own JUCE message loop (whose
    window embedding has work of its own queued when a plug-in window has just been resized). */
void serveThePluginsRunLoop (const std::vector<int>& hostsOwn, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        std::vector<pollfd> ready;

        for (auto fd : runLoopFds())
            if (! std::binary_search (hostsOwn.begin(), hostsOwn.end(), fd))
                ready.push_back ({ fd, POLLIN, 0 });

        if (ready.empty() || poll (ready.data(), (nfds_t) ready.size(), 5) <= 0)
            continue;

        for (auto& p : ready)
            if (p.revents != 0)
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (p.fd);
    }
}

/** Hands the instance a saved Zorbel project, wrapped as JUCE's VST3 host keeps a plug-in's
    state ("VST3PluginState" with the component's bytes). */
void loadProject (juce::AudioPluginInstance& instance, const juce::File& project)
{
    juce::MemoryBlock state;
    project.loadFileAsData (state);

    juce::XmlElement wrapped ("VST3PluginState");
    wrapped.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (wrapped, block);
    instance.setStateInformation (block.getData(), (int) block.getSize());
}

enum class Close { quick, resizing, effect };

struct Options
{
    int instanceCount = 1;
    Close close = Close::resizing;
    bool serveAfterClosing = true;
    bool openEditor = true;
    bool deleteOnAnotherThread = false;
    juce::Array<juce::File> projects;
};

int run (const juce::File& bundle, const juce::File& logFile, const Options& options)
{
    const auto instanceCount = options.instanceCount;
    const auto close = options.close;
    const auto serveAfterClosing = options.serveAfterClosing;
    const auto hostsOwnFds = runLoopFds();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.size() != 1)
    {
        say ("the bundle lists " + juce::String (types.size()) + " types");
        return 3;
    }

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

    for (int i = 0; i < instanceCount; ++i)
    {
        step ("creating an instance");
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);

        if (instance == nullptr)
        {
            say ("could not create an instance: " + error);
            return 3;
        }

        instance->enableAllBuses();
        instance->prepareToPlay (sampleRate, blockSize);
        instances.push_back (std::move (instance));
    }

    say ("created " + juce::String (instanceCount) + " instance(s)");

    std::vector<juce::AudioPluginInstance*> running;
    for (auto& instance : instances)
        running.push_back (instance.get());

    auto audio = std::make_unique<AudioThread> (running);

    const PluginLog log { logFile };
    const auto webPage = ! juce::SystemStats::getEnvironmentVariable ("ZORBEL_UI", {}).trim().equalsIgnoreCase ("native");
    int installed = 0;

    for (const auto& project : options.projects)
    {
        for (auto& instance : instances)
        {
            step ("loading a project");
            loadProject (*instance, project);
            ++installed;

            step ("waiting for a project's effect", stepTimeoutMs);

            if (! pumpUntil ([&] { return log.count ("install: READY ") >= installed; }, stepTimeoutMs))
            {
                say ("the effect of " + project.getFileName() + " was not installed in time");
                return 3;
            }
        }

        say ("projects loaded: " + project.getFileName());
    }

    for (int i = 0; options.openEditor && i < instanceCount; ++i)
    {
        // Its own waits (the effect shown, the embedded windows found and resized) time out first.
        step ("opening an editor", 2 * stepTimeoutMs);
        const auto number = juce::String (i + 1);
        auto* editor = instances[(size_t) i]->createEditorIfNeeded();

        if (editor == nullptr)
        {
            say ("instance " + number + " gave no editor");
            return 3;
        }

        auto window = std::make_unique<EditorWindow> (editor, i);
        say ("editor " + number + " open");

        const auto last = i == instanceCount - 1;
        const auto pageToo = ! last || close != Close::effect;

        if (! pumpUntil ([&] { return log.editorShowsAnEffect (i + 1, webPage, pageToo); }, stepTimeoutMs))
        {
            say ("editor " + number + " showed no rolled effect in time");
            return 3;
        }

        if (! last)
        {
            if (! waitUntilStill (*window))
            {
                say ("editor " + number + " never came to rest");
                return 3;
            }
        }
        else if (close != Close::quick && ! resizeAndCatchTheNews (*window, close == Close::effect, hostsOwnFds))
        {
            return 3;
        }

        step ("closing an editor");
        window.reset();
        say ("editor " + number + " closed");

        if (! last)
            pumpUntil ([] { return false; }, 100);
        else if (serveAfterClosing)
            serveThePluginsRunLoop (hostsOwnFds, 300);
    }

    step ("stopping the audio");
    audio.reset();

    step ("releasing the instances");
    for (auto& instance : instances)
        instance->releaseResources();

    // The last instance holds the last reference to the module: deleting it shuts the plug-in's
    // JUCE down and unloads its binary.
    step ("deleting the instances");

    if (options.deleteOnAnotherThread)
    {
        // As a host does that tears a project down on a thread of its own while its user-interface
        // thread goes on running its message loop, which serves the plug-ins' run loop too (and
        // runs what JUCE's host side hands to it while it deletes an instance).
        std::atomic<bool> deleted { false };
        std::thread deleter ([&] { instances.clear(); deleted = true; });

        while (! deleted)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        deleter.join();
    }
    else
    {
        instances.clear();
    }

    say ("instances deleted, module released");
    return 0;
}

int optionValue (const juce::String& option)
{
    return option.fromFirstOccurrenceOf ("=", false, false).getIntValue();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: zorbel_test_host <Zorbel.vst3> <log file> [instances=N] [close=resizing|effect|quick]"
                     " [after=serve|none] [editor=open|none] [states=<file>[,<file>...]] [delete=ui|thread]\n";
        return 2;
    }

    Options options;

    for (int i = 3; i < argc; ++i)
    {
        const juce::String option (argv[i]);

        if (option.startsWith ("instances="))
            options.instanceCount = juce::jlimit (1, 8, optionValue (option));
        else if (option == "close=quick")
            options.close = Close::quick;
        else if (option == "close=resizing")
            options.close = Close::resizing;
        else if (option == "close=effect")
            options.close = Close::effect;
        else if (option == "after=serve" || option == "after=none")
            options.serveAfterClosing = option == "after=serve";
        else if (option == "delete=ui" || option == "delete=thread")
            options.deleteOnAnotherThread = option == "delete=thread";
        else if (option == "editor=open" || option == "editor=none")
            options.openEditor = option == "editor=open";
        else if (option.startsWith ("states="))
        {
            for (const auto& path : juce::StringArray::fromTokens (option.fromFirstOccurrenceOf ("=", false, false), ",", {}))
                options.projects.add (juce::File (path));
        }
        else
        {
            std::cerr << "unknown option " << argv[i] << "\n";
            return 2;
        }
    }

    // A web view's helper process may end before its pipe is closed.
    std::signal (SIGPIPE, SIG_IGN);

    const juce::File logFile (juce::String::fromUTF8 (argv[2]));
    logFile.deleteFile();
    setenv ("ZORBEL_LOG_FILE", logFile.getFullPathName().toRawUTF8(), 1);

    // As an application does: JUCE then installs its X error handler, without which a bare X
    // server would make Xlib end the process on the first harmless error.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    int result = 0;
    Watchdog dog;
    watchdog = &dog;

    {
        step ("starting JUCE");
        juce::ScopedJuceInitialiser_GUI gui;

        // JUCE asks gsettings for the desktop theme when it makes its Desktop, and allocates
        // between fork and exec; with threads running, the sanitizers' allocator lock can be held
        // in the child, which then spins forever. Made now, while this process has one thread.
        juce::Desktop::getInstance();

        result = run (juce::File (juce::String::fromUTF8 (argv[1])), logFile, options);
        step ("shutting JUCE down");
    }

    step ("exiting");

    say (result == 0 ? "done" : "failed");
    return result;
}
