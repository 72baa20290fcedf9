// The three-band crossover: what its bands add up to, where they sit, its clamps and how it
// treats odd buffers. Plain DSP: no host, window or message thread.
#include <gtest/gtest.h>

#include "dsp/BandSplitter.h"

#include <cmath>
#include <complex>
#include <vector>

namespace
{
// Values for the splitter's mode field, named after each mode's slope.
constexpr int sixDb = 0, twelveDb = 1, twentyFourDb = 2;

// The three band outputs of one run, each as long as the input.
struct Bands
{
    juce::AudioBuffer<float> low, mid, high;
};

std::unique_ptr<BandSplitter> makeSplitter (int mode, float lowHz, float highHz, double sampleRate, int channels)
{
    // Mode and crossovers are set before prepare, which computes the coefficients from them.
    // Changing them later needs updateCoefficients, as in the state test below.
    auto s = std::make_unique<BandSplitter>();
    s->mode = mode;
    s->lowHz = lowHz;
    s->highHz = highHz;
    s->prepare (sampleRate, channels);
    return s;
}

/** Splits the whole input in blocks of the given sizes (cycled), as an audio callback would. */
Bands run (BandSplitter& splitter, const juce::AudioBuffer<float>& input, std::vector<int> blockSizes = { 512 })
{
    // Runs the splitter over the input in blocks whose sizes cycle through blockSizes, with the
    // last block cut to what remains. For example, {64, 1, 333} over 5000 samples gives 64, 1,
    // 333, 64, … and a final partial block. The scratch buffers hold 4096 samples, so no block
    // size may exceed that.
    const auto channels = input.getNumChannels();
    const auto total = input.getNumSamples();
    Bands out { { channels, total }, { channels, total }, { channels, total } };

    juce::AudioBuffer<float> in (channels, 4096), lo (channels, 4096), mi (channels, 4096), hi (channels, 4096);
    size_t next = 0;

    for (int pos = 0; pos < total;)
    {
        const auto n = std::min (blockSizes[next++ % blockSizes.size()], total - pos);
        for (int c = 0; c < channels; ++c)
            in.copyFrom (c, 0, input, c, pos, n);

        // The splitter writes n samples of each band at the start of the scratch buffers; the loop
        // below copies them to pos in the full outputs.
        splitter.split (in, lo, mi, hi, n);

        for (int c = 0; c < channels; ++c)
        {
            out.low.copyFrom (c, pos, lo, c, 0, n);
            out.mid.copyFrom (c, pos, mi, c, 0, n);
            out.high.copyFrom (c, pos, hi, c, 0, n);
        }
        pos += n;
    }

    return out;
}

// Uniform noise in [-1, 1) from a seeded generator. Equal seeds give equal buffers, so two runs
// can be compared sample for sample.
juce::AudioBuffer<float> noise (int channels, int samples, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    return buffer;
}

// A mono unit impulse at sample 0; running it through the splitter yields each band's impulse
// response.
juce::AudioBuffer<float> impulse (int samples)
{
    juce::AudioBuffer<float> buffer (1, samples);
    buffer.clear();
    buffer.setSample (0, 0, 1.0f);
    return buffer;
}

/** Magnitude in dB of an impulse response at one frequency (a direct DFT at that frequency). */
double responseDb (const juce::AudioBuffer<float>& ir, double frequency, double sampleRate)
{
    // Computes a single-bin DFT over the whole response: the sum of h[n]·e^(−jωn) with ω = 2πf/fs,
    // then 20·log10 of its magnitude. The impulse alone gives magnitude 1, which is 0 dB; a
    // response of half amplitude at f gives −6.02 dB.
    std::complex<double> sum;
    const auto w = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    for (int n = 0; n < ir.getNumSamples(); ++n)
        sum += (double) ir.getSample (0, n) * std::polar (1.0, -w * n);
    return 20.0 * std::log10 (std::abs (sum));
}

float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Takes the largest absolute difference over a's channels and samples, so b needs at least as
    // many of each.
    float worst = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

float largestDifference (const Bands& a, const Bands& b)
{
    return std::max ({ largestDifference (a.low, b.low), largestDifference (a.mid, b.mid), largestDifference (a.high, b.high) });
}

bool sameBands (const Bands& a, const Bands& b)
{
    // True only when every sample of every band is bit-identical, since no difference can be below
    // 0.
    return largestDifference (a, b) <= 0.0f;
}

juce::AudioBuffer<float> sumOf (const Bands& bands)
{
    // Starts from a copy of the low band and adds the mid and high bands channel by channel,
    // rebuilding the input when the split is exact.
    juce::AudioBuffer<float> sum (bands.low);
    for (int c = 0; c < sum.getNumChannels(); ++c)
    {
        sum.addFrom (c, 0, bands.mid, c, 0, sum.getNumSamples());
        sum.addFrom (c, 0, bands.high, c, 0, sum.getNumSamples());
    }
    return sum;
}

float coefficientFor (double frequency, double sampleRate)
{
    // One-pole coefficient g = t/(1+t) with t = tan(π·f/fs). At f = fs/4, t = 1 and g = 0.5. At
    // 200 Hz and 48 kHz, t ≈ 0.01309 and g ≈ 0.01292.
    const auto t = std::tan (juce::MathConstants<double>::pi * frequency / sampleRate);
    return (float) (t / (1.0 + t));
}

struct Crossovers
{
    float lowHz, highHz;
    double sampleRate;
};

std::ostream& operator<< (std::ostream& os, const Crossovers& c)
{
    // Lets a failing expectation print its case, e.g. "200 / 2000 Hz at 44100".
    return os << c.lowHz << " / " << c.highHz << " Hz at " << c.sampleRate;
}
} // namespace

