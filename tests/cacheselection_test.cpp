// Rolling from the enumeration cache: pool, coverage, weight cap, and what the weights do to
// the frequencies over many seeded rolls. The cache is filled in-process with descriptions
// whose bundles lie in the test's own scan folders (standard folders off).
#include <gtest/gtest.h>

#include "base/Log.h"
#include "catalogue/Catalogue.h"
#include "support/TestSupport.h"

#include <iostream>
#include <map>
#include <set>

using rack::roll::Family;

namespace
{
// Builds a VST3 effect or instrument description pointing at the given bundle path. uniqueId
// combines the name's hash with the path's. Instruments get no inputs and effects get two.
juce::PluginDescription makeType (const juce::File& bundle, const juce::String& name, const juce::String& maker,
                                  const juce::String& category, bool instrument = false)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.pluginFormatName = "VST3";
    d.category = category;
    d.manufacturerName = maker;
    d.version = "1.0.0";
    d.fileOrIdentifier = bundle.getFullPathName();
    d.uniqueId = (int) (name.hashCode() ^ bundle.getFullPathName().hashCode());
    d.isInstrument = instrument;
    d.numInputChannels = instrument ? 0 : 2;
    d.numOutputChannels = 2;
    return d;
}

/** Scan folders of the test's own with the standard folders off. */
void useFolders (const juce::Array<juce::File>& folders)
{
    // Only the given folders become scan roots, with the standard ones off. Selections made after
    // this call use this set of roots.
    rack::scan::Folders config;
    config.useStandard = false;
    for (const auto& f : folders)
        config.folders.add (f.getFullPathName());
    zorbel::storeScanFolders (config);
}

void cacheBundle (const juce::File& bundle, const juce::Array<juce::PluginDescription>& types, juce::int64 modTime = 1)
{
    // Under the cache lock, the cache is loaded first if it has not been. The entry under the
    // bundle's full path then replaces any earlier one.
    const juce::ScopedLock sl (zorbel::enumerationCacheLock());
    zorbel::loadEnumerationCacheIfNeeded();
    zorbel::enumerationCache()[bundle.getFullPathName().toStdString()] = CachedBundle { modTime, types };
}

void clearCache()
{
    // Same lock and load as above, then every entry is dropped.
    const juce::ScopedLock sl (zorbel::enumerationCacheLock());
    zorbel::loadEnumerationCacheIfNeeded();
    zorbel::enumerationCache().clear();
}

/** Effects, one bundle each, inside the folder; makeBundles also creates the bundle folders so
    that the folder walk finds them as candidates. */
void cacheEffects (const juce::File& folder, int count, bool makeBundles, const juce::String& prefix = "fx")
{
    // Bundle i is named prefix + i and holds one Fx|Delay type by its own maker, "maker i".
    // Without makeBundles the cache knows bundles that are absent from disk, so the folder walk
    // finds none of them.
    for (int i = 0; i < count; ++i)
    {
        const auto bundle = folder.getChildFile (prefix + juce::String (i) + ".vst3");
        if (makeBundles)
            bundle.createDirectory();
        cacheBundle (bundle, { makeType (bundle, prefix + " " + juce::String (i), "maker" + juce::String (i), "Fx|Delay") });
    }
}

int linesContaining (const juce::String& text)
{
    // Counts over the whole log file, which keeps earlier lines, so tests compare a count taken
    // before a call with one taken after it.
    int n = 0;
    for (const auto& line : juce::StringArray::fromLines (zorbel::test::readText (zorbelLogFile())))
        if (line.contains (text))
            ++n;
    return n;
}
} // namespace

