// The native window's presentation state machine, driven by display states and an injected
// clock: modes, the frozen canvas and zoom, the roll button, the reveal's timing, the confetti
// and what each step repaints. No effect is hosted here (editor_window_test.cpp hosts one).
#include <gtest/gtest.h>

#include "processor/HostedControls.h"
#include "support/EditorHarness.h"
#include "support/TestEffect.h"

#include <optional>

using namespace zorbel::test;
using Access = ZorbelEditorTestAccess;
using Phase = ZorbelProcessor::Phase;
using Mode = PresentationMode;

namespace
{
const char* name (Mode m)
{
    static const char* const names[] = { "idle", "loading", "revealing", "shown", "error" };
    return names[(int) m];
}

class EditorState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A roll under way when the window opens: ensureInitialPlugin leaves it alone, and no
        // roll of the window's own starts behind the test's back.
        show (Phase::Rolling, 0, false);
        editor = std::make_unique<ZorbelEditor> (*processor, [this] { return now; });
        Access::stopTimer (*editor);
        editor->setVisible (true);
        recorder = new RepaintRecorder();
        editor->setCachedComponentImage (recorder);
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    /** The processor's display changes and its change message arrives. */
    void show (Phase phase, juce::int64 serial = 0, bool deliver = true, const juce::String& title = "title",
               const juce::String& detail = "detail")
    {
        ZorbelProcessor::DisplayState s;
        s.phase = phase;
        s.title = title;
        s.detail = detail;
        s.serial = serial;
        ZorbelProcessorTestAccess::setDisplay (*processor, s);

        if (deliver)
            Access::change (*editor);
    }

    juce::RectangleList<int> tickAt (double ms)
    {
        now = ms;
        return Access::tick (*editor, ms);
    }

    Access::State state() const   { return Access::state (*editor); }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ZorbelProcessor> processor = makeProcessor();
    double now = 1000.0;
    std::unique_ptr<ZorbelEditor> editor;
    RepaintRecorder* recorder = nullptr; // owned by the editor
};
} // namespace

TEST_F (EditorState, OpensIntoARollUnderWayWithTheCanvasFrozen)
{
    const auto s = state();
    EXPECT_EQ (s.mode, Mode::loading);
    EXPECT_TRUE (s.canvasFrozen);
    EXPECT_EQ (s.frozenCanvasSize, juce::Point<float> (960.0f, 786.0f));
    EXPECT_FLOAT_EQ (s.frozenZoom, 1.0f);
    EXPECT_FALSE (s.rollEnabled);
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 786);
}

TEST_F (EditorState, AFrozenCanvasKeepsItsZoomWhenTheWindowIsFittedAgain)
{
    // Fitted to any display the empty canvas would get zoom 1; frozen at 0.5 it keeps 0.5, and
    // the window its size.
    Access::setZoom (*editor, 0.5f);
    ASSERT_EQ (editor->getWidth(), 480);
    Access::updateWindowForContent (*editor);
    EXPECT_FLOAT_EQ (state().zoom, 0.5f);
    EXPECT_EQ (editor->getWidth(), 480);
    EXPECT_EQ (editor->getHeight(), 393);

    // Released by an error, the canvas is fitted again.
    show (Phase::Error);
    EXPECT_FALSE (state().canvasFrozen);
    EXPECT_FLOAT_EQ (state().zoom, 1.0f);
    EXPECT_EQ (editor->getWidth(), 960);
}

TEST_F (EditorState, AnEditorOfNoSizeGets760By480AndOneNotMadeTheGenericEditor)
{
    // Effects of the test's own: an editor that opens at 0 by 0 (or 0 by 300), and one offered
    // and then not made. Each is revealed on a fresh roll.
    struct Case
    {
        const char* what;
        juce::Point<int> editorSize;
        bool generic;
        juce::Point<int> shown;
    };
    const Case cases[] = {
        { "no size", { 0, 0 }, false, { 760, 480 } },
        { "no width", { 0, 300 }, false, { 760, 480 } },
        { "offered, not made", { -1, -1 }, true, {} },
    };

    juce::int64 serial = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto spec = testEffect ({ testParameter ("Drive", "drive") });
        spec.offersEditor = true;
        spec.editorSize = c.editorSize;

        show (Phase::Rolling);
        ZorbelProcessorTestAccess::setHostedPlugin (*processor, std::make_unique<TestEffect> (spec));
        show (Phase::Ready, ++serial);
        tickAt (now + 700.0);
        ASSERT_EQ (state().mode, Mode::shown);

        auto* hosted = Access::hostedEditor (*editor);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (dynamic_cast<zorbel::HostedControls*> (hosted) != nullptr, c.generic);
        const auto size = c.generic ? juce::Point<int> (hosted->getWidth(), hosted->getHeight()) : c.shown;
        EXPECT_GE (size.x, 1);
        EXPECT_GE (size.y, 1);
        EXPECT_EQ (juce::Point<int> (hosted->getWidth(), hosted->getHeight()), size);
        EXPECT_EQ (state().hostedSize, size);
    }
}

