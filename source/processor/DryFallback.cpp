/*
 * Records the host's input in a history guarded by a spin lock, so a block that falls back can be
 * replaced by the input delayed by the reported latency. grow allocates a larger history outside
 * the lock and swaps it in under the lock. The audio-thread paths only try the lock and leave the
 * block untouched while it is held.
 */
#include "processor/DryFallback.h"

#include <utility>

namespace zorbel
{
void DryFallback::grow (int channels, int delay, int samplesPerBlock)
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);

        if (! history.isReady() && samplesPerBlock <= 0)
            return;

        if (history.isReady() && history.getNumChannels() >= channels
            && history.getMaxDelay() >= delay && history.getMaxBlock() >= samplesPerBlock)
            return;

        // Sizes only grow: a history of 2 channels, delay 1000 and block 512, asked for (1, 2000,
        // 0), becomes (2, 2000, 512).
        channels = std::max (channels, history.getNumChannels());
        delay = std::max (delay, history.getMaxDelay());
        samplesPerBlock = std::max (samplesPerBlock, history.getMaxBlock());
    }

    // Allocating outside the lock keeps the audio thread's try-lock from failing for the length of
    // the allocation.
    InputHistory larger;
    larger.prepare (channels, delay, samplesPerBlock);

    const juce::SpinLock::ScopedLockType sl (lock);
    std::swap (history, larger);
}

void DryFallback::setLatency (int samples)
{
    // A latency of zero or less needs no room.
    if (samples > 0)
        grow (0, samples, 0);

    latency = samples;
}

// Members initialise in declaration order, so the try-lock is taken before usable and overlong
// read the history.
DryFallback::Block::Block (DryFallback& o, juce::AudioBuffer<float>& b, int n) noexcept
    : owner (o),
      buffer (b),
      numSamples (n),
      held (o.lock),
      usable (held.isLocked() && o.history.isReady() && n >= 1),
      overlong (usable && n > o.history.getMaxBlock())
{
    if (usable && ! overlong)
        owner.history.write (buffer, numSamples);
}

void DryFallback::Block::playLate() noexcept
{
    if (! usable)
        return;

    // An overlong block was never written, so it is delayed in place rather than read back from
    // the history.
    if (overlong)
        owner.history.delayInPlace (buffer, numSamples, owner.latency.load());
    else
        owner.history.readDelayed (buffer, numSamples, owner.latency.load());
}

void DryFallback::delayBypassed (juce::AudioBuffer<float>& buffer) noexcept
{
    const juce::SpinLock::ScopedTryLockType held (lock);

    if (held.isLocked())
        history.delayInPlace (buffer, buffer.getNumSamples(), latency.load());
}
} // namespace zorbel
