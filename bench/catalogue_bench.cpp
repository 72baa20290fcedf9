// The catalogue on a large installation: loading and saving "plugin-cache.xml" with 5,000
// bundles and 10,000 plug-in types, and the walk for candidates over 2,000 bundle folders.
// Everything lives in a sandbox folder of its own (HOME is pointed there), never in the
// user's application data.
#include <benchmark/benchmark.h>

#include "catalogue/CatalogueState.h"
#include "support/CatalogueTestSupport.h"

#include <cstdlib>

namespace
{
// Builds a fixed description from the indices. For example, bundle 7 type 1 gives "Effect 7 Mono",
// Fx|Delay, "Maker 7", version 1.2.7, deprecatedUid 15 and uniqueId 0x40000000 + 15.
juce::PluginDescription typeFor (const juce::File& bundle, int bundleIndex, int typeIndex)
{
    juce::PluginDescription d;
    d.name = "Effect " + juce::String (bundleIndex) + (typeIndex == 0 ? " Stereo" : " Mono");
    d.descriptiveName = d.name;
    d.pluginFormatName = "VST3";
    d.category = typeIndex == 0 ? "Fx|Reverb" : "Fx|Delay";
    d.manufacturerName = "Maker " + juce::String (bundleIndex % 97);
    d.version = "1.2." + juce::String (bundleIndex % 10);
    d.fileOrIdentifier = bundle.getFullPathName();
    d.lastFileModTime = juce::Time (1700000000000LL);
    d.lastInfoUpdateTime = juce::Time (1700000000000LL);
    d.deprecatedUid = bundleIndex * 2 + typeIndex;
    d.uniqueId = 0x40000000 + bundleIndex * 2 + typeIndex;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    d.hasSharedContainer = true;
    return d;
}

// Points HOME at root/home and unsets XDG_CONFIG_HOME, so the catalogue's files resolve inside the
// sandbox. The destructor deletes the whole tree at static destruction.
struct Sandbox
{
    juce::File root;

    Sandbox()
    {
        root = juce::File::createTempFile ("zorbel-catalogue-bench");
        root.createDirectory();
        setenv ("HOME", root.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
        setenv ("ZORBEL_LOG", "0", 1);
    }

    ~Sandbox()  { root.deleteRecursively(); }
};

Sandbox& sandbox()
{
    // A function-local static, so the sandbox and its HOME exist once, from the first call on.
    static Sandbox box;
    return box;
}

/** 5,000 bundle folders on disk and a cache file that lists them with two types each. */
struct CacheRig
{
    static constexpr int bundles = 5000;

    CacheRig()
    {
        const auto folder = sandbox().root.getChildFile ("cached");
        auto& state = zorbel::enumerationCacheState();
        const juce::ScopedLock sl (state.lock);
        // Marked loaded under the lock, so a later loadEnumerationCacheIfNeeded does not read a
        // file over the entries written here.
        state.loaded = true;

        for (int i = 0; i < bundles; ++i)
        {
            // Puts one hundred bundles in each vendor folder: i / 100 gives 50 vendors for 5,000
            // bundles.
            const auto bundle = zorbel::test::makeBundleFolder (folder.getChildFile ("Vendor " + juce::String (i / 100)),
                                                                "Bundle " + juce::String (i));
            CachedBundle entry;
            // Takes the modification time from the real folder, so the saved entries match what is
            // on disk.
            entry.modTime = zorbel::bundleModificationTime (bundle.getFullPathName());
            entry.types.add (typeFor (bundle, i, 0), typeFor (bundle, i, 1));
            state.bundles[bundle.getFullPathName().toStdString()] = entry;
        }

        // The save runs only after dirty is set, and BM_SavePluginCache sets it again before every
        // save.
        state.dirty = true;
        zorbel::saveEnumerationCache();
    }

    static CacheRig& get()
    {
        // Calls sandbox first, so HOME is redirected before the rig writes or saves anything.
        sandbox();
        static CacheRig rig;
        return rig;
    }
};

void BM_LoadPluginCache (benchmark::State& state)
{
    CacheRig::get();
    auto& cache = zorbel::enumerationCacheState();

    for (auto _ : state)
    {
        const juce::ScopedLock sl (cache.lock);
        // Clearing loaded and the entries makes each iteration read and parse the whole file
        // again.
        cache.loaded = false;
        cache.bundles.clear();
        zorbel::loadEnumerationCacheIfNeeded();
        benchmark::DoNotOptimize (cache.bundles.size());
    }

    // Checked once after timing: a short load marks the run as an error rather than reporting a
    // misleading time.
    if (cache.bundles.size() != (size_t) CacheRig::bundles)
        state.SkipWithError ("the cache did not load every bundle");

    state.counters["bundles"] = (double) cache.bundles.size();
}
BENCHMARK (BM_LoadPluginCache)->Unit (benchmark::kMillisecond);

void BM_SavePluginCache (benchmark::State& state)
{
    CacheRig::get();
    auto& cache = zorbel::enumerationCacheState();

    for (auto _ : state)
    {
        const juce::ScopedLock sl (cache.lock);
        cache.dirty = true;
        zorbel::saveEnumerationCache();
    }

    state.counters["bytes"] = (double) zorbel::pluginCacheFile().getSize();
}
BENCHMARK (BM_SavePluginCache)->Unit (benchmark::kMillisecond);

/** 2,000 bundle folders in 20 vendor folders, some nested one level deeper. */
struct WalkRig
{
    static constexpr int bundles = 2000;
    // Declared before folder, so the initialiser exists before anything else the rig builds.
    juce::ScopedJuceInitialiser_GUI juce;   // a plug-in format wants a message manager
    juce::File folder;

    WalkRig()
    {
        folder = sandbox().root.getChildFile ("walked");

        for (int i = 0; i < bundles; ++i)
        {
            auto vendor = folder.getChildFile ("Vendor " + juce::String (i % 20));
            // Every third bundle sits one level deeper, under "Suite": 667 of the 2,000.
            if (i % 3 == 0)
                vendor = vendor.getChildFile ("Suite");
            zorbel::test::makeBundleFolder (vendor, "Walk " + juce::String (i));
        }

        // Limits the scan configuration to this one folder, so the walk sees exactly these
        // bundles.
        zorbel::test::configureOnlyFolders ({ folder.getFullPathName() });
    }

    static WalkRig& get()
    {
        sandbox();
        static WalkRig rig;
        return rig;
    }
};

void BM_CandidateWalk (benchmark::State& state)
{
    WalkRig::get();
    juce::VST3PluginFormat format;
    int found = 0;

    for (auto _ : state)
    {
        // Drops the remembered candidates, so each iteration walks the folders again instead of
        // reading memory.
        zorbel::forgetCandidateBundles();
        found = zorbel::getCandidateBundles (format).size();
    }

    if (found != WalkRig::bundles)
        state.SkipWithError ("the walk did not find every bundle");

    state.counters["bundles"] = found;
    // Inverted like a rate, this counter reports the time per hundred bundles walked.
    state.counters["per100"] = benchmark::Counter ((double) state.iterations() * WalkRig::bundles / 100.0,
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_CandidateWalk)->Unit (benchmark::kMillisecond);
} // namespace

