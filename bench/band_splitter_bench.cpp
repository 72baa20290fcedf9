// The band splitter's cost per sample and channel in each slope, next to the bare framework
// crossover it wraps for the 24 dB slope (two Linkwitz-Riley filters, no allpass).
#include <benchmark/benchmark.h>

#include "core/BandSplitter.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int channels = 2, blockSize = 512;

juce::AudioBuffer<float> noiseBlock()
{
    juce::Random random (1);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

void reportPerSampleAndChannel (benchmark::State& state)
{
    state.counters["per sample and channel"] = benchmark::Counter ((double) state.iterations() * blockSize * channels,
                                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void bandSplitterSplit (benchmark::State& state)
{
    BandSplitter splitter;
    splitter.mode = (int) state.range (0);
    splitter.lowHz = 200.0f;
    splitter.highHz = 2000.0f;
    splitter.prepare (sampleRate, channels);

    const auto input = noiseBlock();
    juce::AudioBuffer<float> low (channels, blockSize), mid (channels, blockSize), high (channels, blockSize);

    for (auto _ : state)
    {
        splitter.split (input, low, mid, high, blockSize);
        benchmark::DoNotOptimize (low.getReadPointer (0));
        benchmark::DoNotOptimize (mid.getReadPointer (0));
        benchmark::DoNotOptimize (high.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    reportPerSampleAndChannel (state);
}

void bareLinkwitzRileyPair (benchmark::State& state)
{
    juce::dsp::LinkwitzRileyFilter<float> lowSplit, highSplit;
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, (juce::uint32) channels };
    lowSplit.prepare (spec);
    highSplit.prepare (spec);
    lowSplit.setCutoffFrequency (200.0f);
    highSplit.setCutoffFrequency (2000.0f);

    const auto input = noiseBlock();
    juce::AudioBuffer<float> low (channels, blockSize), mid (channels, blockSize), high (channels, blockSize);

    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
        {
            const auto* in = input.getReadPointer (c);
            auto* lo = low.getWritePointer (c);
            auto* mi = mid.getWritePointer (c);
            auto* hi = high.getWritePointer (c);

            for (int i = 0; i < blockSize; ++i)
            {
                float upper = 0.0f;
                lowSplit.processSample (c, in[i], lo[i], upper);
                highSplit.processSample (c, upper, mi[i], hi[i]);
            }
        }

        lowSplit.snapToZero();
        highSplit.snapToZero();
        benchmark::DoNotOptimize (low.getReadPointer (0));
        benchmark::DoNotOptimize (mid.getReadPointer (0));
        benchmark::DoNotOptimize (high.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    reportPerSampleAndChannel (state);
}
} // namespace

BENCHMARK (bandSplitterSplit)->ArgName ("mode")->Arg (0)->Arg (1)->Arg (2);
BENCHMARK (bareLinkwitzRileyPair);
