#pragma once

#include "base/Log.h"
#include "processor/EmbeddedWindows.h"
#include "processor/PluginProcessor.h"
#include "support/TestSupport.h"

#include <memory>
#include <utility>

/** Reaches into the processor where a test must set up or observe what no public call shows. */
struct ZorbelProcessorTestAccess
{
    static void setPrefetchedPick (ZorbelProcessor& p, const juce::PluginDescription& d)
    {
        const juce::ScopedLock sl (p.prefetchLock);
        p.prefetchedPick = d;
    }

    static std::optional<juce::PluginDescription> prefetchedPick (ZorbelProcessor& p)
    {
        const juce::ScopedLock sl (p.prefetchLock);
        return p.prefetchedPick;
    }

    static bool hasPrefetchedPick (ZorbelProcessor& p)
    {
        const juce::ScopedLock sl (p.prefetchLock);
        return p.prefetchedPick.has_value();
    }

    static bool hasPendingRestore (ZorbelProcessor& p)
    {
        const juce::ScopedLock sl (p.pendingRestoreLock);
        return p.pendingRestore.has_value();
    }

    static juce::PluginDescription hostedDescription (ZorbelProcessor& p)
    {
        const juce::ScopedLock sl (p.callbackLock);
        return p.hostedDescription;
    }

    /** Replaces the display state without a change message: what an editor then reads. */
    static void setDisplay (ZorbelProcessor& p, const ZorbelProcessor::DisplayState& state)
    {
        const juce::ScopedLock sl (p.displayLock);
        p.display = state;
    }

    static juce::CriticalSection& callbackLock (ZorbelProcessor& p)     { return p.callbackLock; }
    static juce::CriticalSection& prefetchLock (ZorbelProcessor& p)     { return p.prefetchLock; }
    static juce::ThreadPool& scannerPool (ZorbelProcessor& p)           { return *p.scannerPool; }
    static int dryDelaySamples (ZorbelProcessor& p)                      { return p.dryDelaySamples; }
    static int bandBufferChannels (ZorbelProcessor& p)                   { return p.wetBands.getNumChannels(); }
    static bool timerRunning (ZorbelProcessor& p)                        { return p.isTimerRunning(); }

    /** Hosts an instance of the test's own, as an install would leave it for the editors (the
        audio path is not prepared for it). */
    static void setHostedPlugin (ZorbelProcessor& p, std::unique_ptr<juce::AudioPluginInstance> instance)
    {
        const juce::ScopedLock sl (p.callbackLock);
        zorbel::deleteAfterEmbeddings (std::exchange (p.hostedPlugin, std::move (instance)));
    }

    static void beginLoad (ZorbelProcessor& p, const juce::PluginDescription& d)
    {
        p.beginPluginLoad (d, {}, false, p.rollGeneration.load());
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
