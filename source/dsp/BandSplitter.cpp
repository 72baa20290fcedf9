/*
 * Splits a block into low, mid and high bands, with the 24 dB mode done by its own two-section
 * Linkwitz-Riley crossovers, worked two channels at a time in Quad lanes. prepare sizes
 * channelStates per channel and pairStates per channel pair, updateCoefficients sets the one-pole
 * g values and both Crossover sets, and clearState zeroes both. split returns early on an empty
 * block and handles modes 0 and 1 itself; it hands every other mode to splitTwentyFour, which
 * loads a pair's state into Sections, runs the block and stores the state back. clampCrossovers
 * holds a pair of frequencies to 20 Hz .. 0.49 × rate, and route sums the bands into wet and dry
 * buffers by a mask.
 */
#include "dsp/BandSplitter.h"

#include <cmath>

#if defined (__SSE2__) || defined (_M_X64)
 #include <emmintrin.h>
#elif defined (__ARM_NEON)
 #include <arm_neon.h>
#endif

namespace
{
//==============================================================================
// Four floats worked on at once. The 24 dB path keeps a channel pair in them: the low crossover
// runs each channel twice, [a, b, a, b], so that its low output already sits in lanes 2, 3 and its
// upper output in lanes 0, 1, where the high crossover and the low band's allpass, both at the
// high frequency, take them in one go.
#if defined (__SSE2__) || defined (_M_X64)
struct Quad
{
    __m128 v;

    // Lanes [a, b, a, b], so each channel of the pair goes into both halves.
    static Quad of (float a, float b) noexcept               { return { _mm_setr_ps (a, b, a, b) }; }
    static Quad all (float x) noexcept                       { return { _mm_set1_ps (x) }; }
    // _mm_load_ps and _mm_store_ps need 16-byte aligned addresses, which is how bandsOut and
    // highOut are declared.
    static Quad load (const float* p) noexcept               { return { _mm_load_ps (p) }; }
    void store (float* p) const noexcept                     { _mm_store_ps (p, v); }

    /** Lanes 0, 1 of `upper`, lanes 2, 3 of `lower`. */
    static Quad join (Quad upper, Quad lower) noexcept       { return { _mm_shuffle_ps (upper.v, lower.v, _MM_SHUFFLE (3, 2, 1, 0)) }; }

    friend Quad operator+ (Quad a, Quad b) noexcept          { return { _mm_add_ps (a.v, b.v) }; }
    friend Quad operator- (Quad a, Quad b) noexcept          { return { _mm_sub_ps (a.v, b.v) }; }
    friend Quad operator* (Quad a, Quad b) noexcept          { return { _mm_mul_ps (a.v, b.v) }; }
};
#elif defined (__ARM_NEON)
struct Quad
{
    float32x4_t v;

    static Quad of (float a, float b) noexcept
    {
        const float32x2_t pair = { a, b };
        return { vcombine_f32 (pair, pair) };
    }

    static Quad all (float x) noexcept                       { return { vdupq_n_f32 (x) }; }
    static Quad load (const float* p) noexcept               { return { vld1q_f32 (p) }; }
    void store (float* p) const noexcept                     { vst1q_f32 (p, v); }
    // Takes the low half of upper and the high half of lower, the same lanes the SSE shuffle
    // picks.
    static Quad join (Quad upper, Quad lower) noexcept       { return { vcombine_f32 (vget_low_f32 (upper.v), vget_high_f32 (lower.v)) }; }

    friend Quad operator+ (Quad a, Quad b) noexcept          { return { vaddq_f32 (a.v, b.v) }; }
    friend Quad operator- (Quad a, Quad b) noexcept          { return { vsubq_f32 (a.v, b.v) }; }
    friend Quad operator* (Quad a, Quad b) noexcept          { return { vmulq_f32 (a.v, b.v) }; }
};
#else
struct Quad
{
    float v[4];

    static Quad of (float a, float b) noexcept               { return { { a, b, a, b } }; }
    static Quad all (float x) noexcept                       { return { { x, x, x, x } }; }
    static Quad load (const float* p) noexcept               { return { { p[0], p[1], p[2], p[3] } }; }
    void store (float* p) const noexcept                     { for (int i = 0; i < 4; ++i) p[i] = v[i]; }
    static Quad join (Quad upper, Quad lower) noexcept       { return { { upper.v[0], upper.v[1], lower.v[2], lower.v[3] } }; }