//==============================================================================
TEST (BandSplitter, SixDbBandsAddUpToTheInputSampleForSample)
{
    // The cases include equal crossovers, crossovers past the clamps (5 Hz, and 30000 Hz at 48
    // kHz) and a high-rate pair.
    const Crossovers cases[] = {
        { 200.0f, 2000.0f, 44100.0 }, { 20.0f, 20.0f, 48000.0 },   { 20.0f, 21000.0f, 44100.0 },
        { 1000.0f, 1000.0f, 96000.0 }, { 5.0f, 30000.0f, 48000.0 }, { 8000.0f, 9000.0f, 192000.0 },
    };

    const auto input = noise (2, 20000, 1);

    for (const auto& c : cases)
    {
        auto splitter = makeSplitter (sixDb, c.lowHz, c.highHz, c.sampleRate, 2);
        const auto sum = sumOf (run (*splitter, input));
        // The 2e-6 tolerance allows only float rounding; the 6 dB bands must rebuild the waveform
        // itself, not just its spectrum.
        EXPECT_LT (largestDifference (sum, input), 2.0e-6f) << c;
    }
}

TEST (BandSplitter, TwelveAndTwentyFourDbSumsAreFlatWithOnlyThePhaseChanged)
{
    const Crossovers cases[] = {
        { 200.0f, 2000.0f, 44100.0 }, { 20.0f, 20.0f, 48000.0 },     { 100.0f, 15000.0f, 48000.0 },
        { 500.0f, 500.0f, 96000.0 },  { 20.0f, 21000.0f, 44100.0 },  { 3000.0f, 12000.0f, 44100.0 },
    };

    // 2^16 = 65536 samples of impulse response, giving bins from DC to Nyquist at 0 to 32768.
    constexpr int order = 16, size = 1 << order;
    juce::dsp::FFT fft (order);

    for (const auto mode : { twelveDb, twentyFourDb })
        for (const auto& c : cases)
        {
            auto splitter = makeSplitter (mode, c.lowHz, c.highHz, c.sampleRate, 1);
            const auto sum = sumOf (run (*splitter, impulse (size)));

            // performFrequencyOnlyForwardTransform works in place on a buffer twice the transform
            // size. The response fills the first half and the rest starts at zero.
            std::vector<float> data ((size_t) size * 2, 0.0f);
            std::copy (sum.getReadPointer (0), sum.getReadPointer (0) + size, data.begin());
            fft.performFrequencyOnlyForwardTransform (data.data(), true);

            // Starting values that any magnitude near 1 replaces at once.
            float lowest = 10.0f, highest = 0.0f;
            for (int bin = 0; bin <= size / 2; ++bin)
            {
                lowest = std::min (lowest, data[(size_t) bin]);
                highest = std::max (highest, data[(size_t) bin]);
            }

            // 0.01 dB either way.
            EXPECT_GT (lowest, 0.99885f) << "mode " << mode << ", " << c;
            EXPECT_LT (highest, 1.00115f) << "mode " << mode << ", " << c;

            // An allpass, not a wire: the response is no longer the impulse itself.
            EXPECT_GT (largestDifference (sum, impulse (size)), 0.01f) << "mode " << mode << ", " << c;
        }
}