TEST (CacheSelection, PoolSizeAndCoverageDecideWhetherTheCacheServes)
{
    juce::ScopedJuceInitialiser_GUI juce;   // a plug-in format is a message listener
    juce::VST3PluginFormat format;

    struct Case
    {
        const char* what;
        int cachedTypes;     // rollable, each in a bundle of its own, all existing as candidates
        int extraCandidates; // bundles on disk that the cache does not know
        bool picks;
        const char* logged;  // the coverage line, or nullptr for none
    };

    // The pool needs at least 12 rollable types; with 11 there is no pick and nothing is logged.
    // From 12 types on, cached bundles must make up at least half the bundles on disk: 12/24
    // rolls, while 12/25 falls back to live scanning. At 150 types the coverage test is skipped,
    // so 150 cached bundles among 1150 candidates still roll, with no line logged.
    const Case cases[] = {
        { "11 types, full coverage", 11, 0, false, nullptr },
        { "12 types, full coverage", 12, 0, true, "scan: cache covers 12/12 bundle(s), 12 plug-in(s) - rolling from it" },
        { "12 types, 24 candidates: exactly half", 12, 12, true, "scan: cache covers 12/24 bundle(s), 12 plug-in(s) - rolling from it" },
        { "12 types, 25 candidates: below half", 12, 13, false, "scan: cache covers 12/25 bundle(s), 12 plug-in(s) - scanning live instead" },
        { "149 types, 300 candidates", 149, 151, false, "scan: cache covers 149/300 bundle(s), 149 plug-in(s) - scanning live instead" },
        { "150 types: no coverage test", 150, 1000, true, nullptr },
    };

    // A new folder name for each case, so no case sees another's bundles.
    int round = 0;

    for (const auto& c : cases)
    {
        const auto folder = zorbel::test::freshFolder ("pool" + juce::String (round++));
        useFolders ({ folder });
        clearCache();
        cacheEffects (folder, c.cachedTypes, true);

        // Bundle folders with no cache entry raise the candidate count without adding types.
        for (int i = 0; i < c.extraCandidates; ++i)
            folder.getChildFile ("uncached" + juce::String (i) + ".vst3").createDirectory();

        // A coverage test adds exactly one matching line, so the count is taken before the roll.
        const auto before = linesContaining ("scan: cache covers");
        juce::Random random (42);
        const auto pick = zorbel::selectFromCache (format, random, {});

        EXPECT_EQ (pick.has_value(), c.picks) << c.what;
        if (pick)
        {
            EXPECT_TRUE (juce::File (pick->fileOrIdentifier).isAChildOf (folder)) << c.what;
        }

        if (c.logged != nullptr)
        {
            EXPECT_EQ (linesContaining ("scan: cache covers"), before + 1) << c.what;
            EXPECT_EQ (linesContaining (c.logged), 1) << c.what;
        }
        else
        {
            EXPECT_EQ (linesContaining ("scan: cache covers"), before) << c.what;
        }
    }
}

TEST (CacheSelection, TheHalfWayLineAndTheSpecsOwnExamples)
{
    juce::ScopedJuceInitialiser_GUI juce;   // a plug-in format is a message listener
    juce::VST3PluginFormat format;

    // 12 types in 5 cached bundles, 10 candidates: ratio 0.5 rolls; 11 candidates does not.
    for (const int candidates : { 10, 11 })
    {
        // 10 or 11 bundle folders on disk; only the first five get cache entries.
        const auto folder = zorbel::test::freshFolder ("half" + juce::String (candidates));
        useFolders ({ folder });
        clearCache();

        for (int b = 0; b < candidates; ++b)
        {
            const auto bundle = folder.getChildFile ("b" + juce::String (b) + ".vst3");
            bundle.createDirectory();

            // Coverage counts bundles, not types: 5/10 = 0.5 is exactly half and rolls, while 5/11
            // ≈ 0.45 is below half.
            if (b < 5)
            {
                juce::Array<juce::PluginDescription> types;
                for (int t = 0; t < (b < 2 ? 3 : 2); ++t)   // 3 + 3 + 2 + 2 + 2 = 12
                    types.add (makeType (bundle, "b" + juce::String (b) + " t" + juce::String (t), "m", "Fx|Reverb"));
                // A cache entry that is out of date still counts as cached.
                cacheBundle (bundle, types, b == 0 ? 12345 : zorbel::bundleModificationTime (bundle.getFullPathName()));
            }
        }

        juce::Random random (7);
        const auto pick = zorbel::selectFromCache (format, random, {});
        // In the expected line, 5 counts cached bundles and 12 counts their types.
        const auto line = "scan: cache covers 5/" + juce::String (candidates) + " bundle(s), 12 plug-in(s) - "
                        + (candidates == 10 ? "rolling from it" : "scanning live instead");
        EXPECT_EQ (pick.has_value(), candidates == 10);
        EXPECT_EQ (linesContaining (line), 1) << line;
    }
}

