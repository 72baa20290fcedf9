// The web editor's message-thread cost per 60 ms tick, with a rolled fixture effect and the real
// page in the real web view (needs a display: run under xvfb-run): building the state and the
// script and handing it to the web view, and handling the page's answer. Also the time from the
// editor's opening to the page's first answer, as the log line reports it, and what a roll to
// an editor of another size does to the window: how often it changes size, how often the
// effect's editor is placed, and when all is still.
//
// This file has the program's main: the web view's helper process is this program started again
// (JUCE's standalone rule), and it must become the helper instead of running the benchmarks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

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
    juce::PluginDescription usual, big;

    WebRig()
    {
        setenv ("ZORBEL_MIN_SPIN_MS", "0", 1);
        setenv ("ZORBEL_PREFETCH", "0", 1);
        const auto folder = juce::File::createTempFile ("zorbel-web-bench");
        folder.createDirectory();
        usual = fixtureEffect (folder, "Fixture", "vendor=Fixture Audio\nname=Tape Glow\nsubcategories=Fx|Distortion\n"
                                                  "params=Drive:0.4,Mix:1\neditor=560x280\neditorColour=d8732c\n");
        big = fixtureEffect (folder, "Big", "vendor=Fixture Audio\nname=Big Box\nsubcategories=Fx|Reverb\n"
                                            "editor=900x600\neditorColour=2080ff\n");
        processor = makeProcessor();
        processor->setScanFolders ({ folder.getFullPathName() }, false);
        ZorbelProcessorTestAccess::setPrefetchedPick (*processor, usual);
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
        browser.evaluateJavascript (editor->buildStatePushJs (1),
                                    [answered] (juce::WebBrowserComponent::EvaluationResult) { ++*answered; });

    state.counters["script bytes"] = (double) editor->buildStatePushJs (1).getNumBytesAsUTF8();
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
    const auto answer = evaluateIn (Access::browser (*editor), editor->buildStatePushJs (1)).toString();

    for (auto _ : state)
        editor->handleBridgePayload (answer);

    state.counters["answer bytes"] = (double) answer.getNumBytesAsUTF8();
}

/** Opens the editor on a page (the page shipped in the bundle when `page` is empty) and returns
    how long after its opening the page first answered, as the log line says; below 0 when it
    did not answer within 30 s. An effect is installed and shown: the host has closed the window
    and opens it again. */
double pageAnsweredAfterMs (WebRig& rig, const juce::String& page)
{
    const ScopedEnv address ("ZORBEL_UI_URL", page.isNotEmpty() ? page : shippedPageInBundle());
    const auto before = logCount ("editor: the page answered after ");
    auto editor = openWebEditor (*rig.processor);

    if (! pumpUntil ([&] { return logCount ("editor: the page answered after ") > before; }, 30000))
        return -1.0;

    const auto line = logText().fromLastOccurrenceOf ("editor: the page answered after ", false, false);
    editor.reset();
    return line.upToFirstOccurrenceOf (" ms", false, false).getDoubleValue();
}

/** The peer: an empty page with the least an answer needs (its content size), which answers the
    same tick with nothing else. What is left is the web view's own start. */
struct EmptyPage
{
    juce::File file = juce::File::createTempFile (".html");

    EmptyPage()
    {
        file.replaceWithText ("<html><body><script>window.Zorbel = { getSlotRect: function () { return null; },"
                              " getContentSize: function () { return { width: 520, height: 460 }; } };</script></body></html>");
    }

    ~EmptyPage()    { file.deleteFile(); }

    juce::String address() const    { return zorbel::page::fileAddress (file); }
};

void measurePageAnswers (benchmark::State& state, const juce::String& page)
{
    auto& rig = WebRig::get();
    if (rig.tickingEditor() == nullptr)
    {
        state.SkipWithError ("no web view (run under xvfb-run)");
        return;
    }

    rig.editor.reset();
    double total = 0.0;

    for (auto _ : state)
    {
        const auto ms = pageAnsweredAfterMs (rig, page);
        if (ms < 0.0)
        {
            state.SkipWithError ("the page did not answer");
            return;
        }

        state.SetIterationTime (ms / 1000.0);
        total += ms;
    }

    state.counters["answered after ms"] = total / (double) state.iterations();
}

void BM_PageAnswersAfterOpening (benchmark::State& state)
{
    measurePageAnswers (state, {});
}

void BM_EmptyPageAnswersAfterOpening (benchmark::State& state)
{
    const EmptyPage empty;
    measurePageAnswers (state, empty.address());
}

/** The two in turns, so that a machine whose load changes over the run weighs on both alike:
    the page's time over the empty page's, as the ratio of the means and the median of the
    pairs' ratios. */