    // The portable fallback applies op lane by lane.
    template <typename Op>
    static Quad each (Quad a, Quad b, Op op) noexcept        { return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } }; }

    friend Quad operator+ (Quad a, Quad b) noexcept          { return each (a, b, [] (float x, float y) { return x + y; }); }
    friend Quad operator- (Quad a, Quad b) noexcept          { return each (a, b, [] (float x, float y) { return x - y; }); }
    friend Quad operator* (Quad a, Quad b) noexcept          { return each (a, b, [] (float x, float y) { return x * y; }); }
};
#endif

/** One second-order section of a Linkwitz-Riley crossover (a topology-preserving state-variable
    filter), in the framework's own order of operations. */
struct Section
{
    Quad s1, s2;
    Quad hp, bp, lp;

    // hp uses the states left by the previous sample, then each integrator adds g times its input
    // twice, trapezoidal style; with r2 = sqrt 2 the section is a Butterworth one, and two in
    // series give the Linkwitz-Riley slope.
    void process (Quad x, Quad g, Quad r2PlusG, Quad h) noexcept
    {
        hp = (x - r2PlusG * s1 - s2) * h;
        const auto gHp = g * hp;
        bp = gHp + s1;
        s1 = gHp + bp;
        const auto gBp = g * bp;
        lp = gBp + s2;
        s2 = gBp + lp;
    }

    /** Low plus high of the two-section crossover: this section's allpass. */
    Quad allpass (Quad r2) const noexcept    { return lp - r2 * bp + hp; }
};

// Any value within ±1e-8 becomes 0, and so does NaN, since both comparisons fail for it.
void snapToZero (float (&states)[4][4]) noexcept
{
    for (auto& state : states)
        for (auto& value : state)
            if (! (value < -1.0e-8f || value > 1.0e-8f))
                value = 0.0f;
}
} // namespace

//==============================================================================
void BandSplitter::Crossover::set (float cutoffHz, double rate) noexcept
{
    // No clamp here, so cutoffs reach g as given; at cutoff = rate / 4, g = 1 and h = 1 / (2 +
    // sqrt 2) ≈ 0.293.
    g = (float) std::tan (juce::MathConstants<double>::pi * cutoffHz / rate);
    r2 = (float) std::sqrt (2.0);
    h = (float) (1.0 / (1.0 + r2 * g + g * g));
}

void BandSplitter::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const auto channels = std::max (1, numChannels);
    channelStates.resize ((size_t) channels);
    // One pair per two channels, rounded up: three channels give two pairs, the second holding
    // channel 2 alone.
    pairStates.resize ((size_t) (channels + 1) / 2);

    updateCoefficients();
    clearState();
}

void BandSplitter::updateCoefficients()
{
    const auto coefficientFor = [this] (float frequency)
    {
        // Cutoffs for the one-pole sections are held to 10 Hz .. 0.49 × rate before g = t / (1 +
        // t).
        const auto effective = frequency < 10.0f ? 10.0 : std::min ((double) frequency, 0.49 * sampleRate);
        const auto t = std::tan (juce::MathConstants<double>::pi * effective / sampleRate);
        return (float) (t / (1.0 + t));
    };

    const auto gLow = coefficientFor (lowHz);
    const auto gHigh = coefficientFor (highHz);

    for (auto& state : channelStates)
    {
        state.lowStage1.g = gLow;
        state.lowStage2.g = gLow;
        state.highStage1.g = gHigh;
        state.highStage2.g = gHigh;
        state.compensation.g = gHigh;
    }

    // Unlike the one-pole coefficients, the crossovers take lowHz and highHz unclamped;
    // clampCrossovers offers the range.
    lowCrossover.set (lowHz, sampleRate);
    highCrossover.set (highHz, sampleRate);
}

BandSplitter::Crossovers BandSplitter::clampCrossovers (float lowHz, float highHz, double rate) noexcept
{
    // Example at 48000 Hz (top 23520): (10, 5) gives (20, 20) and (100, 30000) gives (100, 23520);
    // a highHz below the clamped low becomes that low.
    const auto top = (float) (0.49 * rate);
    const auto low = lowHz >= 20.0f ? std::min (lowHz, top) : 20.0f;
    return { low, highHz >= low ? std::min (highHz, top) : low };
}