TEST (CacheSelection, NoCandidatesMeansNoCoverageTest)
{
    // The cached bundles lie under the folder but nothing is on disk: the walk finds nothing.
    juce::ScopedJuceInitialiser_GUI juce;   // a plug-in format is a message listener
    juce::VST3PluginFormat format;
    const auto folder = zorbel::test::freshFolder ("nocandidates");
    useFolders ({ folder });
    // 12 cached bundles whose folders are never created.
    cacheEffects (folder, 12, false);

    juce::Random random (3);
    // 12 types are enough to roll; with no candidates on disk the coverage test is skipped and
    // nothing is logged.
    EXPECT_TRUE (zorbel::selectFromCache (format, random, {}).has_value());
    EXPECT_EQ (linesContaining ("scan: cache covers"), 0);
}

TEST (CacheSelection, OnlyRollableTypesUnderTheCurrentFoldersEnterThePool)
{
    juce::ScopedJuceInitialiser_GUI juce;   // a plug-in format is a message listener
    juce::VST3PluginFormat format;
    // inside is the only scan root. vendor/sub lies two levels below it, and outside lies
    // elsewhere.
    const auto inside = zorbel::test::freshFolder ("inside");
    const auto nested = inside.getChildFile ("vendor/sub");
    nested.createDirectory();
    const auto outside = zorbel::test::freshFolder ("outside");

    // A quarantined bundle: its cached types are never rollable.
    const auto quarantined = inside.getChildFile ("quarantined.vst3");
    zorbel::test::appData().createDirectory();
    // The quarantine list is a text file in app data holding the bundle's full path, written
    // before any roll.
    zorbel::test::appData().getChildFile ("scan-quarantine.txt").replaceWithText (quarantined.getFullPathName());

    useFolders ({ inside });

    // Nested types count, so any depth under a root qualifies. The 20 outside types do not,
    // because their folder is not a root.
    cacheEffects (nested, 11, false, "deep");   // 11 rollable, nested below the root
    cacheEffects (outside, 20, false, "gone");  // a folder no longer configured
    cacheBundle (quarantined, { makeType (quarantined, "Q1", "q", "Fx|Delay"), makeType (quarantined, "Q2", "q", "Fx|Delay") });
    const auto synth = inside.getChildFile ("synth.vst3");
    // Synth Two is not flagged as an instrument, but with the pool still at 11 below, its
    // Instrument category excludes it too.
    cacheBundle (synth, { makeType (synth, "Synth One", "s", "Instrument|Synth", true),
                          makeType (synth, "Synth Two", "s", "Instrument") });
    const auto blacklisted = inside.getChildFile ("WaveShell1-VST3.vst3");
    cacheBundle (blacklisted, { makeType (blacklisted, "Shell", "w", "Fx|Delay") });
    const auto own = inside.getChildFile ("Zorbel.vst3");
    cacheBundle (own, { makeType (own, "Zorbel", "VELK", "Fx") });

    juce::Random random (1);
    // Only the 11 nested types qualify, one short of the minimum.
    EXPECT_FALSE (zorbel::selectFromCache (format, random, {}).has_value()) << "only 11 rollable types";

    // One more rollable type right at the root makes 12; every pick then comes from those 12.
    const auto twelfth = inside.getChildFile ("twelfth.vst3");
    cacheBundle (twelfth, { makeType (twelfth, "Twelfth", "t", "Fx|Reverb") });

    std::map<juce::String, int> seen;
    // 300 rolls from the 12-type pool; every pick must be one of the 12, and all 12 must appear.
    for (int i = 0; i < 300; ++i)
    {
        const auto pick = zorbel::selectFromCache (format, random, {});
        ASSERT_TRUE (pick.has_value());
        ++seen[pick->name];
        EXPECT_TRUE (juce::File (pick->fileOrIdentifier).isAChildOf (inside)) << pick->fileOrIdentifier;
        EXPECT_FALSE (pick->isInstrument);
        EXPECT_NE (pick->fileOrIdentifier, quarantined.getFullPathName());
        EXPECT_NE (pick->fileOrIdentifier, blacklisted.getFullPathName());
        EXPECT_NE (pick->fileOrIdentifier, own.getFullPathName());
    }
    EXPECT_EQ (seen.size(), 12u);

    // A name filter narrows the pool below the minimum: the cache refuses.
    EXPECT_FALSE (zorbel::selectFromCache (format, random, "deep").has_value());
}