void BM_PageAnswerOverEmptyPage (benchmark::State& state)
{
    auto& rig = WebRig::get();
    if (rig.tickingEditor() == nullptr)
    {
        state.SkipWithError ("no web view (run under xvfb-run)");
        return;
    }

    rig.editor.reset();
    const EmptyPage empty;
    double pageTotal = 0.0, emptyTotal = 0.0;
    std::vector<double> ratios;

    for (auto _ : state)
    {
        const auto pageMs = pageAnsweredAfterMs (rig, {});
        const auto emptyMs = pageAnsweredAfterMs (rig, empty.address());
        if (pageMs < 0.0 || emptyMs <= 0.0)
        {
            state.SkipWithError ("a page did not answer");
            return;
        }

        state.SetIterationTime (pageMs / 1000.0);
        pageTotal += pageMs;
        emptyTotal += emptyMs;
        ratios.push_back (pageMs / emptyMs);
    }

    std::sort (ratios.begin(), ratios.end());
    state.counters["page ms"] = pageTotal / (double) state.iterations();
    state.counters["empty page ms"] = emptyTotal / (double) state.iterations();
    state.counters["ratio of means"] = pageTotal / emptyTotal;
    state.counters["median ratio"] = ratios[ratios.size() / 2];
}

/** Rolls between the two effects (560x280 and 900x600 editors) with the editor's ticks running,
    and watches the window and the effect's editor from the roll until nothing has moved for a
    second: how often the window changed size (and how often before the new editor was known)
    and the effect's editor was placed in a slot per roll. The time reported runs from the new
    editor's creation to the last change. */
void BM_RollWindowUpdate (benchmark::State& state)
{
    auto& rig = WebRig::get();
    if (rig.tickingEditor() == nullptr)
    {
        state.SkipWithError ("no web view (run under xvfb-run)");
        return;
    }

    rig.editor.reset();
    auto editor = openWebEditor (*rig.processor);
    auto& p = *rig.processor;
    const ScopedEnv spin ("ZORBEL_MIN_SPIN_MS", "300"); // the page sees the roll for a few ticks, as it does in use
    const auto placed = [&] { return Access::hostedEditor (*editor) != nullptr && ! Access::slotBounds (*editor).isEmpty(); };
    pumpUntil (placed, 30000);
    pumpFor (1500);

    double sizes = 0, sizesWhileRolling = 0, placements = 0, total = 0;
    int rolls = 0;

    for (auto _ : state)
    {
        const auto next = rolls++ % 2 == 0 ? rig.big : rig.usual;
        const auto serial = p.getDisplayState().serial;
        auto size = editor->getBounds().getBottomRight() - editor->getPosition();
        auto place = editor->getHostedEditorBounds();
        double attachedMs = 0, lastChangeMs = 0;
        bool attached = false;

        ZorbelProcessorTestAccess::setPrefetchedPick (p, next);
        p.requestRandomize();

        const auto stillSince = [&] (double ms) { return juce::Time::getMillisecondCounterHiRes() - ms; };
        pumpUntil ([&]
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (! attached && Access::hostedEditor (*editor) != nullptr && p.getDisplayState().serial != serial)
            {
                attached = true;
                attachedMs = lastChangeMs = now;
            }

            const auto newSize = editor->getBounds().getBottomRight() - editor->getPosition();
            if (newSize != size)
            {
                size = newSize;
                sizes += 1;
                sizesWhileRolling += attached ? 0 : 1;
                lastChangeMs = now;
            }

            if (attached && placed() && editor->getHostedEditorBounds() != place)
            {
                place = editor->getHostedEditorBounds();
                placements += 1;
                lastChangeMs = now;
            }

            return attached && placed() && stillSince (lastChangeMs) > 1000.0;
        }, 30000);

        state.SetIterationTime ((lastChangeMs - attachedMs) / 1000.0);
        total += lastChangeMs - attachedMs;
    }

    state.counters["window sizes per roll"] = sizes / (double) state.iterations();
    state.counters["of them while rolling"] = sizesWhileRolling / (double) state.iterations();
    state.counters["placements per roll"] = placements / (double) state.iterations();
    state.counters["settled after ms"] = total / (double) state.iterations();
    editor.reset();
}
} // namespace

BENCHMARK (BM_TickScriptBuiltAndSent)->Iterations (2000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_TickAnswerHandled)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PageAnswersAfterOpening)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EmptyPageAnswersAfterOpening)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PageAnswerOverEmptyPage)->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RollWindowUpdate)->Iterations (6)->UseManualTime()->Unit (benchmark::kMillisecond);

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
