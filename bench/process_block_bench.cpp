// Zorbel's own cost per block: a cheap fixture effect hosted by Zorbel against the same effect
// called directly, 64-sample stereo blocks at 48 kHz, all bands through the effect and with a
// three-band split at 24 dB per octave; and the split around an effect with 256 samples of
// latency, where the bands that bypass it are held back by as much.
#include <benchmark/benchmark.h>

#include "support/FixtureBundles.h"
#include "support/ProcessorHarness.h"

using namespace zorbel::test;

namespace
{
struct Rig
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::PluginDescription gain, late;

    Rig()
    {
        setenv ("ZORBEL_LOG", "0", 1);
        setenv ("ZORBEL_MIN_SPIN_MS", "0", 1);
        setenv ("ZORBEL_PREFETCH", "0", 1);
        const auto folder = juce::File::createTempFile ("zorbel-bench");
        folder.createDirectory();
        gain = describeBundle (makeFixtureBundle (folder, "GainTwo", configs::gainTwo)).front();
        late = describeBundle (makeFixtureBundle (folder, "Latency256", configs::latency256)).front();
    }

    static Rig& get()
    {
        // Never destroyed: at exit JUCE's own statics go first, and shutting it down after them
        // crashes.
        static auto* rig = new Rig();
        return *rig;
    }
};

void runBlocks (benchmark::State& state, juce::AudioProcessor& processor)
{
    auto buffer = noise (2, 64, 0.3f);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed (state.iterations());
}

void effectDirectly (benchmark::State& state)
{
    auto instance = instantiate (Rig::get().gain, 48000.0, 64);
    instance->prepareToPlay (48000.0, 64);
    runBlocks (state, *instance);
}

void throughZorbel (benchmark::State& state)
{
    auto processor = makeProcessor();
    prepare (*processor, 48000.0, 64);
    rollTo (*processor, Rig::get().gain);

    if (state.range (0) != 0)
        processor->setBands (200.0f, 2000.0f, 2, 24);

    runBlocks (state, *processor);
}

void throughZorbelLate (benchmark::State& state)
{
    auto processor = makeProcessor();
    prepare (*processor, 48000.0, 64);
    rollTo (*processor, Rig::get().late);
    processor->setBands (200.0f, 2000.0f, 2, 24);
    runBlocks (state, *processor);
}
} // namespace

BENCHMARK (effectDirectly);
BENCHMARK (throughZorbel)->Arg (0)->ArgName ("split");
BENCHMARK (throughZorbel)->Arg (1)->ArgName ("split");
BENCHMARK (throughZorbelLate);