TEST (CacheSelection, SameSeedSameCacheSamePick)
{
    juce::ScopedJuceInitialiser_GUI juce;   // a plug-in format is a message listener
    juce::VST3PluginFormat format;
    const auto folder = zorbel::test::freshFolder ("seeded");
    useFolders ({ folder });
    // 200 effects whose bundles do not exist on disk, so no coverage test applies.
    cacheEffects (folder, 200, false);

    std::set<juce::String> picks;

    for (const juce::int64 seed : { 0x1234567890abLL, 0x7edcba987654LL, 0x0f0f0f0f0f0fLL, 0x5555aaaa5555LL })
    {
        // Two generators with the same seed; two separate selections from the unchanged cache must
        // draw the same type.
        juce::Random a (seed), b (seed);
        const auto first = zorbel::selectFromCache (format, a, {});
        const auto second = zorbel::selectFromCache (format, b, {});
        ASSERT_TRUE (first.has_value() && second.has_value());
        EXPECT_EQ (first->fileOrIdentifier, second->fileOrIdentifier);
        EXPECT_EQ (first->name, second->name);
        picks.insert (first->name);
    }

    EXPECT_GT (picks.size(), 1u) << "different seeds should not all draw the same effect";
}

TEST (CacheSelection, WeightCapTightensPassByPass)
{
    // One weight of 1.0 against eleven of 0.01. Capping lowers it to 0.0404296875, a share of
    // 0.0404/(0.0404 + 0.11) ≈ 0.269 instead of 1/(1 + 0.11) ≈ 0.90.
    std::vector<double> weights (12, 0.01);
    weights[0] = 1.0;
    rack::roll::capWeights (weights);
    EXPECT_DOUBLE_EQ (weights[0], 0.0404296875);
    EXPECT_DOUBLE_EQ (weights[1], 0.01);
    EXPECT_NEAR (weights[0] / (weights[0] + 11 * 0.01), 0.27, 0.005);

    std::vector<double> equal (20, 0.5);
    // Equal weights leave nothing above the cap, so they are returned unchanged.
    rack::roll::capWeights (equal);
    EXPECT_EQ (equal, std::vector<double> (20, 0.5));

    // Two passes: after the first nothing is above the new cap, so it stops there.
    std::vector<double> mild { 4.0, 1.0, 1.0, 1.0, 1.0, 1.0 };
    rack::roll::capWeights (mild);   // cap 4.5 lowers nothing
    EXPECT_EQ (mild, (std::vector<double> { 4.0, 1.0, 1.0, 1.0, 1.0, 1.0 }));

    // An empty weight list yields -1 in place of an index.
    EXPECT_EQ (rack::roll::drawWeighted ({}, 0.5), -1);
    EXPECT_EQ (rack::roll::drawWeighted ({ 1.0, 1.0, 2.0 }, 0.0), 0);
    EXPECT_EQ (rack::roll::drawWeighted ({ 1.0, 1.0, 2.0 }, 0.25), 0);    // r reaches exactly 0 at the first
    // Against the total of 4: 0.25 × 4 = 1.0 ends exactly at the first weight, 0.26 × 4 = 1.04
    // passes into the second, and 0.9999 × 4 = 3.9996 falls in the third.
    EXPECT_EQ (rack::roll::drawWeighted ({ 1.0, 1.0, 2.0 }, 0.26), 1);
    EXPECT_EQ (rack::roll::drawWeighted ({ 1.0, 1.0, 2.0 }, 0.9999), 2);
    EXPECT_EQ (rack::roll::drawWeighted ({ 0.1, 0.2, 0.3 }, 1.0), 2);      // rounding never falls off the end
}

namespace
{
/** A catalogue of 120 effect types in 60 bundles of 30 makers, spread over families, plus
    instruments and a quarantined bundle that must never come up. */
struct FrequencyCatalogue
{
    // Every effect type, in the order created: bundle by bundle, two per bundle. It holds neither
    // the instruments nor the crasher.
    juce::File folder;
    juce::Array<juce::PluginDescription> rollable;

