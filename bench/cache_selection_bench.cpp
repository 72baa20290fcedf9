// One roll from the enumeration cache (selectFromCache) over synthesised catalogues of 1,000,
// 10,000 and 50,000 effect types, two per bundle, with a full roll history. Large catalogues
// skip the coverage test, so the figure is the pool build, the weights, the cap and the draw.
#include <benchmark/benchmark.h>

#include "catalogue/Catalogue.h"

#include <cstdlib>

namespace
{
struct CatalogueRig
{
    juce::ScopedJuceInitialiser_GUI juce;   // a plug-in format is a message listener
    juce::File folder;
    juce::VST3PluginFormat format;
    int types = 0;

    static CatalogueRig& get()
    {
        static CatalogueRig rig;
        return rig;
    }

    CatalogueRig()
    {
        // Keep the user's own catalogue files out of it: a sandbox home of its own.
        const auto sandbox = juce::File::createTempFile ("zorbel-bench-home");
        sandbox.createDirectory();
        setenv ("HOME", sandbox.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
        setenv ("ZORBEL_LOG", "0", 1);

        folder = sandbox.getChildFile ("vst3");
        folder.createDirectory();

        rack::scan::Folders config;
        config.useStandard = false;
        config.folders.add (folder.getFullPathName());
        zorbel::storeScanFolders (config);
    }

    /** Replaces the cache with `count` types, two per bundle, over 10 families and 200 makers,
        and fills the history as forty rolls would. */
    void fill (int count)
    {
        if (count == types)
            return;

        static const char* const categories[] = { "Fx|Reverb", "Fx|Delay", "Fx|Modulation", "Fx|Distortion",
                                                  "Fx|Filter", "Fx|Dynamics", "Fx|EQ", "Fx|Analyzer",
                                                  "Fx|Tools", "Fx|Spatial" };
        rack::roll::History history;

        {
            const juce::ScopedLock sl (zorbel::enumerationCacheLock());
            zorbel::loadEnumerationCacheIfNeeded();
            auto& cache = zorbel::enumerationCache();
            cache.clear();

            for (int b = 0; b < count / 2; ++b)
            {
                const auto bundle = folder.getChildFile ("Vendor " + juce::String (b % 200))
                                          .getChildFile ("Effect Bundle " + juce::String (b) + ".vst3");
                CachedBundle entry;
                entry.modTime = 1;

                for (int t = 0; t < 2; ++t)
                {
                    juce::PluginDescription d;
                    d.name = "Effect " + juce::String (b) + (t == 0 ? " Stereo" : " Mono");
                    d.descriptiveName = d.name;
                    d.pluginFormatName = "VST3";
                    d.category = categories[(b + t) % 10];
                    d.manufacturerName = "Vendor " + juce::String (b % 200);
                    d.version = "1.2.3";
                    d.fileOrIdentifier = bundle.getFullPathName();
                    d.uniqueId = b * 2 + t;
                    d.numInputChannels = 2;
                    d.numOutputChannels = 2;
                    entry.types.add (d);

                    if (b % 37 == 0 && history.plugins.size() < 40)
                        history.remember (rack::roll::pluginKey (d.fileOrIdentifier, d.name),
                                          rack::roll::makerKey (d.manufacturerName),
                                          rack::roll::familyOf (d.name, d.category), 40);
                }

                cache[bundle.getFullPathName().toStdString()] = std::move (entry);
            }
        }

        {
            const juce::ScopedLock sl (zorbel::rollHistoryLock());
            zorbel::loadRollHistoryIfNeeded();
            zorbel::rollHistory() = history;
        }

        types = count;
    }
};

void selectFromCache (benchmark::State& state)
{
    auto& rig = CatalogueRig::get();
    rig.fill ((int) state.range (0));
    juce::Random random (12345);

    for (auto _ : state)
    {
        auto pick = zorbel::selectFromCache (rig.format, random, {});
        if (! pick.has_value())
            state.SkipWithError ("the cache refused to serve the roll");
        benchmark::DoNotOptimize (pick);
    }

    state.SetComplexityN (state.range (0));
    state.counters["types"] = (double) state.range (0);
}
/** A roll right after a background enumeration replaced one cache entry: the selection
    re-derives that entry and rebuilds its key tables. */
void selectFromCacheAfterOneChange (benchmark::State& state)
{
    auto& rig = CatalogueRig::get();
    rig.fill ((int) state.range (0));
    juce::Random random (12345);
    int changed = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        {
            const juce::ScopedLock sl (zorbel::enumerationCacheLock());
            auto& cache = zorbel::enumerationCache();
            auto entry = std::next (cache.begin(), (long) (changed++ % (int) cache.size()));
            auto copy = entry->second;
            copy.modTime += 1;
            copy.types.getReference (0).version = "2." + juce::String (changed);
            entry->second = std::move (copy);
        }
        state.ResumeTiming();

        auto pick = zorbel::selectFromCache (rig.format, random, {});
        benchmark::DoNotOptimize (pick);
    }

    state.SetComplexityN (state.range (0));
}
} // namespace

BENCHMARK (selectFromCacheAfterOneChange)->Arg (1000)->Arg (10000)->Arg (50000)->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);
BENCHMARK (selectFromCache)->Arg (1000)->Arg (10000)->Arg (50000)->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);
