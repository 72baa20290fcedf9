// Confines the hosted effect to some of three bands: the split, the bands' routing around the
// effect, solo, and the dry bands held back by the effect's latency.
#pragma once

#include "dsp/BandSplitter.h"
#include "dsp/InputHistory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

/** Band settings published for the editors. */
struct BandInfo
{
    float lowHz = 200.0f;
    float highHz = 2000.0f;
    int mask = 7;           // bit 0 low, bit 1 mid, bit 2 high: bands sent through the effect
    int slopeDb = 24;
    int solo = 0;           // 0 none, 1 low, 2 mid, 3 high
};

namespace zorbel
{
/** The band split around the hosted effect. With every band on the effect and nothing soloed
    it does nothing and holds no buffers; otherwise it splits each block, sends the chosen bands
    through the effect and adds the others back, as late as the effect's output.

    Threads and guards: the owner keeps the settings under two locks of its own. Every change
    (set, prepare, resize) is made holding both; getInfo and describe need either: the audio
    thread's (the owner's callbackLock) or the message side's (its instanceLock, which a save
    takes alone). The solo band is atomic, so setSolo may be called without them; the buffers
    follow it at the next resize, made under both. split and mix run on the audio thread, under
    the audio thread's lock, and never allocate. */
class BandRouter
{
public:
    enum class Change { none, crossovers, topology };

    /** Takes new settings (`slopeIndex` 0, 1, 2 for 6, 12, 24 dB): a change of the bands on
        the effect or of the slope resizes the buffers (allocates), a change of the crossovers
        only retunes. */
    Change set (float lowHz, float highHz, int mask, int slopeIndex);

    /** Solo a band (1 low, 2 mid, 3 high; anything else: none). True when it changed. */
    bool setSolo (int band) noexcept;

    int getSolo() const noexcept        { return soloBand.load(); }
    BandInfo getInfo() const;

    /** The log's words for the bands on the effect ("low mid (200 / 2000 Hz, 24 dB)", or
        "every band"), with the slope in the words it was asked for in. */
    juce::String describe (int slopeDb) const;

    /** Sizes the buffers and the dry bands' delay for the audio to come (allocates): the
        sample rate, the longest block, the channels of the widest side, the effect's latency. */
    void prepare (double sampleRate, int blockSize, int channels, int effectLatency);

    /** prepare again with what it was last given, for changed settings. */
    void resize();

    /** Samples the dry bands are held back by (the effect's latency while bands are split). */
    int getDryDelay() const noexcept    { return dryDelaySamples; }
    int getBufferChannels() const noexcept { return wetBands.getNumChannels(); }

    //==============================================================================
    // Audio thread

    /** Whether a block of n samples is split (bands are confined or soloed, and buffers are
        ready for it). */
    bool splitsBlock (int n) const noexcept
    {
        return needsSplitter() && lowBand.getNumSamples() >= n && wetBands.getNumSamples() >= n;
    }

    /** Splits the input, holds back what bypasses the effect, and returns the sum of the bands
        that go through the effect. */
    const juce::AudioBuffer<float>& split (const juce::AudioBuffer<float>& input, int n) noexcept;

    /** Writes what is heard into `output`: the soloed band alone, or the effect's output (a mono
        one on every channel) plus the bands that bypass it. False when only a soloed band is
        heard, which is no processed sound. After split, on the same block. */
    bool mix (juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& effectOutput,
              int effectChannels, int n) noexcept;

private:
    bool needsSplitter() const noexcept     { return mask != 7 || soloBand.load() != 0; }
    void retune();

    float lowHz = 200.0f;
    float highHz = 2000.0f;
    int mask = 7;
    int slope = 2;
    std::atomic<int> soloBand { 0 };

    double sampleRate = 44100.0;
    int blockSize = 512, channels = 1, effectLatency = 0;

    BandSplitter splitter;
    juce::AudioBuffer<float> lowBand, midBand, highBand, dryBands, wetBands;
    InputHistory dryDelay;
    int dryDelaySamples = 0;

    // What split found for the block that mix finishes (audio thread).
    int blockChannels = 0;
    juce::AudioBuffer<float>* soloed = nullptr;
};
} // namespace zorbel