    FrequencyCatalogue()
    {
        folder = zorbel::test::freshFolder ("frequencies");

        // Type t of bundle b takes family (2b + t) mod 10, so the 120 effects fall 12 to each
        // family.
        const std::pair<const char*, const char*> families[] = {
            { "Fx|Reverb", "Verb" }, { "Fx|Delay", "Echo" }, { "Fx|Modulation", "Chorus" },
            { "Fx|Distortion", "Drive" }, { "Fx|Filter", "Filter" }, { "Fx|Dynamics", "Comp" },
            { "Fx|EQ", "Tone" }, { "Fx|Analyzer", "Scope" }, { "Fx|Tools", "Util" }, { "Fx|Spatial", "Wide" },
        };

        // 60 bundles with makers "Maker 0" to "Maker 29". Bundles b and b + 30 share a maker,
        // giving each maker four effect types.
        for (int b = 0; b < 60; ++b)
        {
            const auto bundle = folder.getChildFile ("bundle" + juce::String (b) + ".vst3");
            bundle.createDirectory();
            juce::Array<juce::PluginDescription> types;

            for (int t = 0; t < 2; ++t)
            {
                const auto& fam = families[(b * 2 + t) % 10];
                types.add (makeType (bundle, juce::String (fam.second) + " " + juce::String (b) + "-" + juce::String (t),
                                     "Maker " + juce::String (b % 30), fam.first));
            }

            rollable.addArray (types);
            // The instrument is added after rollable has taken the bundle's types, so it is cached
            // but not in rollable.
            types.add (makeType (bundle, "Keys " + juce::String (b), "Maker " + juce::String (b % 30), "Instrument|Synth", true));
            cacheBundle (bundle, types);
        }

        // The crasher bundle is cached with one reverb type; only a test that names it in the
        // quarantine file keeps it out.
        const auto quarantined = folder.getChildFile ("crasher.vst3");
        cacheBundle (quarantined, { makeType (quarantined, "Crasher Verb", "Bad", "Fx|Reverb") });
    }
};

std::map<juce::String, double> expectedShares (const juce::Array<juce::PluginDescription>& pool, const rack::roll::History& history)
{
    // Weights are worked out from each type's plugin, maker and family keys and the history, with
    // an empty rack-contents argument. They are then capped and normalised to shares that sum to
    // 1.
    std::vector<double> weights;
    for (const auto& d : pool)
        weights.push_back (rack::roll::weightFor (rack::roll::pluginKey (d.fileOrIdentifier, d.name),
                                                  rack::roll::makerKey (d.manufacturerName),
                                                  rack::roll::familyOf (d.name, d.category), history, {}));
    rack::roll::capWeights (weights);

    double total = 0.0;
    for (auto w : weights)
        total += w;

    std::map<juce::String, double> shares;
    for (int i = 0; i < pool.size(); ++i)
        shares[pool[i].name] = weights[(size_t) i] / total;
    return shares;
}
} // namespace

