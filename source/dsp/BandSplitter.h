#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

/** Three-band crossover: low, mid and high at two crossover frequencies.

    Mode 0 (6 dB/oct) and mode 1 (12 dB/oct) use trapezoidal one-pole sections; mode 2
    (24 dB/oct) uses the framework's Linkwitz-Riley crossover equations (a low crossover, a high
    crossover for the upper part and, at the high frequency, an allpass for the low band), worked
    on two channels at once. Untouched bands sum back to the input (6 dB) or to the input through
    allpasses (12 and 24 dB): a flat magnitude response.

    The owner writes mode, lowHz and highHz directly, keeps the crossovers inside
    20 Hz .. 0.49 x sampleRate with highHz >= lowHz, and clears the state on a mode change.
    split() never allocates and never throws.
*/
class BandSplitter
{
public:
    struct OnePole
    {
        float g = 0.5f;
        float s = 0.0f;

        float process (float x) noexcept
        {
            const auto v = (x - s) * g;
            const auto y = v + s;
            s = y + v;
            return y;
        }
    };

    struct ChannelState
    {
        OnePole lowStage1, lowStage2, highStage1, highStage2, compensation;
    };

    /** The 24 dB filter states of a pair of channels, lane by lane (lanes 0 and 1 hold the two
        channels; see split). Each crossover is two second-order sections with two integrators
        each: s1, s2 of the first section, s3, s4 of the second. */
    struct PairState
    {
        alignas (16) float low[4][4] {};  // low crossover: [state][lane]
        alignas (16) float high[4][4] {}; // high crossover in lanes 0, 1; the low band's allpass in lanes 2, 3
    };

    /** The coefficients of one Linkwitz-Riley crossover, as the framework computes them. */
    struct Crossover
    {
        float g = 0.0f, r2 = 0.0f, h = 0.0f;

        void set (float cutoffHz, double sampleRate) noexcept;
    };

    void prepare (double newSampleRate, int numChannels);
    void updateCoefficients();
    void split (const juce::AudioBuffer<float>& input,
                juce::AudioBuffer<float>& low,
                juce::AudioBuffer<float>& mid,
                juce::AudioBuffer<float>& high,
                int numSamples) noexcept;

    /** Clears every filter state (the one-pole integrators and the 24 dB sections). */
    void clearState() noexcept;

    /** Crossovers as the splitter takes them at a sample rate: the low one within
        20 Hz .. 0.49 x the rate, the high one not below the low one and not above that top.
        Anything that is not a number reads as the lower bound. */
    struct Crossovers
    {
        float lowHz, highHz;
    };

    static Crossovers clampCrossovers (float lowHz, float highHz, double sampleRate) noexcept;

    double sampleRate = 44100.0;
    int mode = 2;
    float lowHz = 120.0f;
    float highHz = 2000.0f;
    std::vector<ChannelState> channelStates;
    std::vector<PairState> pairStates;
    Crossover lowCrossover, highCrossover;

private:
    void splitTwentyFour (const juce::AudioBuffer<float>& input,
                          juce::AudioBuffer<float>& low,
                          juce::AudioBuffer<float>& mid,
                          juce::AudioBuffer<float>& high,
                          int channels,
                          int numSamples) noexcept;
};

namespace zorbel::bands
{
/** Sums the three bands into the bands that go through the effect (the bits of `mask`: 1 low,
    2 mid, 4 high) and those that stay dry, channels 0 .. channels - 1, samples 0 .. n - 1. Both
    sums are overwritten. */
void route (const juce::AudioBuffer<float>& low, const juce::AudioBuffer<float>& mid, const juce::AudioBuffer<float>& high,
            int mask, juce::AudioBuffer<float>& wet, juce::AudioBuffer<float>& dry, int channels, int n) noexcept;
} // namespace zorbel::bands
