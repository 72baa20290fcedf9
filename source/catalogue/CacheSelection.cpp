// Rolling from the enumeration cache: once enough of the folders are catalogued, a roll can be
// drawn without loading a single bundle.
//
// A roll looks at every cached type, and working out a type's keys, family and eligibility is
// string work that costs microseconds. So what does not change from roll to roll is kept in a
// selection index: for each cache entry, copies of its types with those derived values. Each
// roll checks the index against the cache (cheap: unchanged descriptions share their text with
// the cache, so comparing them is comparing pointers) and re-derives only the entries that
// changed. The result is the same as deriving everything afresh on every roll.
#include "catalogue/CatalogueState.h"

#include "base/Log.h"

#include <algorithm>

namespace
{
// Below this many rollable types the cache gives too little choice to roll from.
constexpr int smallestPool = 12;
// From this many types on the cache is trusted whatever share of the folders it covers.
constexpr int poolSkippingCoverage = 150;
constexpr double minimumCoverage = 0.5;

using rack::roll::Family;

struct DerivedType
{
    // What every roll reads comes first, together; the description is read only to check it
    // against the cache and to hand out the pick.
    bool rollable;   // with no name filter
    Family family;
    size_t pluginKeyHash;
    size_t makerKeyHash;
    juce::String pluginKey;
    juce::String makerKey;
    juce::PluginDescription description;
};

struct DerivedBundle
{
    std::string key;
    juce::int64 modTime = 0;
    std::vector<DerivedType> types;
};

/** A snapshot of the cache with what each type's weight and eligibility need; immutable once
    built, so a roll can go on using it after the cache lock is released. */
struct SelectionIndex
{
    std::vector<std::shared_ptr<const DerivedBundle>> bundles;
    std::vector<bool> underRoots;      // per bundle, for `roots`
    juce::Array<juce::File> roots;
    int quarantined = -1;              // size of the quarantine list the flags were made with
    int typeCount = 0;
};

bool sameText (const juce::String& a, const juce::String& b) noexcept
{
    // Unchanged descriptions share their text buffers with the cache: no need to read them.
    return a.getCharPointer().getAddress() == b.getCharPointer().getAddress() || a == b;
}

bool sameDescription (const juce::PluginDescription& a, const juce::PluginDescription& b) noexcept
{
    return sameText (a.name, b.name) && sameText (a.fileOrIdentifier, b.fileOrIdentifier)
        && sameText (a.category, b.category) && sameText (a.manufacturerName, b.manufacturerName)
        && sameText (a.descriptiveName, b.descriptiveName) && sameText (a.pluginFormatName, b.pluginFormatName)
        && sameText (a.version, b.version)
        && a.lastFileModTime == b.lastFileModTime && a.lastInfoUpdateTime == b.lastInfoUpdateTime
        && a.deprecatedUid == b.deprecatedUid && a.uniqueId == b.uniqueId && a.isInstrument == b.isInstrument
        && a.numInputChannels == b.numInputChannels && a.numOutputChannels == b.numOutputChannels
        && a.hasSharedContainer == b.hasSharedContainer && a.hasARAExtension == b.hasARAExtension;
}

bool sameEntry (const std::string& key, const CachedBundle& entry, const DerivedBundle& derived) noexcept
{
    if (key != derived.key || entry.modTime != derived.modTime || (size_t) entry.types.size() != derived.types.size())
        return false;

    for (int i = 0; i < entry.types.size(); ++i)
        if (! sameDescription (entry.types.getReference (i), derived.types[(size_t) i].description))
            return false;

    return true;
}

std::shared_ptr<const DerivedBundle> deriveBundle (const std::string& key, const CachedBundle& entry)
{
    auto derived = std::make_shared<DerivedBundle>();
    derived->key = key;
    derived->modTime = entry.modTime;
    derived->types.reserve ((size_t) entry.types.size());

    for (const auto& d : entry.types)
    {
        const auto plugin = rack::roll::pluginKey (d.fileOrIdentifier, d.name);
        const auto maker = rack::roll::makerKey (d.manufacturerName);
        derived->types.push_back ({ zorbel::isRollableDescription (d, {}),
                                    rack::roll::familyOf (d.name, d.category),
                                    plugin.hash(), maker.hash(), plugin, maker, d });
    }

    return derived;
}

bool liesUnder (const juce::File& bundle, const juce::Array<juce::File>& roots)
{
    for (const auto& root : roots)
        if (bundle == root || bundle.isAChildOf (root))
            return true;

    return false;
}

int quarantineSize()
{
    auto& state = zorbel::quarantineState();
    const juce::ScopedLock sl (state.lock);
    return state.bundles.size();
}

/** Brings the index up to date with the cache and the roots; caller holds the cache lock. */
std::shared_ptr<const SelectionIndex> currentIndex (const juce::Array<juce::File>& roots)
{
    static std::shared_ptr<const SelectionIndex> index = std::make_shared<SelectionIndex>();

    const auto& cache = zorbel::enumerationCache();
    const auto& old = *index;
    const auto rootsChanged = roots != old.roots;

    if (! rootsChanged && old.quarantined == quarantineSize() && cache.size() == old.bundles.size())
    {
        size_t i = 0;
        bool unchanged = true;

        for (const auto& [key, entry] : cache)
            if (! (unchanged = sameEntry (key, entry, *old.bundles[i++])))
                break;

        if (unchanged)
            return index;
    }

    // Eligibility flags are only as good as the quarantine list they were made with.
    const auto reuseFlags = old.quarantined == quarantineSize();

    auto fresh = std::make_shared<SelectionIndex>();
    fresh->roots = roots;
    fresh->bundles.reserve (cache.size());

    // Both sequences are in key order: walk them side by side and keep what did not change.
    size_t j = 0;

    for (const auto& [key, entry] : cache)
    {
        while (j < old.bundles.size() && old.bundles[j]->key < key)
            ++j;

        const auto reusable = reuseFlags && j < old.bundles.size() && sameEntry (key, entry, *old.bundles[j]);
        fresh->bundles.push_back (reusable ? old.bundles[j] : deriveBundle (key, entry));
        fresh->underRoots.push_back (reusable && ! rootsChanged ? old.underRoots[j]
                                                                : liesUnder (juce::File (juce::String (key)), roots));
    }

    fresh->quarantined = quarantineSize();

    for (const auto& bundle : fresh->bundles)
        fresh->typeCount += (int) bundle->types.size();

    index = fresh;
    return index;
}

/** The rollable types under the roots, in cache order, and the index they point into. */
std::pair<std::shared_ptr<const SelectionIndex>, std::vector<const DerivedType*>> rollablePool (const juce::Array<juce::File>& roots,
                                                                                        const juce::String& nameFilter)
{
    const juce::ScopedLock sl (zorbel::enumerationCacheLock());
    zorbel::loadEnumerationCacheIfNeeded();

    auto index = currentIndex (roots);
    std::vector<const DerivedType*> pool;
    pool.reserve ((size_t) index->typeCount);

    for (size_t b = 0; b < index->bundles.size(); ++b)
    {
        if (! index->underRoots[b])
            continue;

        const auto& types = index->bundles[b]->types;

        for (size_t t = 0; t < types.size(); ++t)
        {
            const auto rollable = nameFilter.isEmpty() ? types[t].rollable
                                                       : zorbel::isRollableDescription (types[t].description, nameFilter);
            if (rollable)
                pool.push_back (&types[t]);
        }
    }

    return { std::move (index), std::move (pool) };
}

/** The roll weight of every pool entry, with each type's keys and their hashes derived once. */
std::vector<double> poolWeights (const std::vector<const DerivedType*>& pool,
                                 const rack::roll::History& history, const rack::roll::RackContents& rack)
{
    const rack::roll::WeightTable table (history, rack);
    std::vector<double> weights;
    weights.reserve (pool.size());

    for (const auto* type : pool)
        weights.push_back (rack::roll::weightFor (type->family, table.positionsOf (type->pluginKey, type->pluginKeyHash,
                                                                                   type->makerKey, type->makerKeyHash,
                                                                                   type->family)));

    return weights;
}

/** False when the cache knows too few of the candidate bundles to stand for them. */
bool coversEnough (juce::AudioPluginFormat& format, int poolSize, const CancelCheck& shouldCancel)
{
    const auto candidates = zorbel::getCandidateBundles (format, shouldCancel);

    // A walk stopped half-way says nothing about the folders, and its caller is giving up.
    if (shouldCancel && shouldCancel())
        return false;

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
std::optional<juce::PluginDescription> selectFromCache (juce::AudioPluginFormat& format, juce::Random& random,
                                                        const juce::String& nameFilter, const CancelCheck& shouldCancel)
{
    const auto roots = currentScanRoots();
    const auto [index, pool] = rollablePool (roots, nameFilter);
    const auto poolSize = (int) pool.size();

    if (poolSize < smallestPool)
        return std::nullopt;

    if (poolSize < poolSkippingCoverage && ! coversEnough (format, poolSize, shouldCancel))
        return std::nullopt;

    auto weights = poolWeights (pool, currentRollHistory(), rackContents());
    rack::roll::capWeights (weights);
    return pool[(size_t) rack::roll::drawWeighted (weights, random.nextDouble())]->description;
}
} // namespace zorbel
