// The native window's painting: one animation tick's repaint of the hero region (cube, captions,
// confetti) at zoom 1 and on a display scaled by 2, the whole window, and a rebuild of the rack
// cache for a 1920 by 1080 window. Run under a display (xvfb-run): the window reads its display.
#include <benchmark/benchmark.h>

#include "support/EditorHarness.h"

using Access = ZorbelEditorTestAccess;
using Phase = ZorbelProcessor::Phase;

namespace
{
/** A window in a given presentation, with a clock the benchmark advances one 60 Hz frame at a time. */
struct Scene
{
    explicit Scene (Phase phase)
    {
        ZorbelProcessor::DisplayState s;
        s.phase = Phase::Rolling;
        s.pluginName = "Gain Two";
        s.manufacturer = "Maker A";
        s.presetName = "Warm Start";
        s.detail = "Dynamics";
        ZorbelProcessorTestAccess::setDisplay (*processor, s);
        editor = std::make_unique<ZorbelEditor> (*processor, [this] { return now; });
        Access::stopTimer (*editor);

        if (phase != Phase::Rolling)
        {
            s.phase = phase;
            s.serial = 1;
            ZorbelProcessorTestAccess::setDisplay (*processor, s);
            Access::change (*editor);
        }
    }

    juce::RectangleList<int> tick()
    {
        now += 1000.0 / 60.0;
        return Access::tick (*editor, now);
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ZorbelProcessor> processor = zorbel::test::makeProcessor();
    double now = 1000.0;
    std::unique_ptr<ZorbelEditor> editor;
};

/** What a repaint of a region costs: the editor painted into an image at the display's scale,
    clipped to that region, as the window's peer does (the region in the image's pixels first,
    then the scale). */
void paintArea (ZorbelEditor& editor, juce::Image& target, const juce::RectangleList<int>& region, float scale)
{
    juce::RectangleList<int> pixels;
    for (const auto& area : region)
        pixels.add ((area.toFloat() * scale).getSmallestIntegerContainer());

    juce::Graphics g (target);
    g.reduceClipRegion (pixels);
    g.addTransform (juce::AffineTransform::scale (scale));
    editor.paint (g);
}

void heroTick (benchmark::State& state, Phase phase, float scale)
{
    Scene scene (phase);
    juce::Image target (juce::Image::ARGB, juce::roundToInt ((float) scene.editor->getWidth() * scale),
                        juce::roundToInt ((float) scene.editor->getHeight() * scale), true);

    // The layers a presentation paints once are painted before the frames are timed.
    paintArea (*scene.editor, target, scene.editor->getLocalBounds(), scale);

    for (auto _ : state)
    {
        // A reveal stays under way for the whole run: its confetti are the costliest frames.
        if (phase == Phase::Ready)
        {
            Access::setRevealStart (*scene.editor, scene.now - 400.0);
            if (Access::confetti (*scene.editor).empty())
                Access::spawnConfetti (*scene.editor);
        }
        paintArea (*scene.editor, target, scene.tick(), scale);
    }
}

/** The first frame of a roll: the loading presentation's layers are painted for its larger cube. */
void firstLoadingFrame (benchmark::State& state, float scale)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        Scene scene (Phase::Idle);
        juce::Image target (juce::Image::ARGB, juce::roundToInt ((float) scene.editor->getWidth() * scale),
                            juce::roundToInt ((float) scene.editor->getHeight() * scale), true);
        paintArea (*scene.editor, target, scene.editor->getLocalBounds(), scale);
        ZorbelProcessor::DisplayState s;
        s.phase = Phase::Rolling;
        ZorbelProcessorTestAccess::setDisplay (*scene.processor, s);
        Access::change (*scene.editor);
        state.ResumeTiming();

        paintArea (*scene.editor, target, scene.editor->getLocalBounds(), scale);
    }
}

void BM_FirstLoadingFrame (benchmark::State& s)         { firstLoadingFrame (s, 1.0f); }
void BM_FirstLoadingFrameScale2 (benchmark::State& s)   { firstLoadingFrame (s, 2.0f); }

void BM_HeroTickLoading (benchmark::State& s)           { heroTick (s, Phase::Rolling, 1.0f); }
void BM_HeroTickLoadingScale2 (benchmark::State& s)     { heroTick (s, Phase::Rolling, 2.0f); }
void BM_HeroTickRevealing (benchmark::State& s)         { heroTick (s, Phase::Ready, 1.0f); }
void BM_HeroTickRevealingScale2 (benchmark::State& s)   { heroTick (s, Phase::Ready, 2.0f); }
void BM_HeroTickIdle (benchmark::State& s)              { heroTick (s, Phase::Idle, 1.0f); }
void BM_HeroTickIdleScale2 (benchmark::State& s)        { heroTick (s, Phase::Idle, 2.0f); }

/** A whole repaint as the window makes it when a reveal ends: the faceplate at rest. */
void BM_WholeWindowShown (benchmark::State& state)
{
    Scene scene (Phase::Ready);
    scene.now += 700.0;
    scene.tick();
    juce::Image target (juce::Image::ARGB, scene.editor->getWidth(), scene.editor->getHeight(), true);
    paintArea (*scene.editor, target, scene.editor->getLocalBounds(), 1.0f);

    for (auto _ : state)
    {
        scene.tick();
        paintArea (*scene.editor, target, scene.editor->getLocalBounds(), 1.0f);
    }
}

/** The same in the middle of the faceplate's pop, where it is scaled (a whole repaint then
    happens only when something else asks for one). */
void BM_WholeWindowRevealing (benchmark::State& state)
{
    Scene scene (Phase::Ready);
    juce::Image target (juce::Image::ARGB, scene.editor->getWidth(), scene.editor->getHeight(), true);
    paintArea (*scene.editor, target, scene.editor->getLocalBounds(), 1.0f);

    for (auto _ : state)
    {
        Access::setRevealStart (*scene.editor, scene.now - 300.0);
        scene.tick();
        paintArea (*scene.editor, target, scene.editor->getLocalBounds(), 1.0f);
    }
}

void BM_RackCacheRebuild1920x1080 (benchmark::State& state)
{
    Scene scene (Phase::Idle);
    Access::freezeCanvas (*scene.editor, { 1920.0f, 1080.0f });

    for (auto _ : state)
    {
        Access::dropRackCache (*scene.editor);
        Access::rebuildRackImage (*scene.editor);
        benchmark::DoNotOptimize (Access::rackCache (*scene.editor).getWidth());
    }

    state.counters["cache_width"] = Access::rackCache (*scene.editor).getWidth();
    state.counters["cache_height"] = Access::rackCache (*scene.editor).getHeight();
}
} // namespace

BENCHMARK (BM_FirstLoadingFrame)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FirstLoadingFrameScale2)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HeroTickLoading)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HeroTickLoadingScale2)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HeroTickRevealing)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HeroTickRevealingScale2)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HeroTickIdle)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_HeroTickIdleScale2)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WholeWindowShown)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WholeWindowRevealing)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RackCacheRebuild1920x1080)->Unit (benchmark::kMillisecond);