TEST (BandSplitter, TwentyFourDbBandsAreTheFrameworksLinkwitzRileyCrossovers)
{
    // The framework's own filters in the crossover's arrangement, one channel at a time: the low
    // crossover, the high crossover on its upper part, the allpass at the high frequency on its
    // lower part. The splitter works on two channels at once and must come out the same.
    constexpr double sampleRate = 44100.0;
    // The block sizes include a single sample, so state carries across a boundary after every
    // sample in those stretches.
    const std::vector<int> blocks { 64, 1, 333 };

    // Both odd and even channel counts are compared with the per-channel reference.
    for (const int channels : { 1, 2, 3 })
    {
        auto splitter = makeSplitter (twentyFourDb, 150.0f, 3000.0f, sampleRate, channels);
        const auto input = noise (channels, 5000, 31);
        const auto bands = run (*splitter, input, blocks);

        // lowSplit makes the low crossover and highSplit divides its upper output. lowAllpass
        // gives the low band the phase turn that highSplit puts on mid and high.
        juce::dsp::LinkwitzRileyFilter<float> lowSplit, highSplit, lowAllpass;
        for (auto* filter : { &lowSplit, &highSplit, &lowAllpass })
            filter->prepare ({ sampleRate, 512, (juce::uint32) channels });
        lowAllpass.setType (juce::dsp::LinkwitzRileyFilterType::allpass);
        lowSplit.setCutoffFrequency (150.0f);
        highSplit.setCutoffFrequency (3000.0f);
        lowAllpass.setCutoffFrequency (3000.0f);

        Bands expected { { channels, 5000 }, { channels, 5000 }, { channels, 5000 } };
        size_t next = 0;

        for (int pos = 0; pos < 5000;)
        {
            const auto n = std::min (blocks[next++ % blocks.size()], 5000 - pos);

            for (int c = 0; c < channels; ++c)
                for (int i = pos; i < pos + n; ++i)
                {
                    // l and u are lowSplit's low and upper outputs; u then divides into m and h at
                    // 3000 Hz.
                    float l = 0.0f, u = 0.0f, m = 0.0f, h = 0.0f;
                    lowSplit.processSample (c, input.getSample (c, i), l, u);
                    highSplit.processSample (c, u, m, h);
                    expected.low.setSample (c, i, lowAllpass.processSample (c, l));
                    expected.mid.setSample (c, i, m);
                    expected.high.setSample (c, i, h);
                }

            // The flush runs at the same block boundaries as in the run helper, so both paths
            // match to within 1e-6.
            for (auto* filter : { &lowSplit, &highSplit, &lowAllpass })
                filter->snapToZero();

            pos += n;
        }

        EXPECT_LE (largestDifference (bands, expected), 1.0e-6f) << channels << " channels";
    }
}

