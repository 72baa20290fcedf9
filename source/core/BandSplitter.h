#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

/** Three-band crossover: low, mid and high at two crossover frequencies.

    Mode 0 (6 dB/oct) and mode 1 (12 dB/oct) use trapezoidal one-pole sections; mode 2
    (24 dB/oct) uses Linkwitz-Riley filters. Untouched bands sum back to the input (6 dB)
    or to the input through allpasses (12 and 24 dB): a flat magnitude response.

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

    void prepare (double newSampleRate, int numChannels);
    void updateCoefficients();
    void split (const juce::AudioBuffer<float>& input,
                juce::AudioBuffer<float>& low,
                juce::AudioBuffer<float>& mid,
                juce::AudioBuffer<float>& high,
                int numSamples) noexcept;

    /** Clears the integrator of every one-pole section and resets the framework filters. */
    void clearState() noexcept;

    double sampleRate = 44100.0;
    int mode = 2;
    float lowHz = 120.0f;
    float highHz = 2000.0f;
    std::vector<ChannelState> channelStates;
    juce::dsp::LinkwitzRileyFilter<float> lowSplit;
    juce::dsp::LinkwitzRileyFilter<float> highSplit;
    juce::dsp::LinkwitzRileyFilter<float> lowAllpass;
};