TEST (EditorStateTimer, RunsFromConstructionUntilDestruction)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto processor = makeProcessor();
    ZorbelProcessor::DisplayState s;
    s.phase = Phase::Loading;
    ZorbelProcessorTestAccess::setDisplay (*processor, s);

    auto editor = std::make_unique<ZorbelEditor> (*processor);
    EXPECT_TRUE (Access::timerRunning (*editor));
    const auto spin = Access::spinAngle (*editor);
    ASSERT_TRUE (pumpUntil ([&] { return ! juce::exactlyEqual (Access::spinAngle (*editor), spin); }, 2000)) << "the cube never turned";

    // The timer is stopped before anything of the window goes: an effect's editor, taken out of
    // the window while it is destroyed, finds it stopped.
    struct Watcher : juce::AudioProcessorEditor
    {
        Watcher (juce::AudioProcessor& p, ZorbelEditor& w, std::optional<bool>& out) : AudioProcessorEditor (p), window (w), running (out)
        {
            setSize (200, 100);
        }

        void parentHierarchyChanged() override
        {
            if (getParentComponent() == nullptr && ! running.has_value())
                running = Access::timerRunning (window);
        }

        ZorbelEditor& window;
        std::optional<bool>& running;
    };

    TestEffect effect (testEffect ({}));
    std::optional<bool> runningWhileDestroyed;
    Access::attachEditor (*editor, std::make_unique<Watcher> (effect, *editor, runningWhileDestroyed));
    editor.reset();
    ASSERT_TRUE (runningWhileDestroyed.has_value());
    EXPECT_FALSE (*runningWhileDestroyed);

    // The effect's editor itself goes once the calls its window had queued have run.
    pumpFor (200);
}

//==============================================================================
// Sequences of display changes and ticks, each step with what must hold after it.
namespace
{
enum class Repaint
{
    none,   // nothing at all is repainted
    whole,  // the whole editor
    any     // not checked
};

struct Step
{
    const char* what;
    std::function<void (EditorState&)> act;
    Mode mode;
    bool frozen;
    bool rollEnabled;
    bool confetti;
    Repaint repaint;
};
} // namespace

class EditorStateSequences : public EditorState
{
protected:
    void run (const std::vector<Step>& steps)
    {
        for (const auto& step : steps)
        {
            recorder->clear();
            step.act (*this);
            const auto s = state();
            SCOPED_TRACE (step.what);
            EXPECT_STREQ (name (s.mode), name (step.mode));
            EXPECT_EQ (s.canvasFrozen, step.frozen);
            EXPECT_EQ (s.rollEnabled, step.rollEnabled);
            EXPECT_EQ (s.confetti > 0, step.confetti);
            if (step.repaint == Repaint::whole)
            {
                EXPECT_TRUE (recorder->whole);
            }
            if (step.repaint == Repaint::none)
            {
                EXPECT_FALSE (recorder->any());
            }
        }
    }

    std::function<void (EditorState&)> display (Phase phase, juce::int64 serial = 0, const juce::String& title = "title",
                                                 const juce::String& detail = "detail")
    {
        return [=] (EditorState& t) { static_cast<EditorStateSequences&> (t).show (phase, serial, true, title, detail); };
    }

    std::function<void (EditorState&)> tick (double ms)
    {
        return [=] (EditorState& t) { static_cast<EditorStateSequences&> (t).tickAt (ms); };
    }
};

TEST_F (EditorStateSequences, AFullRollRevealsThenShowsOnTheFirstTickAt620Ms)
{
    now = 5000.0;
    run ({
        { "ready with a new serial", display (Phase::Ready, 1), Mode::revealing, true, false, true, Repaint::whole },
        { "tick at 619.9 ms", tick (5619.9), Mode::revealing, true, false, true, Repaint::any },
        { "tick at 620 ms", tick (5620.0), Mode::shown, false, true, true, Repaint::whole },
        { "tick at 2200 ms", tick (7200.0), Mode::shown, false, true, true, Repaint::any },
        { "tick past 2200 ms", tick (7200.5), Mode::shown, false, true, false, Repaint::any },
        { "the same serial again", display (Phase::Ready, 1), Mode::shown, false, true, false, Repaint::none },
        { "rolling again", display (Phase::Rolling), Mode::loading, true, false, false, Repaint::whole },
        { "loading during the roll", display (Phase::Loading), Mode::loading, true, false, false, Repaint::none },
        { "the next effect", display (Phase::Ready, 2), Mode::revealing, true, false, true, Repaint::whole },
    });
}