TEST (CacheSelection, FrequenciesFollowTheWeights)
{
    // The quarantine file names the crasher bundle before the catalogue is built. Both take the
    // folder from freshFolder under the same name.
    zorbel::test::appData().createDirectory();
    zorbel::test::appData().getChildFile ("scan-quarantine.txt")
        .replaceWithText (zorbel::test::freshFolder ("frequencies").getChildFile ("crasher.vst3").getFullPathName());

    const FrequencyCatalogue catalogue;
    useFolders ({ catalogue.folder });
    juce::ScopedJuceInitialiser_GUI juce;   // a plug-in format is a message listener
    juce::VST3PluginFormat format;

    // Recently rolled: two effects, one maker and the reverb family.
    const auto& recent0 = catalogue.rollable.getReference (0);   // "Verb 0-0", Maker 0, reverb
    const auto& recent1 = catalogue.rollable.getReference (3);   // "Chorus 1-1", Maker 1, modulation
    {
        const juce::ScopedLock sl (zorbel::rollHistoryLock());
        zorbel::loadRollHistoryIfNeeded();
        auto& h = zorbel::rollHistory();
        // recent1 is remembered first and recent0 last.
        h.remember (rack::roll::pluginKey (recent1.fileOrIdentifier, recent1.name), "maker 1", Family::modulation, 8);
        h.remember (rack::roll::pluginKey (recent0.fileOrIdentifier, recent0.name), "maker 0", Family::reverb, 8);
    }

    // Expected shares under the history as it stands after both entries.
    const auto shares = expectedShares (catalogue.rollable, zorbel::currentRollHistory());

    constexpr int rolls = 3000;
    std::map<juce::String, int> counts;
    // A fixed seed, so the 3000 rolls are the same on every run.
    juce::Random random (20240601);

    for (int i = 0; i < rolls; ++i)
    {
        const auto pick = zorbel::selectFromCache (format, random, {});
        ASSERT_TRUE (pick.has_value());
        ASSERT_FALSE (pick->isInstrument);
        ASSERT_NE (pick->name, "Crasher Verb");
        ++counts[pick->name];
    }

    // Groups: observed share against the weights' share, within 4 standard deviations.
    const auto group = [&] (const std::function<bool (const juce::PluginDescription&)>& inGroup)
    {
        // For one group, returns the sum of its types' expected shares, its observed fraction of
        // the rolls, and its number of types.
        double expected = 0.0;
        int observed = 0, size = 0;
        for (const auto& d : catalogue.rollable)
            if (inGroup (d))
            {
                expected += shares.at (d.name);
                observed += counts[d.name];
                ++size;
            }
        return std::make_tuple (expected, observed / (double) rolls, size);
    };

    // Types from neither of the two remembered makers.
    const auto fresh = [&] (const juce::PluginDescription& d)
    {
        return d.manufacturerName != "Maker 0" && d.manufacturerName != "Maker 1";
    };

    const std::pair<const char*, std::function<bool (const juce::PluginDescription&)>> groups[] = {
        { "last effect", [&] (auto& d) { return d.name == recent0.name; } },
        { "last maker, other effects", [&] (auto& d) { return d.manufacturerName == "Maker 0" && d.name != recent0.name; } },
        { "fresh reverbs (last family)", [&] (auto& d) { return fresh (d) && d.category == "Fx|Reverb"; } },
        { "fresh delays", [&] (auto& d) { return fresh (d) && d.category == "Fx|Delay"; } },
        { "fresh analysers", [&] (auto& d) { return fresh (d) && d.category == "Fx|Analyzer"; } },
        { "fresh tools", [&] (auto& d) { return fresh (d) && d.category == "Fx|Tools"; } },
        { "fresh dynamics", [&] (auto& d) { return fresh (d) && d.category == "Fx|Dynamics"; } },
    };

    std::map<juce::String, double> perType;

    for (const auto& [name, inGroup] : groups)
    {
        const auto [expected, observed, size] = group (inGroup);
        ASSERT_GT (size, 0) << name;
        // Binomial standard deviation of a group's share. For an expected share of 0.1 it is √(0.1
        // · 0.9 / 3000) ≈ 0.0055, so 4σ ≈ 0.022. The 1e-9 keeps the bound positive if the expected
        // share is 0.
        const auto sigma = std::sqrt (expected * (1.0 - expected) / rolls);
        EXPECT_NEAR (observed, expected, 4.0 * sigma + 1e-9) << name << " (" << size << " types)";
        std::cout << name << ": observed " << observed << ", weights say " << expected << " (" << size << " types)\n";
        // A frequency per type, so groups of different sizes can be ranked.
        perType[name] = observed / size;
    }

    // What the weights are for, as plain orderings of the per-type frequencies.
    EXPECT_LT (perType["last effect"], perType["fresh delays"] * 0.2);
    // Each group is ranked against fresh delays: the last effect below 0.2 of their rate, its
    // maker's other types below 0.75, the last family below 0.8, analysers below 0.25 and tools
    // below 0.5.
    EXPECT_LT (perType["last maker, other effects"], perType["fresh delays"] * 0.75);
    EXPECT_LT (perType["fresh reverbs (last family)"], perType["fresh delays"] * 0.8);
    EXPECT_LT (perType["fresh analysers"], perType["fresh delays"] * 0.25);
    EXPECT_LT (perType["fresh tools"], perType["fresh delays"] * 0.5);
    EXPECT_LT (perType["fresh analysers"], perType["fresh dynamics"]);
}

TEST (CacheSelection, RememberedRollsComeBackLessOften)
{
    // Rolls recorded in the history as installation records them: the same effect, maker or
    // family right after itself comes up well below its share without a history.
    const FrequencyCatalogue catalogue;
    useFolders ({ catalogue.folder });
    juce::ScopedJuceInitialiser_GUI juce;   // a plug-in format is a message listener
    juce::VST3PluginFormat format;
    juce::Random random (777);

    constexpr int rolls = 600;
    int sameEffect = 0, sameMaker = 0, sameFamily = 0;
    std::optional<juce::PluginDescription> previous;

    for (int i = 0; i < rolls; ++i)
    {
        const auto pick = zorbel::selectFromCache (format, random, {});
        ASSERT_TRUE (pick.has_value());

        // From the second roll on, each pick is compared with the one before by name, maker and
        // family.
        if (previous)
        {
            sameEffect += pick->name == previous->name;
            sameMaker += pick->manufacturerName == previous->manufacturerName;
            sameFamily += rack::roll::familyOf (pick->name, pick->category) == rack::roll::familyOf (previous->name, previous->category);
        }

        // Each pick is recorded under the history lock, so the next selection weighs it.
        const juce::ScopedLock sl (zorbel::rollHistoryLock());
        zorbel::loadRollHistoryIfNeeded();
        zorbel::rollHistory().remember (rack::roll::pluginKey (pick->fileOrIdentifier, pick->name),
                                        rack::roll::makerKey (pick->manufacturerName),
                                        rack::roll::familyOf (pick->name, pick->category), 30);
        previous = pick;
    }

    // Without a history: an effect 1/120, a maker 4/120, a family about 1/10 of the time.
    EXPECT_LE (sameEffect, 2);
    // Half the no-history maker rate of 4/120, about 0.0167; for families, 0.6 of 1/10, which is
    // 0.06.
    EXPECT_LT (sameMaker / (double) rolls, 0.5 * 4.0 / 120.0);
    EXPECT_LT (sameFamily / (double) rolls, 0.6 * 0.1);
}

