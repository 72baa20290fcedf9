#pragma once

#include "base/Log.h"
#include "processor/EmbeddedWindows.h"
#include "processor/PluginProcessor.h"
#include "support/TestSupport.h"

#include <memory>
#include <utility>

/** Reaches the processor's parts where a test must set up or observe what no public call
    shows. */
struct ZorbelProcessorTestAccess
{
    static juce::CriticalSection& callbackLock (ZorbelProcessor& p) { return p.callbackLock; }

    static void setPrefetchedPick (ZorbelProcessor& p, const juce::PluginDescription& d)   { p.rolls.setPrefetchedPick (d); }
    static std::optional<juce::PluginDescription> prefetchedPick (ZorbelProcessor& p)     { return p.rolls.getPrefetchedPick(); }
    static bool hasPrefetchedPick (ZorbelProcessor& p)                                     { return prefetchedPick (p).has_value(); }
    static bool hasPendingRestore (ZorbelProcessor& p)                                     { return p.project.hasPendingRestore(); }
    static juce::CriticalSection& prefetchLock (ZorbelProcessor& p)                        { return p.rolls.getPrefetchLock(); }
    static juce::ThreadPool& scannerPool (ZorbelProcessor& p)                              { return p.rolls.getPool(); }
    static bool timerRunning (ZorbelProcessor& p)                                          { return p.matcher.isSettling(); }

    static int dryDelaySamples (ZorbelProcessor& p)
    {
        const juce::ScopedLock sl (p.callbackLock);
        return p.bands.getDryDelay();
    }

    static int bandBufferChannels (ZorbelProcessor& p)
    {
        const juce::ScopedLock sl (p.callbackLock);
        return p.bands.getBufferChannels();
    }

    static juce::PluginDescription hostedDescription (ZorbelProcessor& p)
    {
        const juce::ScopedLock sl (p.callbackLock);
        return p.slot.getDescription();
    }

    /** Replaces the display state without a change message: what an editor then reads. */
    static void setDisplay (ZorbelProcessor& p, const ZorbelProcessor::DisplayState& state)
    {
        p.rolls.replaceStatus (state);
    }

    /** Hosts an instance of the test's own, as an install would leave it for the editors (the
        audio path is not prepared for it). */
    static void setHostedPlugin (ZorbelProcessor& p, std::unique_ptr<juce::AudioPluginInstance> instance)
    {
        std::unique_ptr<juce::AudioPluginInstance> previous;
        {
            const juce::ScopedLock il (p.instanceLock);
            const juce::ScopedLock sl (p.callbackLock);
            previous = p.slot.swap (std::move (instance), {}, p.currentBlockSize);
        }

        zorbel::HostedSlot::letGo (std::move (previous), {}, false);
    }

    static void beginLoad (ZorbelProcessor& p, const juce::PluginDescription& d)
    {
        p.rolls.beginPluginLoad (d, {}, false, p.rolls.getGeneration());
    }
};

namespace zorbel::test
{
/** A processor as a host makes it, with the usual test settings: no minimum spin, no
    prefetch. */
std::unique_ptr<ZorbelProcessor> makeProcessor();

/** Rolls the processor to a given effect through the real road (a prefetched pick taken by
    requestRandomize) and waits until it is installed; false on time-out or error. */
bool rollTo (ZorbelProcessor& p, const juce::PluginDescription& description, int timeoutMs = 20000);

/** Prepares the processor for stereo (or mono) blocks. */
void prepare (ZorbelProcessor& p, double sampleRate, int blockSize, int channels = 2);

/** Runs a whole buffer through the processor in blocks of the given sizes (cycled). */
juce::AudioBuffer<float> process (ZorbelProcessor& p, const juce::AudioBuffer<float>& input, const std::vector<int>& blockSizes);

/** Deterministic noise in [-amplitude, amplitude]. */
juce::AudioBuffer<float> noise (int channels, int samples, float amplitude = 0.5f, juce::int64 seed = 1);

/** The largest absolute difference between two buffers over the given range. */
float maxDifference (const juce::AudioBuffer<float>& a, int aOffset, const juce::AudioBuffer<float>& b, int bOffset,
                     int channels, int samples);
} // namespace zorbel::test
