// The band path's cost per block: the splitter in each slope, and the 24 dB three-band split with
// the bands summed back into what goes through the effect and what stays dry, as the audio path
// does it; next to the bare framework crossover it stands for (two Linkwitz-Riley filters per
// channel, one sample at a time, no allpass and no sums). Stereo, 64 and 512 samples per block.
#include <benchmark/benchmark.h>

#include "dsp/BandSplitter.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int channels = 2;

// Seeds Random with 1 each call, so every benchmark and block size gets the same uniform noise in
// [-1, 1) on both channels.
juce::AudioBuffer<float> noiseBlock (int blockSize)
{
    juce::Random random (1);
    juce::AudioBuffer<float> buffer (channels, blockSize);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

// A rate counter that is inverted turns into seconds per unit. For example, 1,000 iterations of
// 512-sample stereo blocks count 1,024,000 units, so the figure is the total time divided by
// 1,024,000.
void report (benchmark::State& state, int blockSize)
{
    state.counters["per sample and channel"] = benchmark::Counter ((double) state.iterations() * blockSize * channels,
                                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Holds the input and five output buffers for the routines below.
struct Bands
{
    explicit Bands (int blockSize) : input (noiseBlock (blockSize)) {}

    juce::AudioBuffer<float> input;
    // These initialisers read input's length, so input must stay declared above them. Otherwise
    // they would size themselves from a buffer that is not yet built.
    juce::AudioBuffer<float> low { channels, input.getNumSamples() }, mid { channels, input.getNumSamples() },
                             high { channels, input.getNumSamples() }, wet { channels, input.getNumSamples() },
                             dry { channels, input.getNumSamples() };

    // Marks channel 0 of each output as used and clobbers memory, so the compiler cannot drop the
    // split's writes as dead stores.
    void keep() const
    {
        for (auto* b : { &low, &mid, &high, &wet, &dry })
            benchmark::DoNotOptimize (b->getReadPointer (0));
        benchmark::ClobberMemory();
    }
};

// Sets the mode and the 200 Hz and 2000 Hz edges before prepare, then returns the prepared
// splitter by value.
BandSplitter makeSplitter (int mode)
{
    BandSplitter splitter;
    splitter.mode = mode;
    splitter.lowHz = 200.0f;
    splitter.highHz = 2000.0f;
    splitter.prepare (sampleRate, channels);
    return splitter;
}

void bandSplitterSplit (benchmark::State& state)
{
    // The ArgsProduct registration below puts the mode in range 0 and the block size in range 1.
    const auto blockSize = (int) state.range (1);
    auto splitter = makeSplitter ((int) state.range (0));
    Bands bands (blockSize);

    for (auto _ : state)
    {
        splitter.split (bands.input, bands.low, bands.mid, bands.high, blockSize);
        bands.keep();
    }

    report (state, blockSize);
}

void threeBandSplitAndRecombination (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    // Mode 2 is the slope the audio path's comparison above calls the 24 dB three-band split.
    auto splitter = makeSplitter (2);
    Bands bands (blockSize);

    for (auto _ : state)
    {
        splitter.split (bands.input, bands.low, bands.mid, bands.high, blockSize);
        zorbel::bands::route (bands.low, bands.mid, bands.high, 2, bands.wet, bands.dry, channels, blockSize);
        bands.keep();
    }

    report (state, blockSize);
}

void bareLinkwitzRileyPair (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    juce::dsp::LinkwitzRileyFilter<float> lowSplit, highSplit;
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) blockSize, (juce::uint32) channels };
    lowSplit.prepare (spec);
    highSplit.prepare (spec);
    lowSplit.setCutoffFrequency (200.0f);
    highSplit.setCutoffFrequency (2000.0f);
    Bands bands (blockSize);

    for (auto _ : state)
    {
        for (int c = 0; c < channels; ++c)
        {
            const auto* in = bands.input.getReadPointer (c);
            auto* lo = bands.low.getWritePointer (c);
            auto* mi = bands.mid.getWritePointer (c);
            auto* hi = bands.high.getWritePointer (c);

            for (int i = 0; i < blockSize; ++i)
            {
                // Carries the 200 Hz filter's high output into the 2000 Hz filter, so mid and high
                // are both cut from the signal above 200 Hz.
                float upper = 0.0f;
                lowSplit.processSample (c, in[i], lo[i], upper);
                highSplit.processSample (c, upper, mi[i], hi[i]);
            }
        }

        // Flushes denormal state once per block, as a block-based caller would.
        lowSplit.snapToZero();
        highSplit.snapToZero();
        bands.keep();
    }

    report (state, blockSize);
}
} // namespace

// The product gives six runs: modes 0, 1 and 2, each at 64 and 512 samples.
BENCHMARK (bandSplitterSplit)->ArgNames ({ "mode", "block" })->ArgsProduct ({ { 0, 1, 2 }, { 64, 512 } });
BENCHMARK (threeBandSplitAndRecombination)->ArgName ("block")->Arg (64)->Arg (512);
BENCHMARK (bareLinkwitzRileyPair)->ArgName ("block")->Arg (64)->Arg (512);
