#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <optional>

namespace zorbel
{
/** What the scanner pool's jobs (the bundle count, the roll worker, the prefetch) share with
    the processor that queued them. Each job holds it through a shared pointer and never holds
    the processor, so it is still there for a job that runs on after its processor has gone.
    What a job has to give the processor itself it posts to the message thread, where a weak
    reference finds the processor or nothing. */
struct ScannerJobState
{
    /** The roll generation. Written on the message thread and by the processor's destructor;
        read by the jobs. */
    std::atomic<int> rollGeneration { 0 };

    /** Set by the processor's destructor: every job stops at its next check. */
    std::atomic<bool> processorGone { false };

    /** Written by the audio thread; the prefetch job steps aside while it is true. */
    std::atomic<bool> hostIsPlaying { false };

    /** Guards prefetchedPick: the prefetch job stores it, the message thread takes or drops it. */
    juce::CriticalSection prefetchLock;
    std::optional<juce::PluginDescription> prefetchedPick;

    /** True while the processor is there and `generation` is still the current roll. Any thread. */
    bool isCurrent (int generation) const noexcept
    {
        return ! processorGone.load() && rollGeneration.load() == generation;
    }
};

/** How long a processor's destructor waits for its scanner pool's jobs, from the text of
    ZORBEL_JOB_WAIT_MS (read as 10000 when it is unset): a whole number of milliseconds from 0
    to 10000. */
inline int jobWaitMsFrom (const juce::String& setting)
{
    return juce::jlimit (0, 10000, setting.getIntValue());
}

/** Ends a processor's scanner pool: asks its jobs to stop and waits up to `waitMs` for them.
    A job still running then (held up by a slow disk or a lock) is left to finish on its own: a
    thread of its own waits for it and then ends the pool, so the caller goes on and no thread
    is killed in the middle of its work. Called by the processor's destructor. */
void endScannerPool (std::unique_ptr<juce::ThreadPool> pool, int waitMs);

/** How many pools left to finish on their own have not ended yet. Any thread. */
int scannerPoolsStillEnding() noexcept;
} // namespace zorbel