namespace
{
/** The selection worked out from scratch, straight from the cache, for comparison. */
std::optional<juce::PluginDescription> freshlyDerivedPick (juce::Random& random, const juce::String& nameFilter)
{
    // The pool holds every cached type whose bundle is a current root or lies below one, and which
    // passes isRollableDescription with the filter.
    const auto roots = zorbel::currentScanRoots();
    juce::Array<juce::PluginDescription> pool;
    {
        const juce::ScopedLock sl (zorbel::enumerationCacheLock());
        zorbel::loadEnumerationCacheIfNeeded();
        for (const auto& [path, entry] : zorbel::enumerationCache())
        {
            const juce::File file { juce::String (path) };
            if (std::none_of (roots.begin(), roots.end(), [&] (auto& r) { return file == r || file.isAChildOf (r); }))
                continue;
            for (const auto& type : entry.types)
                if (zorbel::isRollableDescription (type, nameFilter))
                    pool.add (type);
        }
    }

    // Fewer than 12 types gives no pick.
    if (pool.size() < 12)
        return std::nullopt;

    const auto history = zorbel::currentRollHistory();
    std::vector<double> weights;
    // Unlike expectedShares, this passes the current rack contents to the weights.
    for (const auto& d : pool)
        weights.push_back (rack::roll::weightFor (rack::roll::pluginKey (d.fileOrIdentifier, d.name),
                                                  rack::roll::makerKey (d.manufacturerName),
                                                  rack::roll::familyOf (d.name, d.category), history, zorbel::rackContents()));
    rack::roll::capWeights (weights);
    // One nextDouble per pick, drawn against the capped weights.
    return pool[rack::roll::drawWeighted (weights, random.nextDouble())];
}
} // namespace

