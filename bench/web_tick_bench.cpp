// The web editor's message-thread cost per 60 ms tick, with a rolled fixture effect and the real
// page in the real web view (needs a display: run under xvfb-run): building the state and the
// script and handing it to the web view, and handling the page's answer. Also the time from the
// editor's opening to the page's first answer, as the log line reports it.
//
// This file has the program's main: the web view's helper process is this program started again
// (JUCE's standalone rule), and it must become the helper instead of running the benchmarks.
#include <benchmark/benchmark.h>

#include "support/FixtureBundles.h"
#include "support/WebEditorHarness.h"
#include "web/PageAddress.h"

using namespace zorbel::test;
using Access = ZorbelWebEditorTestAccess;

namespace
{
struct WebRig
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<ZorbelProcessor> processor;
    std::unique_ptr<ZorbelWebEditor> editor;

    WebRig()
    {
        setenv ("ZORBEL_MIN_SPIN_MS", "0", 1);
        setenv ("ZORBEL_PREFETCH", "0", 1);
        const auto folder = juce::File::createTempFile ("zorbel-web-bench");
        folder.createDirectory();
        makeFixtureBundle (folder, "Fixture", "vendor=Fixture Audio\nname=Tape Glow\nsubcategories=Fx|Distortion\n"
                                              "params=Drive:0.4,Mix:1\neditor=560x280\neditorColour=d8732c\n");
        processor = makeProcessor();
        processor->setScanFolders ({ folder.getFullPathName() }, false);
    }

    /** The editor whose ticks are measured, open with the effect's editor laid out in the page's
        slot and its own ticks stopped; null when there is no web view. A processor has one
        editor at a time, as in a host: two would both take the hosted effect's one editor. */
    ZorbelWebEditor* tickingEditor()
    {
        if (editor == nullptr)
        {
            editor = openWebEditor (*processor);
            const auto ready = waitForLog ("editor: the page answered after ", 30000)
                            && pumpUntil ([this] { return ! Access::slotBounds (*editor).isEmpty(); }, 30000);
            Access::stopTicks (*editor);
            pumpFor (300);

            if (! ready)
                return nullptr;
        }

        return editor.get();
    }

    static std::unique_ptr<WebRig>& instance()
    {
        static std::unique_ptr<WebRig> rig;
        return rig;
    }

    static WebRig& get()
    {
        if (instance() == nullptr)
            instance() = std::make_unique<WebRig>();
        return *instance();
    }
};

void BM_TickScriptBuiltAndSent (benchmark::State& state)
{
    auto* editor = WebRig::get().tickingEditor();
    if (editor == nullptr)
    {
        state.SkipWithError ("no web view (run under xvfb-run)");
        return;
    }

    auto& browser = Access::browser (*editor);
    auto answered = std::make_shared<int> (0);

    for (auto _ : state)
        browser.evaluateJavascript (editor->buildStatePushJs(),
                                    [answered] (juce::WebBrowserComponent::EvaluationResult) { ++*answered; });

    state.counters["script bytes"] = (double) editor->buildStatePushJs().getNumBytesAsUTF8();
    const auto sent = (int) state.iterations();
    pumpUntil ([&] { return *answered >= sent; }, 60000);
}

void BM_TickAnswerHandled (benchmark::State& state)
{
    auto* editor = WebRig::get().tickingEditor();
    if (editor == nullptr)
    {
        state.SkipWithError ("no web view (run under xvfb-run)");
        return;
    }

    // The page's usual answer: no commands, the same slot, the same content size.
    const auto answer = evaluateIn (Access::browser (*editor), editor->buildStatePushJs()).toString();

    for (auto _ : state)
        editor->handleBridgePayload (answer);

    state.counters["answer bytes"] = (double) answer.getNumBytesAsUTF8();
}

/** Opens and closes the editor over and over and reports how long after each opening the page
    first answered. An empty `configuredPage` means the page shipped in the bundle. */
void measurePageAnswers (benchmark::State& state, const juce::String& configuredPage)
{
    // An effect is installed and shown; then the host closes the window and opens it again.
    auto& rig = WebRig::get();
    if (rig.tickingEditor() == nullptr)
    {
        state.SkipWithError ("no web view (run under xvfb-run)");
        return;
    }

    rig.editor.reset();
    setenv ("ZORBEL_UI_URL", configuredPage.toRawUTF8(), 1);
    double total = 0.0;

    for (auto _ : state)
    {
        const auto before = logCount ("editor: the page answered after ");
        auto editor = openWebEditor (*rig.processor);
        pumpUntil ([&] { return logCount ("editor: the page answered after ") > before; }, 30000);

        const auto line = logText().fromLastOccurrenceOf ("editor: the page answered after ", false, false);
        const auto ms = line.upToFirstOccurrenceOf (" ms", false, false).getDoubleValue();
        state.SetIterationTime (ms / 1000.0);
        total += ms;
        editor.reset();
    }

    unsetenv ("ZORBEL_UI_URL");
    state.counters["answered after ms"] = total / (double) state.iterations();
}

void BM_PageAnswersAfterOpening (benchmark::State& state)
{
    measurePageAnswers (state, {});
}

// The peer: an empty page with the least an answer needs (its content size), which answers the
// same tick with nothing else. What is left is the web view's own start.
void BM_EmptyPageAnswersAfterOpening (benchmark::State& state)
{
    const auto page = juce::File::createTempFile (".html");
    page.replaceWithText ("<html><body><script>window.Zorbel = { getSlotRect: function () { return null; },"
                          " getContentSize: function () { return { width: 520, height: 460 }; } };</script></body></html>");
    measurePageAnswers (state, zorbel::page::fileAddress (page));
    page.deleteFile();
}
} // namespace

BENCHMARK (BM_TickScriptBuiltAndSent)->Iterations (2000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_TickAnswerHandled)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PageAnswersAfterOpening)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EmptyPageAnswersAfterOpening)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);

extern "C" int juce_gtkWebkitMain (int argc, const char* const* argv);

int main (int argc, char** argv)
{
    if (argc >= 2 && std::string (argv[1]) == "--juce-gtkwebkitfork-child")
        return juce_gtkWebkitMain (argc, argv);

    // As an application: JUCE then installs its X error handler and starts the web view's helper
    // from this program.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    WebRig::instance().reset(); // while JUCE is still there
    benchmark::Shutdown();
    return 0;
}