TEST (BandSplitter, EachBandCarriesItsOwnRange)
{
    constexpr double sampleRate = 96000.0;
    constexpr float lowHz = 100.0f, highHz = 5000.0f;

    struct Case
    {
        int mode;
        // −3.01 dB is amplitude 1/√2, and −6.02 dB is 20·log10(0.5), amplitude one half.
        double crossoverDb;   // each neighbouring band at a crossover frequency
    };

    const Case cases[] = { { sixDb, -3.01 }, { twelveDb, -6.02 }, { twentyFourDb, -6.02 } };

    for (const auto& c : cases)
    {
        auto splitter = makeSplitter (c.mode, lowHz, highHz, sampleRate, 1);
        const auto bands = run (*splitter, impulse (1 << 15));

        const auto db = [&] (const juce::AudioBuffer<float>& band, double f) { return responseDb (band, f, sampleRate); };

        // Well inside each band, that band passes and the others are far down.
        struct Region
        {
            double frequency;
            const juce::AudioBuffer<float>* passes;
        };

        // 10 Hz lies far below 100 Hz. 707 Hz is the geometric middle of the mid band, √(100·5000)
        // ≈ 707.1. 40000 Hz lies far above 5000 Hz and below the 48 kHz Nyquist.
        for (const auto& region : { Region { 10.0, &bands.low }, Region { 707.0, &bands.mid }, Region { 40000.0, &bands.high } })
            for (const auto* band : { &bands.low, &bands.mid, &bands.high })
            {
                // The passing band stays within 1 dB of unity, and the other two must be more than
                // 12 dB down.
                if (band == region.passes)
                    EXPECT_GT (db (*band, region.frequency), -1.0) << "mode " << c.mode << " at " << region.frequency;
                else
                    EXPECT_LT (db (*band, region.frequency), -12.0) << "mode " << c.mode << " at " << region.frequency;
            }

        // At each crossover the two neighbours meet at the slope's crossover level.
        EXPECT_NEAR (db (bands.low, lowHz), c.crossoverDb, 0.15) << "mode " << c.mode;
        // The mid band meets the low band at 100 Hz and the high band at 5000 Hz, at the same
        // level as each neighbour.
        EXPECT_NEAR (db (bands.mid, lowHz), c.crossoverDb, 0.15) << "mode " << c.mode;
        EXPECT_NEAR (db (bands.mid, highHz), c.crossoverDb, 0.15) << "mode " << c.mode;
        EXPECT_NEAR (db (bands.high, highHz), c.crossoverDb, 0.15) << "mode " << c.mode;
    }
}

TEST (BandSplitter, ConstantInputEndsUpWhollyInTheLowBand)
{
    for (const auto mode : { sixDb, twelveDb, twentyFourDb })
    {
        auto splitter = makeSplitter (mode, 200.0f, 2000.0f, 48000.0, 1);
        // One second of constant 0.5 at 48 kHz; only the last sample is read, after that second of
        // settling.
        juce::AudioBuffer<float> dc (1, 48000);
        juce::FloatVectorOperations::fill (dc.getWritePointer (0), 0.5f, dc.getNumSamples());

        const auto bands = run (*splitter, dc);
        const auto last = dc.getNumSamples() - 1;
        EXPECT_NEAR (bands.low.getSample (0, last), 0.5f, 1.0e-4f) << "mode " << mode;
        EXPECT_NEAR (bands.mid.getSample (0, last), 0.0f, 1.0e-4f) << "mode " << mode;
        EXPECT_NEAR (bands.high.getSample (0, last), 0.0f, 1.0e-4f) << "mode " << mode;
    }
}

