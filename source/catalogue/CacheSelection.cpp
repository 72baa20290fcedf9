// Rolling from the enumeration cache: once enough of the folders are catalogued, a roll can be
// drawn without loading a single bundle.
#include "catalogue/Catalogue.h"

#include "core/Log.h"

namespace
{
// Below this many rollable types the cache gives too little choice to roll from.
constexpr int smallestPool = 12;
// From this many types on the cache is trusted whatever share of the folders it covers.
constexpr int poolSkippingCoverage = 150;
constexpr double minimumCoverage = 0.5;

bool liesUnder (const juce::File& bundle, const juce::Array<juce::File>& roots)
{
    for (const auto& root : roots)
        if (bundle == root || bundle.isAChildOf (root))
            return true;

    return false;
}

juce::Array<juce::PluginDescription> rollablePool (const juce::Array<juce::File>& roots, const juce::String& nameFilter)
{
    juce::Array<juce::PluginDescription> pool;

    const juce::ScopedLock sl (zorbel::enumerationCacheLock());
    zorbel::loadEnumerationCacheIfNeeded();

    for (const auto& [path, entry] : zorbel::enumerationCache())
    {
        if (entry.types.isEmpty() || ! liesUnder (juce::File (juce::String (path)), roots))
            continue;

        for (const auto& type : entry.types)
            if (zorbel::isRollableDescription (type, nameFilter))
                pool.add (type);
    }

    return pool;
}

/** False when the cache knows too few of the candidate bundles to stand for them. */
bool coversEnough (juce::AudioPluginFormat& format, int poolSize)
{
    const auto candidates = zorbel::getCandidateBundles (format);

    if (candidates.isEmpty())
        return true;

    int cached = 0;
    {
        const juce::ScopedLock sl (zorbel::enumerationCacheLock());
        zorbel::loadEnumerationCacheIfNeeded();
        const auto& cache = zorbel::enumerationCache();

        for (const auto& path : candidates)
            if (cache.count (path.toStdString()) > 0)
                ++cached;
    }

    const auto ratio = (double) cached / (double) candidates.size();
    const auto enough = ratio >= minimumCoverage;

    zorbelLog ("scan: cache covers " + juce::String (cached) + "/" + juce::String (candidates.size())
               + " bundle(s), " + juce::String (poolSize) + " plug-in(s) - "
               + (enough ? "rolling from it" : "scanning live instead"));

    return enough;
}
} // namespace

namespace zorbel
{
std::optional<juce::PluginDescription> selectFromCache (juce::AudioPluginFormat& format, juce::Random& random, const juce::String& nameFilter)
{
    const auto roots = currentScanRoots();
    const auto pool = rollablePool (roots, nameFilter);

    if (pool.size() < smallestPool)
        return std::nullopt;

    if (pool.size() < poolSkippingCoverage && ! coversEnough (format, pool.size()))
        return std::nullopt;

    const rack::roll::WeightTable table (currentRollHistory(), rackContents());

    std::vector<double> weights;
    weights.reserve ((size_t) pool.size());

    for (const auto& d : pool)
        weights.push_back (table.weightFor (rack::roll::pluginKey (d.fileOrIdentifier, d.name),
                                            rack::roll::makerKey (d.manufacturerName),
                                            rack::roll::familyOf (d.name, d.category)));

    rack::roll::capWeights (weights);
    return pool[rack::roll::drawWeighted (weights, random.nextDouble())];
}
} // namespace zorbel
