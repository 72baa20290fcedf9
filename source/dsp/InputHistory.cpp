/*
 * Keeps recent input in a ring buffer `length` samples long, where `length` = maxDelay + maxBlock.
 * write() records each block at writePos and moves writePos past it. readDelayed() goes back n +
 * delay samples from writePos, so a block must be written before it is read back. The longest
 * read-back, maxBlock + maxDelay, therefore reaches exactly the oldest sample not yet overwritten.
 */
#include "dsp/InputHistory.h"

void InputHistory::prepare (int channels, int newMaxDelay, int blockSize)
{
    maxDelay = std::max (0, newMaxDelay);
    maxBlock = std::max (1, blockSize);
    length = maxDelay + maxBlock;
    writePos = 0;
    ring.setSize (std::max (1, channels), length);
    ring.clear();
}

void InputHistory::write (const juce::AudioBuffer<float>& block, int n) noexcept
{
    if (! isReady() || n <= 0)
        return;

    // Clamping to maxBlock, which is never more than `length`, means each copy wraps at most once:
    // a tail at writePos and a head at 0.
    n = std::min (n, maxBlock);
    const auto first = std::min (n, length - writePos);
    const auto channels = std::min (block.getNumChannels(), ring.getNumChannels());

    // Ring channels the block lacks are cleared rather than left as they are, so a later read of
    // them gives silence, not stale audio.
    for (int c = 0; c < ring.getNumChannels(); ++c)
    {
        auto* out = ring.getWritePointer (c);

        if (c < channels)
        {
            const auto* in = block.getReadPointer (c);
            juce::FloatVectorOperations::copy (out + writePos, in, first);
            juce::FloatVectorOperations::copy (out, in + first, n - first);
        }
        else
        {
            juce::FloatVectorOperations::clear (out + writePos, first);
            juce::FloatVectorOperations::clear (out, n - first);
        }
    }

    writePos = (writePos + n) % length;
}

void InputHistory::readDelayed (juce::AudioBuffer<float>& block, int n, int delay) const noexcept
{
    if (! isReady() || n <= 0)
        return;

    n = std::min (n, maxBlock);
    delay = juce::jlimit (0, maxDelay, delay);

    // C++ % can return a negative result, so `length` is added before the second %. With length
    // 164, writePos 10, n 64 and delay 100: (10 - 164) % 164 = -154, and -154 + 164 = 10.
    const auto start = ((writePos - n - delay) % length + length) % length;
    const auto first = std::min (n, length - start);

    for (int c = 0; c < std::min (block.getNumChannels(), ring.getNumChannels()); ++c)
    {
        const auto* in = ring.getReadPointer (c);
        auto* out = block.getWritePointer (c);
        juce::FloatVectorOperations::copy (out, in + start, first);
        juce::FloatVectorOperations::copy (out + first, in, n - first);
    }
}

void InputHistory::delayInPlace (juce::AudioBuffer<float>& block, int n, int delay) noexcept
{
    if (! isReady())
        return;

    for (int done = 0; done < n;)
    {
        const auto chunk = std::min (maxBlock, n - done);
        // The buffer refers to the block's own memory from sample `done` onwards, so write() and
        // readDelayed() work on that chunk in place.
        juce::AudioBuffer<float> part (block.getArrayOfWritePointers(), block.getNumChannels(), done, chunk);
        write (part, chunk);
        readDelayed (part, chunk, delay);
        done += chunk;
    }
}
