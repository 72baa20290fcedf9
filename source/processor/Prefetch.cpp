// After each installation, and only while the host is not playing, the worker thread
// catalogues bundles into the enumeration cache, picks the next roll in advance and goes on
// cataloguing in the background, pacing itself, until every bundle is known.
#include "processor/PluginProcessor.h"

#include "base/Log.h"
#include "catalogue/Catalogue.h"
#include "presets/PresetCatalogues.h"
#include "processor/PrefetchRules.h"

using zorbel::quoted;

void ZorbelProcessor::schedulePrefetchAfterSettle()
{
    if (juce::SystemStats::getEnvironmentVariable ("ZORBEL_PREFETCH", "1").trim() == "0")
        return;

    const auto delay = zorbel::prefetch::delayMsFrom (juce::SystemStats::getEnvironmentVariable ("ZORBEL_PREFETCH_DELAY_MS", "3000"));

    juce::Timer::callAfterDelay (delay,
        [weak = juce::WeakReference<ZorbelProcessor> (this), generation = rollGeneration.load()]
        {
            if (auto* self = weak.get())
                if (self->rollGeneration.load() == generation)
                    self->runPrefetch();
        });
}

void ZorbelProcessor::runPrefetch()
{
    {
        const juce::ScopedLock sl (prefetchLock);
        if (prefetchedPick.has_value())
            return;
    }

    if (isBusy())
        return;

    if (hostIsPlaying.load())
    {
        schedulePrefetchAfterSettle();
        return;
    }

    // The job holds the jobs' shared state, never the processor: it may outlive the processor.
    scannerPool->addJob ([jobs = jobState, generation = rollGeneration.load()]
    {
        const auto shouldStop = [&jobs, generation]
        {
            return ! jobs->isCurrent (generation) || jobs->hostIsPlaying.load();
        };

        if (! jobs->isCurrent (generation))
            return;

        // A VST3 format object keeps no state for listing folders: a private one does the same
        // as the processor's.
        juce::VST3PluginFormat format;

        const auto batch = zorbel::prefetch::batchFrom (juce::SystemStats::getEnvironmentVariable ("ZORBEL_PREFETCH_BATCH", "1"));
        zorbel::warmEnumerationCache (format, batch, shouldStop);

        if (shouldStop())
            return;

        juce::Random random ((juce::int64) juce::Time::getHighResolutionTicks() ^ (juce::int64) (juce::pointer_sized_int) jobs.get());

        // Taken before the pick, so that a pick made from folders that change meanwhile is
        // never stored: a folder change drops a stored pick, and this one comes too late for it.
        const auto folders = zorbel::folderGeneration();

        if (const auto pick = zorbel::selectFromCache (format, random, {}, shouldStop))
        {
            // Built now so that the preset choice finds this effect's vendor presets ready.
            getProprietaryPresetEntries (*pick);

            bool stored = false;

            {
                const juce::ScopedLock sl (jobs->prefetchLock);

                if (jobs->isCurrent (generation) && zorbel::folderGeneration() == folders)
                {
                    jobs->prefetchedPick = pick;
                    stored = true;
                }
            }

            if (stored)
                zorbelLog ("prefetch: next roll is ready - " + quoted (pick->name));
        }

        for (int pass = 0; pass < 4000; ++pass)
        {
            if (shouldStop())
                return;

            const auto start = juce::Time::getMillisecondCounterHiRes();

            if (zorbel::warmEnumerationCache (format, batch, shouldStop) == 0)
            {
                if (! shouldStop() && pass > 0)
                    zorbelLog ("cache: catalogue complete - every bundle is known");
                return;
            }

            // Pause as long as the pass took (250 ms to 4 s), in slices, so that a new roll or
            // the processor going away is not kept waiting behind the pause.
            const auto resume = juce::Time::getMillisecondCounterHiRes()
                              + zorbel::prefetch::pauseAfterPassMs (juce::Time::getMillisecondCounterHiRes() - start);

            while (juce::Time::getMillisecondCounterHiRes() < resume)
            {
                if (shouldStop())
                    return;

                juce::Thread::sleep (20);
            }
        }
    });
}