void BandSplitter::clearState() noexcept
{
    for (auto& state : channelStates)
        for (auto* section : { &state.lowStage1, &state.lowStage2, &state.highStage1, &state.highStage2, &state.compensation })
            section->s = 0.0f;

    // Value-initialising the pair zeroes all of its low and high state arrays.
    for (auto& pair : pairStates)
        pair = {};
}

void BandSplitter::split (const juce::AudioBuffer<float>& input,
                          juce::AudioBuffer<float>& low,
                          juce::AudioBuffer<float>& mid,
                          juce::AudioBuffer<float>& high,
                          int numSamples) noexcept
{
    const auto channels = std::min ({ input.getNumChannels(), low.getNumChannels(), mid.getNumChannels(),
                                      high.getNumChannels(), (int) channelStates.size() });

    for (int c = 0; c < channels; ++c)
    {
        // The outputs are written below (or are deliberately empty for an empty block).
        low.getWritePointer (c);
        mid.getWritePointer (c);
        high.getWritePointer (c);
    }

    // An empty block leaves every filter state untouched.
    if (numSamples <= 0)
        return;

    // Every mode other than 0 and 1 takes the 24 dB path.
    if (mode != 0 && mode != 1)
    {
        splitTwentyFour (input, low, mid, high, channels, numSamples);
        return;
    }

    for (int c = 0; c < channels; ++c)
    {
        const auto* in = input.getReadPointer (c);
        auto* lo = low.getWritePointer (c);
        auto* mi = mid.getWritePointer (c);
        auto* hi = high.getWritePointer (c);
        auto& state = channelStates[(size_t) c];

        if (mode == 0)
        {
            // 6 dB: the three bands add up to the input exactly.
            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = in[i];
                const auto a = state.lowStage1.process (x);
                const auto u = x - a;
                const auto b = state.highStage1.process (u);
                lo[i] = a;
                mi[i] = b;
                hi[i] = u - b;
            }
        }
        else
        {
            // 12 dB: l + u is the low one-pole's allpass, and compensation gives the low band the
            // high one-pole's allpass that mid + high carry.
            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = in[i];
                const auto a1 = state.lowStage1.process (x);
                const auto a2 = state.lowStage2.process (a1);
                const auto l = a2;
                const auto u = (2.0f * a1 - x) - a2;
                const auto b1 = state.highStage1.process (u);
                const auto b2 = state.highStage2.process (b1);
                mi[i] = b2;
                hi[i] = (2.0f * b1 - u) - b2;
                const auto c1 = state.compensation.process (l);
                lo[i] = 2.0f * c1 - l;
            }
        }
    }
}