//==============================================================================
TEST (BandSplitter, OnePoleSectionsClampTheirFrequencies)
{
    struct Case
    {
        double sampleRate;
        float lowHz, highHz;
        double effectiveLow, effectiveHigh;
    };

    // Both crossovers are clamped to between 10 Hz and 0.49·fs. 5 Hz and 0 Hz rise to 10, and a
    // 9.99 Hz high crossover does too. 30000 Hz at 48 kHz falls to 0.49·48000 = 23520, and 22050
    // Hz or 25000 Hz at 44.1 kHz falls to 0.49·44100 = 21609. The last case clamps the low
    // crossover as well.
    const Case cases[] = {
        { 48000.0, 5.0f, 2000.0f, 10.0, 2000.0 },
        { 48000.0, 0.0f, 9.99f, 10.0, 10.0 },
        { 48000.0, 200.0f, 30000.0f, 200.0, 23520.0 },
        { 44100.0, 120.0f, 22050.0f, 120.0, 21609.0 },
        { 44100.0, 25000.0f, 25000.0f, 21609.0, 21609.0 },
    };

    for (const auto& c : cases)
    {
        auto splitter = makeSplitter (twelveDb, c.lowHz, c.highHz, c.sampleRate, 2);
        const auto gLow = coefficientFor (c.effectiveLow, c.sampleRate);
        const auto gHigh = coefficientFor (c.effectiveHigh, c.sampleRate);

        // Both low stages carry the low crossover's coefficient; both high stages and the
        // compensation section carry the high one.
        for (const auto& state : splitter->channelStates)
        {
            EXPECT_FLOAT_EQ (state.lowStage1.g, gLow) << c.lowHz;
            EXPECT_FLOAT_EQ (state.lowStage2.g, gLow) << c.lowHz;
            EXPECT_FLOAT_EQ (state.highStage1.g, gHigh) << c.highHz;
            EXPECT_FLOAT_EQ (state.highStage2.g, gHigh) << c.highHz;
            EXPECT_FLOAT_EQ (state.compensation.g, gHigh) << c.highHz;
        }

        // ... and the one-pole modes sound exactly as if the clamped values had been set.
        for (const auto mode : { sixDb, twelveDb })
        {
            // The same splitter is re-prepared in each one-pole mode. A reference built from the
            // clamped frequencies must then produce bit-identical bands.
            splitter->mode = mode;
            splitter->prepare (c.sampleRate, 2);
            auto reference = makeSplitter (mode, (float) c.effectiveLow, (float) c.effectiveHigh, c.sampleRate, 2);

            const auto input = noise (2, 4096, 7);
            EXPECT_TRUE (sameBands (run (*splitter, input), run (*reference, input))) << "mode " << mode << " " << c.lowHz << " / " << c.highHz;
        }
    }
}

TEST (BandSplitter, PrepareFallsBackToOneChannelAnd44100)
{
    struct Case
    {
        double sampleRate;
        int channels;
        double expectedRate;
        size_t expectedStates;
    };

    // A sample rate of 0 or below falls back to 44100, and a channel count below 1 gives one
    // state. Positive values are kept, e.g. 22050 Hz with six states.
    const Case cases[] = {
        { 0.0, 0, 44100.0, 1 },  { -48000.0, -3, 44100.0, 1 }, { 48000.0, 1, 48000.0, 1 },
        { 96000.0, 2, 96000.0, 2 }, { 22050.0, 6, 22050.0, 6 },
    };

    for (const auto& c : cases)
    {
        BandSplitter splitter;
        splitter.prepare (c.sampleRate, c.channels);
        EXPECT_EQ (splitter.sampleRate, c.expectedRate);
        EXPECT_EQ (splitter.channelStates.size(), c.expectedStates);

        // The fallback state is usable: a mono block splits without complaint.
        const auto input = noise (1, 256, 3);
        juce::AudioBuffer<float> lo (1, 256), mi (1, 256), hi (1, 256);
        // Even the fallback splitter takes a mono block, and the low band of the noise comes out
        // nonzero.
        splitter.split (input, lo, mi, hi, 256);
        EXPECT_GT (lo.getMagnitude (0, 256), 0.0f);
    }
}

