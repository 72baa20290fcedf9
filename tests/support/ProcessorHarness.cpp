/*
 * Drives a ZorbelProcessor the way a host would. It creates the processor through the plugin entry
 * point, sets its bus layout and rate, and runs audio through it in blocks of varying size. It
 * rolls the processor to a chosen effect by waiting on its display state. noise and maxDifference
 * give repeatable input and a way to compare outputs.
 */
#include "support/ProcessorHarness.h"

namespace zorbel::test
{
std::unique_ptr<ZorbelProcessor> makeProcessor()
{
    // The last argument 0 keeps any value already in the environment, so a run can override these
    // defaults.
    setenv ("ZORBEL_MIN_SPIN_MS", "0", 0);
    setenv ("ZORBEL_PREFETCH", "0", 0);
    // Null if the entry point returns something other than a ZorbelProcessor.
    return std::unique_ptr<ZorbelProcessor> (dynamic_cast<ZorbelProcessor*> (createPluginFilter()));
}

bool rollTo (ZorbelProcessor& p, const juce::PluginDescription& description, int timeoutMs)
{
    // The serial is read before the request, so any later change ends the wait, whether it is
    // success or failure.
    const auto serial = p.getDisplayState().serial;
    ZorbelProcessorTestAccess::setPrefetchedPick (p, description);
    p.requestRandomize();

    return pumpUntil ([&]
    {
        const auto state = p.getDisplayState();
        return state.serial != serial || state.phase == ZorbelProcessor::Error;
    }, timeoutMs) && p.getDisplayState().phase == ZorbelProcessor::Ready;
}

void prepare (ZorbelProcessor& p, double sampleRate, int blockSize, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    p.setBusesLayout (layout);
    p.setRateAndBufferSizeDetails (sampleRate, blockSize);
    p.prepareToPlay (sampleRate, blockSize);
}

juce::AudioBuffer<float> process (ZorbelProcessor& p, const juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes)
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    size_t next = 0;

    for (int start = 0; start < output.getNumSamples();)
    {
        // Block sizes cycle, and the last block is cut to what remains: 1000 samples with {256,
        // 100} run as 256, 100, 256, 100, 256, then 32.
        const auto size = std::min (blockSizes[next++ % blockSizes.size()], output.getNumSamples() - start);
        // The block points into `output`, so the processor works in place on the copy.
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, size);
        p.processBlock (block, midi);
        start += size;
    }

    return output;
}

juce::AudioBuffer<float> noise (int channels, int samples, float amplitude, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);

    // nextFloat lies in [0, 1), so each sample lies in [-amplitude, amplitude), and the same seed
    // gives the same buffer.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

float maxDifference (const juce::AudioBuffer<float>& a, int aOffset, const juce::AudioBuffer<float>& b, int bOffset,
                     int channels, int samples)
{
    float worst = 0.0f;

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            worst = std::max (worst, std::abs (a.getSample (c, aOffset + i) - b.getSample (c, bOffset + i)));

    return worst;
}
} // namespace zorbel::test
