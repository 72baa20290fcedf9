// After each installation, and only while the host is not playing, the scanner thread
// catalogues bundles into the enumeration cache, picks the next roll in advance and goes on
// cataloguing in the background, pacing itself, until every bundle is known.
#include "processor/RollSearch.h"

#include "base/Log.h"
#include "catalogue/Catalogue.h"
#include "presets/PresetCatalogues.h"
#include "processor/PrefetchRules.h"

namespace zorbel
{
void prefetchNextRoll (ScannerJobState& jobs, int generation)
{
    const auto shouldStop = [&jobs, generation]
    {
        return ! jobs.isCurrent (generation) || jobs.hostIsPlaying.load();
    };

    if (! jobs.isCurrent (generation))
        return;

    // A VST3 format object keeps no state for listing folders: a private one does the same
    // as the processor's.
    juce::VST3PluginFormat format;

    const auto batch = prefetch::batchFrom (juce::SystemStats::getEnvironmentVariable ("ZORBEL_PREFETCH_BATCH", "1"));
    warmEnumerationCache (format, batch, shouldStop);

    if (shouldStop())
        return;

    juce::Random random ((juce::int64) juce::Time::getHighResolutionTicks() ^ (juce::int64) (juce::pointer_sized_int) &jobs);

    // Taken before the pick, so that a pick made from folders that change meanwhile is
    // never stored: a folder change drops a stored pick, and this one comes too late for it.
    const auto folders = folderGeneration();

    if (const auto pick = selectFromCache (format, random, {}, shouldStop))
    {
        // Built now so that the preset choice finds this effect's vendor presets ready.
        getProprietaryPresetEntries (*pick);

        bool stored = false;

        {
            const juce::ScopedLock sl (jobs.prefetchLock);

            if (jobs.isCurrent (generation) && folderGeneration() == folders)
            {
                jobs.prefetchedPick = pick;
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

        if (warmEnumerationCache (format, batch, shouldStop) == 0)
        {
            if (! shouldStop() && pass > 0)
                zorbelLog ("cache: catalogue complete - every bundle is known");
            return;
        }

        // Pause as long as the pass took (250 ms to 4 s), in slices, so that a new roll or
        // the processor going away is not kept waiting behind the pause.
        const auto resume = juce::Time::getMillisecondCounterHiRes()
                          + prefetch::pauseAfterPassMs (juce::Time::getMillisecondCounterHiRes() - start);

        while (juce::Time::getMillisecondCounterHiRes() < resume)
        {
            if (shouldStop())
                return;

            juce::Thread::sleep (20);
        }
    }
}
} // namespace zorbel