TEST (BandSplitter, GrowingAndShrinkingTheChannelsKeepsEveryStateReady)
{
    // A mono splitter whose state is filled by a run, then re-prepared with more, fewer and again
    // more channels.
    auto splitter = makeSplitter (twelveDb, 300.0f, 3000.0f, 48000.0, 1);
    run (*splitter, noise (1, 1000, 5));

    for (const int channels : { 4, 2, 3 })
    {
        splitter->prepare (48000.0, channels);
        ASSERT_EQ (splitter->channelStates.size(), (size_t) channels);

        // After each prepare, every section of every channel, old or new, must hold a zero state
        // and a computed coefficient. 0.5 would be the coefficient at fs/4, which neither 300 Hz
        // nor 3000 Hz is at 48 kHz.
        for (const auto& state : splitter->channelStates)
            for (const auto* section : { &state.lowStage1, &state.lowStage2, &state.highStage1, &state.highStage2, &state.compensation })
            {
                EXPECT_NE (section->g, 0.5f) << "prepare computes the coefficients of new channels at once";
                EXPECT_EQ (section->s, 0.0f);
            }
    }
}

TEST (BandSplitter, PrepareRestartsFromSilenceWhileNewCoefficientsKeepTheState)
{
    const auto first = noise (2, 3000, 11);
    const auto second = noise (2, 3000, 12);

    for (const auto mode : { sixDb, twelveDb, twentyFourDb })
    {
        auto used = makeSplitter (mode, 250.0f, 2500.0f, 44100.0, 2);
        run (*used, first);
        // Prepare again at unchanged settings; the state left by the first noise must be gone.
        used->prepare (44100.0, 2);

        auto fresh = makeSplitter (mode, 250.0f, 2500.0f, 44100.0, 2);
        // Compared with a never-used splitter, the re-prepared one gives bit-identical bands.
        EXPECT_TRUE (sameBands (run (*used, second), run (*fresh, second))) << "mode " << mode;

        // Moving a crossover keeps the filters ringing: silence in gives the tail out.
        run (*used, first);
        const std::vector<BandSplitter::ChannelState> before = used->channelStates;
        used->lowHz = 400.0f;
        // updateCoefficients without prepare moves the low crossover to 400 Hz while every state
        // value stays as it was.
        used->updateCoefficients();

        for (size_t c = 0; c < before.size(); ++c)
        {
            EXPECT_EQ (used->channelStates[c].lowStage1.s, before[c].lowStage1.s);
            EXPECT_EQ (used->channelStates[c].compensation.s, before[c].compensation.s);
        }

        juce::AudioBuffer<float> silence (2, 256);
        silence.clear();
        const auto tail = run (*used, silence);
        // Silence into still-charged filters yields the tail of the earlier noise; a level above
        // 1e-4 shows the state survived the coefficient change.
        EXPECT_GT (tail.low.getMagnitude (0, 256), 1.0e-4f) << "mode " << mode;
    }
}

TEST (BandSplitter, BlocksJoinSeamlesslyAndChannelsStayApart)
{
    // 6000 samples, so the reference with 4096-sample blocks runs as 4096 + 1904.
    const auto input = noise (2, 6000, 21);

    for (const auto mode : { sixDb, twelveDb, twentyFourDb })
    {
        auto whole = makeSplitter (mode, 150.0f, 4000.0f, 48000.0, 2);
        auto pieces = makeSplitter (mode, 150.0f, 4000.0f, 48000.0, 2);
        const auto reference = run (*whole, input, { 4096 });

        // The one-pole modes are bit-exact; the 24 dB filters flush their tiny states to zero
        // after every block, which moves the result far below audibility.
        EXPECT_LE (largestDifference (reference, run (*pieces, input, { 1, 7, 64, 333, 2 })),
                   mode == twentyFourDb ? 1.0e-6f : 0.0f) << "mode " << mode;

        // The right channel alone, through a mono splitter, comes out the same.
        juce::AudioBuffer<float> right (1, input.getNumSamples());
        // Channel 1 of the stereo input on its own. A mono splitter must reproduce channel 1 of
        // the stereo result bit for bit, so nothing passes between channels.
        right.copyFrom (0, 0, input, 1, 0, input.getNumSamples());
        auto mono = makeSplitter (mode, 150.0f, 4000.0f, 48000.0, 1);
        const auto alone = run (*mono, right, { 4096 });

        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            ASSERT_EQ (alone.low.getSample (0, i), reference.low.getSample (1, i)) << "mode " << mode << " sample " << i;
            ASSERT_EQ (alone.mid.getSample (0, i), reference.mid.getSample (1, i)) << "mode " << mode << " sample " << i;
            ASSERT_EQ (alone.high.getSample (0, i), reference.high.getSample (1, i)) << "mode " << mode << " sample " << i;
        }
    }
}