TEST_F (EditorStateSequences, AnErrorShowsItsTextReleasesTheCanvasAndRollsAgain)
{
    run ({
        { "error with a title", display (Phase::Error, 0, "Could not load Gain Two", "no reason"), Mode::error, false, true, false, Repaint::whole },
    });
    EXPECT_EQ (state().errorText, "Could not load Gain Two");
    EXPECT_EQ (editor->getWidth(), 960);
    EXPECT_EQ (editor->getHeight(), 786);

    run ({
        { "error without a title", display (Phase::Error, 0, {}, "The roll came up empty"), Mode::error, false, true, false, Repaint::any },
    });
    EXPECT_EQ (state().errorText, "The roll came up empty");

    run ({
        { "rolling", display (Phase::Rolling), Mode::loading, true, false, false, Repaint::whole },
    });
    EXPECT_TRUE (state().errorText.isEmpty());
}

// A reveal that does not end by its own timer must leave the roll button working.
TEST_F (EditorStateSequences, ARevealCutShortLeavesTheRollButtonEnabled)
{
    run ({
        { "ready", display (Phase::Ready, 1), Mode::revealing, true, false, true, Repaint::whole },
        { "a newer effect during the reveal", display (Phase::Ready, 2), Mode::shown, true, true, true, Repaint::whole },
    });

    run ({
        { "rolling", display (Phase::Rolling), Mode::loading, true, false, false, Repaint::whole },
        { "ready", display (Phase::Ready, 3), Mode::revealing, true, false, true, Repaint::whole },
        { "idle during the reveal", display (Phase::Idle), Mode::idle, true, true, true, Repaint::whole },
    });
}

TEST_F (EditorStateSequences, TheSameSerialTwiceDuringARevealChangesNothing)
{
    now = 100.0;
    run ({
        { "ready", display (Phase::Ready, 7), Mode::revealing, true, false, true, Repaint::whole },
    });
    const auto pieces = Access::confetti (*editor);

    run ({
        { "ready again", display (Phase::Ready, 7), Mode::revealing, true, false, true, Repaint::none },
    });
    const auto after = Access::confetti (*editor);
    ASSERT_EQ (after.size(), pieces.size());
    EXPECT_EQ (after.front().angle, pieces.front().angle) << "a second burst was spawned";
    EXPECT_EQ (state().revealSerial, 7u);
}

//==============================================================================
TEST_F (EditorState, EachTickRepaintsTheHeroAndWhatElseMoves)
{
    // Where nothing but the cube and the captions move, the hero region only; while loading the
    // breathing glow of the big cube reaches past it and is repainted whole. Loading, frozen at
    // 960 by 786: cube scale 2.45625, hero top 163.97, caption top 581.53, glow centre
    // (480, 453.81) with radii 356.16 by 245.63.
    struct Case
    {
        const char* what;
        std::function<void()> prepare;
        std::vector<juce::Rectangle<int>> areas;
    };

    const Case cases[] = {
        { "loading", [] {}, { { 163, 0, 634, 644 }, { 121, 206, 718, 496 } } },
        { "idle without confetti", [this] { show (Phase::Idle); tickAt (now + 3000.0); }, { { 278, 0, 404, 278 } } },
    };

    for (const auto& c : cases)
    {
        c.prepare();
        recorder->clear();
        const auto region = tickAt (now + 16.0);
        juce::RectangleList<int> expected, recorded;
        for (const auto& area : c.areas)
            expected.add (area);
        for (const auto& area : recorder->areas)
            recorded.add (area);

        // Rectangle lists of the same pixels, in whatever pieces.
        const auto same = [] (const juce::RectangleList<int>& a, const juce::RectangleList<int>& b)
        {
            auto onlyA = a, onlyB = b;
            onlyA.subtract (b);
            onlyB.subtract (a);
            return onlyA.isEmpty() && onlyB.isEmpty();
        };
        EXPECT_TRUE (same (region, expected)) << c.what << ": " << region.getBounds().toString();
        EXPECT_FALSE (recorder->whole) << c.what;
        EXPECT_TRUE (same (recorded, expected)) << c.what;
    }

    // Revealing: the hero with the confetti's wider reach, and the faceplate while it pops.
    show (Phase::Rolling);
    show (Phase::Ready, 1);
    recorder->clear();
    const auto region = tickAt (now + 16.0);
    EXPECT_TRUE (region.containsRectangle ({ 178, 0, 604, 278 }));
    const auto plate = juce::Rectangle<float> (148.0f, 332.0f, 664.0f, 96.0f);
    for (const auto pop : { 0.6f, 1.0f, 1.04f })
        EXPECT_TRUE (region.containsRectangle (plate.expanded (38.0f).transformedBy (juce::AffineTransform::scale (pop, pop, 480.0f, 380.0f))
                                                   .getSmallestIntegerContainer())) << pop;

    juce::RectangleList<int> recorded;
    for (const auto& area : recorder->areas)
        recorded.add (area);
    EXPECT_FALSE (recorder->whole);
    for (const auto& area : region)
        EXPECT_TRUE (recorded.containsRectangle (area)) << area.toString();
    for (const auto& area : recorded)
        EXPECT_TRUE (region.containsRectangle (area)) << area.toString();
}

