/*
 * Runs a hosted effect offline on a synthetic sine test signal and sums energy over the channels
 * present on both input and output. The caller gets the input, output and difference RMS, or a
 * flag when the effect threw. Every run, failed or not, tries to end with releaseResources.
 */
#include "presets/AudioProbe.h"

AudioProbe probeHostedAudio (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    AudioProbe probe;

    const auto ins = instance.getTotalNumInputChannels();
    const auto outs = instance.getTotalNumOutputChannels();

    // An effect without inputs or outputs is never prepared; the probe comes back with processed
    // and threw both false.
    if (ins < 1 || outs < 1)
        return probe;

    // Blocks are at least 64 samples, whatever size is asked for.
    const auto n = std::max (64, blockSize);

    instance.setNonRealtime (true);

    // The buffer is as wide as the larger channel count so the effect can write all its outputs;
    // dry keeps an untouched copy of the input.
    juce::AudioBuffer<float> buffer (std::max (ins, outs), n);
    juce::AudioBuffer<float> dry (ins, n);
    juce::MidiBuffer midi;

    double inputSum = 0.0, outputSum = 0.0, differenceSum = 0.0;
    juce::int64 count = 0;
    // Only channels that exist on both the input and the output side are measured.
    const auto measured = std::min (ins, outs);

    try
    {
        instance.prepareToPlay (sampleRate, n);

        for (int b = 0; b < 16; ++b)
        {
            buffer.clear();
            dry.clear();

            for (int c = 0; c < ins; ++c)
            {
                // Each channel gets its own tone: channel 0 is 220 Hz, channel 1 is 330 Hz,
                // channel 2 is 440 Hz.
                const auto frequency = 220.0 + 110.0 * c;

                for (int i = 0; i < n; ++i)
                {
                    // The time index carries on across blocks, so each sine stays continuous over
                    // all 16 blocks.
                    const auto t = (double) b * n + i;
                    const auto x = (float) (0.2 * std::sin (juce::MathConstants<double>::twoPi * frequency * t / sampleRate));
                    buffer.setSample (c, i, x);
                    dry.setSample (c, i, x);
                }
            }

            instance.processBlock (buffer, midi);

            for (int c = 0; c < measured; ++c)
            {
                for (int i = 0; i < n; ++i)
                {
                    const auto x = (double) dry.getSample (c, i);
                    const auto y = (double) buffer.getSample (c, i);
                    inputSum += x * x;
                    outputSum += y * y;
                    differenceSum += (y - x) * (y - x);
                }

                // count grows by n per measured channel per block: 16 · n · measured in all.
                count += n;
            }
        }

        instance.releaseResources();
    }
    catch (...)
    {
        try
        {
            // Releasing is tried even after a failure, and a throw from it is swallowed, so the
            // probe still reports threw.
            instance.releaseResources();
        }
        catch (...)
        {
        }

        probe.threw = true;
        return probe;
    }

    probe.processed = count > 0;

    if (probe.processed)
    {
        // The RMS values pool all measured channels; for an effect that passes audio through
        // unchanged, input and output both come to about 0.141 (0.2/√2) and the difference to 0.
        probe.inputRms = std::sqrt (inputSum / (double) count);
        probe.outputRms = std::sqrt (outputSum / (double) count);
        probe.differenceRms = std::sqrt (differenceSum / (double) count);
    }

    return probe;
}
