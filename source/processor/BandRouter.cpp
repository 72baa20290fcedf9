/*
 * Keeps the band-split settings and, on the audio thread, splits each block, sends some bands
 * through the hosted effect and adds the others back. set decides whether a change needs new
 * buffers (the bands on the effect or the slope changed) or only new crossover coefficients.
 * prepare and resize size the five band buffers and the dry delay, or free them all when no split
 * is needed. For each block, split must run before mix: it records the channel count and the
 * soloed buffer that mix then reads.
 */
#include "processor/BandRouter.h"

namespace zorbel
{
BandRouter::Change BandRouter::set (float newLowHz, float newHighHz, int newMask, int slopeIndex)
{
    // A new mask or slope needs the buffers and the splitter's mode redone; moving a crossover
    // alone needs only new coefficients.
    const auto topologyChanged = newMask != mask || slopeIndex != slope;

    // Near-equal frequencies with the same mask and slope count as no change, so repeating the
    // same settings neither retunes nor resizes.
    if (! topologyChanged && juce::approximatelyEqual (newLowHz, lowHz) && juce::approximatelyEqual (newHighHz, highHz))
        return Change::none;

    lowHz = newLowHz;
    highHz = newHighHz;
    mask = newMask;
    slope = slopeIndex;

    if (topologyChanged)
    {
        // resize retunes and updates the coefficients itself when a split is needed, so the
        // crossovers just stored take effect there.
        resize();
        return Change::topology;
    }

    retune();
    splitter.updateCoefficients();
    return Change::crossovers;
}

bool BandRouter::setSolo (int band) noexcept
{
    // Out-of-range values such as 4 or -1 become 0 (no solo), so the exchange reports a change
    // only if a band was soloed before.
    const auto value = (band >= 1 && band <= 3) ? band : 0;
    return soloBand.exchange (value) != value;
}

BandInfo BandRouter::getInfo() const
{
    BandInfo info;
    info.lowHz = lowHz;
    info.highHz = highHz;
    info.mask = mask;
    // Slope index 0 gives 6 dB, 1 gives 12, and any other value gives 24.
    info.slopeDb = slope == 0 ? 6 : (slope == 1 ? 12 : 24);
    info.solo = soloBand.load();
    return info;
}

juce::String BandRouter::describe (int slopeDb) const
{
    // Mask 7 has all three band bits set; any larger value is also described as every band.
    if (mask >= 7)
        return "every band";

    juce::String description;
    if ((mask & 1) != 0) description << "low ";
    if ((mask & 2) != 0) description << "mid ";
    if ((mask & 4) != 0) description << "high ";
    // The crossovers are truncated to whole hertz: mask 3 with 199.6 and 2000 Hz at 24 dB reads
    // "low mid (199 / 2000 Hz, 24 dB)".
    description << "(" << (int) lowHz << " / " << (int) highHz << " Hz, " << slopeDb << " dB)";
    return description;
}

void BandRouter::retune()
{
    // Clamping uses the rate the splitter was last prepared with; resize prepares it first, so
    // that path uses the current rate.
    const auto crossovers = BandSplitter::clampCrossovers (lowHz, highHz, splitter.sampleRate);
    splitter.lowHz = crossovers.lowHz;
    splitter.highHz = crossovers.highHz;
}

void BandRouter::prepare (double newSampleRate, int newBlockSize, int newChannels, int newEffectLatency)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    channels = newChannels;
    effectLatency = newEffectLatency;
    resize();
}

void BandRouter::resize()
{
    juce::AudioBuffer<float>* bands[] = { &lowBand, &midBand, &highBand, &dryBands, &wetBands };

    if (! needsSplitter())
    {
        // A buffer is resized only if it is not already empty. With no split needed, splitsBlock
        // reports false for any block.
        for (auto* band : bands)
            if (band->getNumChannels() > 0 || band->getNumSamples() > 0)
                band->setSize (0, 0);

        dryDelaySamples = 0;
        return;
    }

    // At least one sample, so the buffers exist even when the block size is zero.
    const auto samples = std::max (1, blockSize);

    for (auto* band : bands)
        if (band->getNumChannels() != channels || band->getNumSamples() != samples)
            band->setSize (channels, samples, false, true, true);

    splitter.prepare (sampleRate, channels);

    // Filter state is cleared only when the slope changes, so a resize for new channels or a new
    // block size keeps the running state.
    if (splitter.mode != slope)
    {
        splitter.mode = slope;
        splitter.clearState();
    }

    retune();
    splitter.updateCoefficients();

    // A negative latency counts as no delay.
    dryDelaySamples = std::max (effectLatency, 0);
    dryDelay.prepare (channels, dryDelaySamples, samples);
}

const juce::AudioBuffer<float>& BandRouter::split (const juce::AudioBuffer<float>& input, int n) noexcept
{
    // The smaller of the two channel counts, which mix also loops over.
    blockChannels = std::min (wetBands.getNumChannels(), input.getNumChannels());

    splitter.split (input, lowBand, midBand, highBand, n);
    bands::route (lowBand, midBand, highBand, mask, wetBands, dryBands, blockChannels, n);

    const auto solo = soloBand.load();
    // The solo is read once per block, so mix uses the same band even if setSolo runs in between.
    soloed = solo == 1 ? &lowBand : solo == 2 ? &midBand : solo == 3 ? &highBand : nullptr;

    // The bands that bypass the effect come out as late as the effect's output; a soloed band,
    // which is all that is heard, likewise.
    if (dryDelaySamples > 0)
    {
        auto& late = soloed != nullptr ? *soloed : dryBands;
        // Wraps the existing channel pointers without allocating, limited to blockChannels
        // channels and n samples.
        juce::AudioBuffer<float> heard (late.getArrayOfWritePointers(), blockChannels, n);
        dryDelay.delayInPlace (heard, n, dryDelaySamples);
    }

    return wetBands;
}

bool BandRouter::mix (juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& effectOutput,
                      int effectChannels, int n) noexcept
{
    // Every output channel is cleared first, so channels beyond blockChannels come out silent.
    output.clear();

    if (soloed != nullptr)
    {
        for (int c = 0; c < blockChannels; ++c)
            output.copyFrom (c, 0, *soloed, c, 0, n);

        return false;
    }

    for (int c = 0; c < blockChannels; ++c)
    {
        // A mono effect (effectChannels 1) feeds its channel 0 to every output channel. With a
        // stereo effect and three channels, channel 2 gets -1 and carries the dry bands only.
        const auto effectChannel = c < effectChannels ? c : (effectChannels == 1 ? 0 : -1);
        auto* out = output.getWritePointer (c);

        if (effectChannel >= 0)
            juce::FloatVectorOperations::add (out, effectOutput.getReadPointer (effectChannel), dryBands.getReadPointer (c), n);
        else
            juce::FloatVectorOperations::copy (out, dryBands.getReadPointer (c), n);
    }

    return true;
}
} // namespace zorbel