TEST_F (EditorState, ALateTickAdvancesThePhasesBy50MsOnly)
{
    tickAt (now);
    const auto bob = Access::bobPhase (*editor), shake = Access::shakePhase (*editor), glow = Access::glowPhase (*editor);

    tickAt (now + 200.0);
    EXPECT_NEAR (Access::bobPhase (*editor) - bob, 0.05f / 3.6f, 1e-6f);
    EXPECT_NEAR (Access::shakePhase (*editor) - shake, 0.1f, 1e-6f);
    EXPECT_NEAR (Access::glowPhase (*editor) - glow, 0.05f * juce::MathConstants<float>::twoPi / 3.4f, 1e-6f);

    // A clock that runs backwards advances nothing.
    const auto bobBefore = Access::bobPhase (*editor);
    tickAt (now - 500.0);
    EXPECT_FLOAT_EQ (Access::bobPhase (*editor), bobBefore);
}

TEST_F (EditorState, TheSpinClosesATwentiethOfTheGapPerTickAt60Hz)
{
    // From rest, while loading: a twentieth of the way to one turn in 1.4 s.
    ASSERT_FLOAT_EQ (Access::spinSpeed (*editor), 0.0f);
    const auto spin = Access::spinAngle (*editor);
    tickAt (now + 1000.0 / 60.0);
    const auto loadingSpeed = juce::MathConstants<float>::twoPi / 1.4f;
    EXPECT_NEAR (Access::spinSpeed (*editor), loadingSpeed / 20.0f, 1e-5f);
    EXPECT_NEAR (Access::spinAngle (*editor) - spin, loadingSpeed / 20.0f / 60.0f, 1e-6f);

    // Long after, it turns at the loading speed; shown, it slows toward one turn in 10 s.
    for (int i = 0; i < 600; ++i)
        tickAt (now + 1000.0 / 60.0);
    EXPECT_NEAR (Access::spinSpeed (*editor), loadingSpeed, 1e-3f);
    EXPECT_GT (Access::spinAngle (*editor), -juce::MathConstants<float>::twoPi);
    EXPECT_LT (Access::spinAngle (*editor), juce::MathConstants<float>::twoPi);

    show (Phase::Error);
    for (int i = 0; i < 600; ++i)
        tickAt (now + 1000.0 / 60.0);
    EXPECT_NEAR (Access::spinSpeed (*editor), juce::MathConstants<float>::twoPi / 10.0f, 1e-3f);
}

TEST_F (EditorState, ConfettiBurstsHave54PiecesInTheirColourOrder)
{
    show (Phase::Ready, 1);
    const auto pieces = Access::confetti (*editor);
    ASSERT_EQ (pieces.size(), 54u);

    const juce::uint32 colours[] = { 0xffec5a3c, 0xfff5b841, 0xff159b87, 0xff3e9bd6, 0xfffcd658, 0xff7a5cc0, 0xfff25c8a, 0xfffbf3e4 };
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto& p = pieces[i];
        EXPECT_EQ (p.colour.getARGB(), colours[i % 8]) << i;
        EXPECT_TRUE (p.angle >= 0.0f && p.angle < juce::MathConstants<float>::twoPi) << i;
        EXPECT_TRUE (p.distance >= 60.0f && p.distance < 270.0f) << i;
        EXPECT_TRUE (p.size >= 6.0f && p.size < 16.0f) << i;
        EXPECT_TRUE (std::abs (p.spin) <= juce::MathConstants<float>::twoPi + 1e-5f) << i;
        EXPECT_TRUE (p.life >= 1.0f && p.life < 1.7f) << i;
        EXPECT_TRUE (p.delay >= 0.0f && p.delay < 0.06f) << i;
    }

    // Two bursts differ.
    Access::spawnConfetti (*editor);
    EXPECT_NE (Access::confetti (*editor).front().angle, pieces.front().angle);
}