void BandSplitter::splitTwentyFour (const juce::AudioBuffer<float>& input,
                                    juce::AudioBuffer<float>& low,
                                    juce::AudioBuffer<float>& mid,
                                    juce::AudioBuffer<float>& high,
                                    int channels,
                                    int numSamples) noexcept
{
    // Coefficients are broadcast to all four lanes once per call, and r2 + g is worked out here
    // because Section::process needs it every sample.
    const auto lowG = Quad::all (lowCrossover.g), lowR2 = Quad::all (lowCrossover.r2);
    const auto lowR2PlusG = Quad::all (lowCrossover.r2 + lowCrossover.g), lowH = Quad::all (lowCrossover.h);
    const auto highG = Quad::all (highCrossover.g), highR2 = Quad::all (highCrossover.r2);
    const auto highR2PlusG = Quad::all (highCrossover.r2 + highCrossover.g), highH = Quad::all (highCrossover.h);

    for (int a = 0; a < channels; a += 2)
    {
        // A lone last channel runs in both lanes and writes the same samples twice.
        const auto b = a + 1 < channels ? a + 1 : a;
        const auto* inA = input.getReadPointer (a);
        const auto* inB = input.getReadPointer (b);
        // outs[0] holds channel a's low, mid and high and outs[1] holds channel b's, which is a
        // again for a lone channel.
        float* outs[2][3] = { { low.getWritePointer (a), mid.getWritePointer (a), high.getWritePointer (a) },
                              { low.getWritePointer (b), mid.getWritePointer (b), high.getWritePointer (b) } };

        auto& pair = pairStates[(size_t) (a / 2)];
        // Only the integrator states s1 and s2 persist between blocks; hp, bp and lp are
        // recomputed each sample.
        Section lowFirst { Quad::load (pair.low[0]), Quad::load (pair.low[1]), {}, {}, {} };
        Section lowSecond { Quad::load (pair.low[2]), Quad::load (pair.low[3]), {}, {}, {} };
        Section highFirst { Quad::load (pair.high[0]), Quad::load (pair.high[1]), {}, {}, {} };
        Section highSecond { Quad::load (pair.high[2]), Quad::load (pair.high[3]), {}, {}, {} };

        for (int i = 0; i < numSamples; ++i)
        {
            // Low crossover: low part l, upper part u (each channel in two lanes).
            lowFirst.process (Quad::of (inA[i], inB[i]), lowG, lowR2PlusG, lowH);
            // Fed the first section's lowpass, the second section completes the low band l; upper
            // is the first section's allpass less l, so l + upper equals that allpass.
            lowSecond.process (lowFirst.lp, lowG, lowR2PlusG, lowH);
            const auto upper = lowFirst.allpass (lowR2) - lowSecond.lp;

            // At the high frequency: u splits into mid and high (lanes 0, 1), l goes through the
            // allpass that keeps the low band in phase with them (lanes 2, 3).
            highFirst.process (Quad::join (upper, lowSecond.lp), highG, highR2PlusG, highH);
            // Lanes 0 and 1 now hold the high crossover of u, and lanes 2 and 3 that of l; of the
            // latter only the allpass is used, so highPart's lanes 2 and 3 are never written out.
            highSecond.process (highFirst.lp, highG, highR2PlusG, highH);
            const auto allpassed = highFirst.allpass (highR2);
            const auto highPart = allpassed - highSecond.lp;

            alignas (16) float bandsOut[4], highOut[4];
            Quad::join (highSecond.lp, allpassed).store (bandsOut); // mid a, mid b, low a, low b
            highPart.store (highOut);

            // Lane k is channel k of the pair: low comes from lane 2 + k of bandsOut, mid from
            // lane k of bandsOut, and high from lane k of highPart.
            for (int k = 1; k >= 0; --k)
            {
                outs[k][0][i] = bandsOut[2 + k];
                outs[k][1][i] = bandsOut[k];
                outs[k][2][i] = highOut[k];
            }
        }

        // The states go back to the pair so that the next block continues where this one ended,
        // and tiny values are then flushed to zero.
        lowFirst.s1.store (pair.low[0]);
        lowFirst.s2.store (pair.low[1]);
        lowSecond.s1.store (pair.low[2]);
        lowSecond.s2.store (pair.low[3]);
        highFirst.s1.store (pair.high[0]);
        highFirst.s2.store (pair.high[1]);
        highSecond.s1.store (pair.high[2]);
        highSecond.s2.store (pair.high[3]);
        snapToZero (pair.low);
        snapToZero (pair.high);
    }
}

//==============================================================================
namespace zorbel::bands
{
// Bit 0 of mask is low, bit 1 is mid and bit 2 is high; a set bit sends the band to wet and a
// clear one to dry, so mask 5 gives wet = low + high and dry = mid.
void route (const juce::AudioBuffer<float>& low, const juce::AudioBuffer<float>& mid, const juce::AudioBuffer<float>& high,
            int mask, juce::AudioBuffer<float>& wet, juce::AudioBuffer<float>& dry, int channels, int n) noexcept
{
    const juce::AudioBuffer<float>* parts[] = { &low, &mid, &high };

    for (auto* sum : { &wet, &dry })
    {
        const auto goesThroughEffect = sum == &wet;

        for (int c = 0; c < sum->getNumChannels(); ++c)
        {
            auto* out = sum->getWritePointer (c);
            bool written = false;

            // The first band copies and later ones add; channels at or past channels, and channels
            // that get no band, are cleared over n samples.
            for (int band = 0; band < 3 && c < channels; ++band)
            {
                if (((mask & (1 << band)) != 0) != goesThroughEffect)
                    continue;

                const auto* in = parts[band]->getReadPointer (c);

                if (written)
                    juce::FloatVectorOperations::add (out, in, n);
                else
                    juce::FloatVectorOperations::copy (out, in, n);

                written = true;
            }

            if (! written)
                juce::FloatVectorOperations::clear (out, n);
        }
    }
}
} // namespace zorbel::bands
