// The host's recent input, kept so that a block which cannot go through the hosted effect still
// comes out as late as the latency the host is told.
#pragma once

#include "dsp/InputHistory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace zorbel
{
/** Every block the host gives is recorded; one that falls back to dry (no effect, the effect
    busy, stopped or out of step) is replaced by the input as it was the reported latency
    earlier, so the host, which places Zorbel's output by that latency, hears no jump.

    Threads: the audio thread records and plays through a Block, and delays bypassed blocks; the
    message side (the host's preparation, an installation, a latency change) grows the history
    and sets the latency. `lock` guards `history`: the audio thread only tries it (a block passes
    untouched when it is busy), the other side holds it just long enough to swap in a larger
    history, allocated beforehand. `latency` is atomic. */
class DryFallback
{
public:
    /** Makes room for `channels`, delays up to `delay` and blocks up to `samplesPerBlock` (any
        may be 0: what is there already is kept). Before the first preparation, with no block
        size, there is nothing to grow. Allocates; never on the audio thread. */
    void grow (int channels, int delay, int samplesPerBlock);

    /** The latency the host is told; room for it is made first, so that a block that falls
        back never waits for more than the history holds. Not on the audio thread. */
    void setLatency (int samples);

    int getLatency() const noexcept     { return latency.load(); }

    /** One host block on the audio thread: recorded when it is made (unless it is longer than
        the history takes at once; such a block is recorded as it falls back, as the effect takes
        no block longer than it was prepared for either). Never allocates or blocks. */
    class Block
    {
    public:
        Block (DryFallback& owner, juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

        /** Longer than the history takes at once: it cannot go through the effect. */
        bool isOverlong() const noexcept    { return overlong; }

        /** Replaces the block with the input as late as the reported latency. */
        void playLate() noexcept;

    private:
        DryFallback& owner;
        juce::AudioBuffer<float>& buffer;
        const int numSamples;
        const juce::SpinLock::ScopedTryLockType held;
        const bool usable, overlong;

        JUCE_DECLARE_NON_COPYABLE (Block)
    };

    /** A bypassed block comes out as late as the latency, as hosts expect of a bypassed effect.
        Audio thread. */
    void delayBypassed (juce::AudioBuffer<float>& buffer) noexcept;

private:
    juce::SpinLock lock;
    InputHistory history;
    std::atomic<int> latency { 0 };
};
} // namespace zorbel