TEST (CacheSelection, ReusedDerivationsGiveTheSamePicksAsAFreshOneAcrossChanges)
{
    juce::ScopedJuceInitialiser_GUI juce;   // a plug-in format is a message listener
    juce::VST3PluginFormat format;
    const auto folder = zorbel::test::freshFolder ("reuse");
    const auto sub = folder.getChildFile ("sub");
    sub.createDirectory();
    useFolders ({ folder });

    // Types landing on index 6, Instrument, are also flagged as instruments.
    const char* const categories[] = { "Fx|Reverb", "Fx|Delay", "Fx|EQ", "Fx|Analyzer", "Fx|Tools", "Fx", "Instrument" };

    // Two types per bundle, "Spring b" and "Gain b", with maker b mod 7. Only cache entries are
    // made, no bundle folders.
    const auto fill = [&] (const juce::File& where, int first, int count)
    {
        for (int b = first; b < first + count; ++b)
        {
            const auto bundle = where.getChildFile ("B" + juce::String (b) + ".vst3");
            juce::Array<juce::PluginDescription> types;
            for (int t = 0; t < 2; ++t)
                types.add (makeType (bundle, (t == 0 ? "Spring " : "Gain ") + juce::String (b), "Maker " + juce::String (b % 7),
                                     categories[(b + t) % 7], (b + t) % 7 == 6));
            cacheBundle (bundle, types);
        }
    };

    fill (folder, 0, 60);
    fill (sub, 60, 60);

    int compared = 0;
    std::set<juce::String> distinct;
    // For 40 seeds, the cache selection and the from-scratch derivation must agree on whether
    // there is a pick, and on its file, name and category.
    const auto compare = [&] (const char* step, const juce::String& nameFilter = {})
    {
        for (juce::int64 n = 1; n <= 40; ++n)
        {
            // Spread seeds: a small seed's first draw is close to 0.
            const auto seed = (juce::int64) ((juce::uint64) n * 0x2545F4914F6CDD1DULL);
            // Both generators get the same seed: a goes to selectFromCache and b to the
            // derivation.
            juce::Random a (seed), b (seed);
            const auto indexed = zorbel::selectFromCache (format, a, nameFilter);
            const auto fresh = freshlyDerivedPick (b, nameFilter);
            ASSERT_EQ (indexed.has_value(), fresh.has_value()) << step << " seed " << seed;
            if (indexed)
            {
                ASSERT_EQ (indexed->fileOrIdentifier, fresh->fileOrIdentifier) << step << " seed " << seed;
                ASSERT_EQ (indexed->name, fresh->name) << step << " seed " << seed;
                ASSERT_EQ (indexed->category, fresh->category) << step << " seed " << seed;
                distinct.insert (indexed->name);
                ++compared;
            }
        }
    };

    compare ("fresh cache, empty history");

    {
        const juce::ScopedLock sl (zorbel::rollHistoryLock());
        zorbel::loadRollHistoryIfNeeded();
        auto& h = zorbel::rollHistory();
        // The history includes a key matching no type, the same key twice and a key in the
        // subfolder. The makers include an empty entry.
        h.plugins = { "nothing|like this", rack::roll::pluginKey (folder.getChildFile ("B3.vst3").getFullPathName(), "Gain 3"),
                      rack::roll::pluginKey (folder.getChildFile ("B3.vst3").getFullPathName(), "Gain 3"),   // repeated by hand
                      rack::roll::pluginKey (sub.getChildFile ("B70.vst3").getFullPathName(), "Spring 70") };
        h.makers = { "maker 3", "maker 5", "", "maker 1" };
        h.families = { "delay", "reverb", "analysis" };
    }
    compare ("history");

    // Types edited inside existing entries, the number of entries unchanged.
    {
        const juce::ScopedLock sl (zorbel::enumerationCacheLock());
        auto& cache = zorbel::enumerationCache();
        // A rename, a category change and an instrument flag, made in place under the lock; the
        // map keeps its size.
        cache[folder.getChildFile ("B10.vst3").getFullPathName().toStdString()].types.getReference (0).name = "Shimmer Verb";
        cache[folder.getChildFile ("B11.vst3").getFullPathName().toStdString()].types.getReference (1).category = "Fx|Analyzer";
        cache[folder.getChildFile ("B13.vst3").getFullPathName().toStdString()].types.getReference (1).isInstrument = true;
    }
    compare ("types edited in place");

    // An entry replaced whole by a new enumeration, one gone, some added.
    cacheBundle (folder.getChildFile ("B14.vst3"), { makeType (folder.getChildFile ("B14.vst3"), "Tape Echo", "Maker 3", "Fx") });
    {
        // Together with B14's replacement just above, B12's removal and the new bundles B200 to
        // B204 change which entries exist.
        const juce::ScopedLock sl (zorbel::enumerationCacheLock());
        zorbel::enumerationCache().erase (folder.getChildFile ("B12.vst3").getFullPathName().toStdString());
    }
    fill (folder, 200, 5);
    compare ("entries replaced, removed and added");

    // Only the subfolder is searched now; then both again.
    useFolders ({ sub });
    // With only sub as a root, the bundles at the top of folder leave the pool.
    compare ("narrower roots");
    useFolders ({ folder });
    compare ("wider roots again");

    compare ("name filter", "spring");
    // At most 11 type names contain "Spring 7" (Spring 7 and Spring 70 to 79), fewer than 12, so
    // both paths must give no pick.
    compare ("name filter leaving too few", "Spring 7");

    {
        const juce::ScopedLock sl (zorbel::rollHistoryLock());
        zorbel::rollHistory().remember (rack::roll::pluginKey (folder.getChildFile ("B20.vst3").getFullPathName(), "Spring 20"),
                                        "maker 6", Family::reverb, 40);
    }
    compare ("history after a roll");

    // Nine compare calls of 40 seeds each, one of them yielding no picks, must still produce over
    // 200 matched picks covering more than 40 names.
    EXPECT_GT (compared, 200);
    EXPECT_GT (distinct.size(), 40u);
}
