/*
 * Splits a block into low, mid and high bands per channel at lowHz and highHz, according to the
 * owner's mode. Modes 0 and 1 use the trapezoidal one-pole sections in channelStates, and any
 * other value uses the framework's Linkwitz-Riley filters. prepare sizes the per-channel state and
 * prepares those filters, updateCoefficients turns the two frequencies into both kinds of
 * coefficient, and clearState empties them. A change of lowHz or highHz reaches split only after
 * updateCoefficients runs.
 */
#include "core/BandSplitter.h"

#include <cmath>

void BandSplitter::prepare (double newSampleRate, int numChannels)
{
    // A rate of zero or less falls back to 44100.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    const auto channels = std::max (1, numChannels);
    channelStates.resize ((size_t) channels);

    const juce::dsp::ProcessSpec spec { sampleRate, 512, (juce::uint32) channels };
    lowSplit.prepare (spec);
    highSplit.prepare (spec);
    lowAllpass.prepare (spec);
    // The allpass runs at highHz, set in updateCoefficients, and gives the low band the phase that
    // the high crossover gives mid and high.
    lowAllpass.setType (juce::dsp::LinkwitzRileyFilterType::allpass);

    updateCoefficients();
    clearState();
}

void BandSplitter::updateCoefficients()
{
    const auto coefficientFor = [this] (float frequency)
    {
        // Cutoffs below 10 Hz become 10, and those above 0.49 × rate are lowered to it; g = t / (1
        // + t) with t = tan(pi f / rate), so f = rate / 4 gives t = 1 and g = 0.5.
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

    lowSplit.setCutoffFrequency (lowHz);
    highSplit.setCutoffFrequency (highHz);
    lowAllpass.setCutoffFrequency (highHz);
}

void BandSplitter::clearState() noexcept
{
    for (auto& state : channelStates)
        for (auto* section : { &state.lowStage1, &state.lowStage2, &state.highStage1, &state.highStage2, &state.compensation })
            section->s = 0.0f;

    lowSplit.reset();
    highSplit.reset();
    lowAllpass.reset();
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

    if (numSamples > 0)
    {
        for (int c = 0; c < channels; ++c)
        {
            const auto* in = input.getReadPointer (c);
            auto* lo = low.getWritePointer (c);
            auto* mi = mid.getWritePointer (c);
            auto* hi = high.getWritePointer (c);
            auto& state = channelStates[(size_t) c];

            switch (mode)
            {
                // 6 dB: low is a one-pole lowpass, the rest is split again at highHz, and low +
                // mid + high equals the input sample exactly.
                case 0:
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
                    break;

                // 12 dB: 2a1 - x is the low one-pole's allpass, so l + u is that allpass; mid +
                // high is the high allpass of u, and compensation gives l the same high allpass,
                // so the bands sum to the input through both allpasses.
                case 1:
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
                    break;

                default:
                    for (int i = 0; i < numSamples; ++i)
                    {
                        float l = 0.0f, u = 0.0f, m = 0.0f, h = 0.0f;
                        lowSplit.processSample (c, in[i], l, u);
                        highSplit.processSample (c, u, m, h);
                        mi[i] = m;
                        hi[i] = h;
                        lo[i] = lowAllpass.processSample (c, l);
                    }
                    break;
            }
        }
    }

    // Rounds denormal state in the framework filters to zero after every call, even when no
    // samples were processed.
    lowSplit.snapToZero();
    highSplit.snapToZero();
    lowAllpass.snapToZero();
}
