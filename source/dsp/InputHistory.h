#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** A whole-sample delay a block at a time: the most recent samples written, read back as they
    were some samples earlier. It keeps the host's input, so that a block which cannot go through
    the hosted effect still comes out as late as the effect's output would (hosts place Zorbel's
    output by the latency it reports, and dry audio on time would jump ahead by that much), and
    it holds back the bands that bypass the effect by the effect's latency.

    prepare() allocates and runs off the audio thread; the rest never allocates. */
class InputHistory
{
public:
    /** Room for `channels` channels, delays of up to `maxDelay` samples and blocks of up to
        `blockSize` samples; the history starts silent. */
    void prepare (int channels, int maxDelay, int blockSize);

    bool isReady() const noexcept       { return length > 0; }
    int getMaxDelay() const noexcept    { return maxDelay; }
    int getMaxBlock() const noexcept    { return maxBlock; }
    int getNumChannels() const noexcept { return ring.getNumChannels(); }

    /** Records samples 0 .. n - 1 of the block (n at most getMaxBlock()). */
    void write (const juce::AudioBuffer<float>& block, int n) noexcept;

    /** Replaces samples 0 .. n - 1 of the block with the n samples written last, as they were
        `delay` samples earlier (n at most getMaxBlock(), delay at most getMaxDelay()). */
    void readDelayed (juce::AudioBuffer<float>& block, int n, int delay) const noexcept;

    /** Records the block and replaces it with itself `delay` samples late, for a block of any
        length. */
    void delayInPlace (juce::AudioBuffer<float>& block, int n, int delay) noexcept;

private:
    juce::AudioBuffer<float> ring;
    int length = 0, writePos = 0, maxDelay = 0, maxBlock = 0;
};