//==============================================================================
TEST (BandSplitter, WritesOnlyTheChannelsEveryBufferAndStateHas)
{
    // written is how many channels the splitter should fill: the smallest of the input's channels,
    // the band buffers' channels and the channel states. For example, 2 in, 2 out and 1 state
    // gives 1.
    struct Case
    {
        int inputChannels, outputChannels, states, written;
    };

    const Case cases[] = {
        { 1, 2, 2, 1 }, // mono input into stereo band buffers
        { 2, 2, 1, 1 }, // fewer channel states than channels
        { 2, 1, 2, 1 }, // a band buffer with fewer channels
        { 2, 2, 2, 2 },
    };

    for (const auto mode : { sixDb, twelveDb, twentyFourDb })
        for (const auto& c : cases)
        {
            auto splitter = makeSplitter (mode, 200.0f, 2000.0f, 48000.0, c.states);
            const auto input = noise (c.inputChannels, 300, 4);

            // The low buffer keeps at least two channels. In the case with one-channel mid and
            // high buffers, its second channel must stay untouched, so the smallest band buffer
            // sets the count.
            juce::AudioBuffer<float> lo (std::max (c.outputChannels, 2), 300), mi (c.outputChannels, 300), hi (c.outputChannels, 300);
            // Every band channel starts at 0.25, so one the splitter leaves alone can be
            // recognised afterwards.
            for (auto* b : { &lo, &mi, &hi })
                for (int ch = 0; ch < b->getNumChannels(); ++ch)
                    juce::FloatVectorOperations::fill (b->getWritePointer (ch), 0.25f, 300);

            splitter->split (input, lo, mi, hi, 300);

            for (auto* b : { &lo, &mi, &hi })
                for (int ch = 0; ch < b->getNumChannels(); ++ch)
                {
                    const auto range = b->findMinMax (ch, 0, 300);
                    // A channel counts as untouched only if its minimum and maximum are both
                    // exactly 0.25.
                    const bool untouched = juce::exactlyEqual (range.getStart(), 0.25f) && juce::exactlyEqual (range.getEnd(), 0.25f);
                    EXPECT_EQ (untouched, ch >= c.written) << "mode " << mode << " channel " << ch << " case "
                                                           << c.inputChannels << "/" << c.outputChannels << "/" << c.states;
                }
        }
}

TEST (BandSplitter, EmptyBlockWritesNothingButFlagsTheOutputs)
{
    for (const auto mode : { sixDb, twelveDb, twentyFourDb })
        for (const int numSamples : { 0, -4 })
        {
            auto splitter = makeSplitter (mode, 200.0f, 2000.0f, 48000.0, 2);
            const auto input = noise (2, 64, 9);
            juce::AudioBuffer<float> lo (2, 64), mi (2, 64), hi (2, 64);
            // clear() sets each buffer's cleared flag, which is checked below.
            for (auto* b : { &lo, &mi, &hi })
                b->clear();

            splitter->split (input, lo, mi, hi, numSamples);

            for (auto* b : { &lo, &mi, &hi })
            {
                // The outputs lose the cleared flag even though their contents stay zero.
                EXPECT_FALSE (b->hasBeenCleared()) << "mode " << mode << ", " << numSamples << " samples";
                EXPECT_EQ (b->getMagnitude (0, 64), 0.0f);
            }

            // No sample is processed, so the first stage's state stays at 0.
            for (const auto& state : splitter->channelStates)
                EXPECT_EQ (state.lowStage1.s, 0.0f);
        }
}
