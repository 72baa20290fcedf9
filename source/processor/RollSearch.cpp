#include "processor/RollSearch.h"

#include "base/Log.h"
#include "base/Shuffle.h"
#include "catalogue/Catalogue.h"
#include "presets/PresetCatalogues.h"

namespace zorbel
{
namespace
{
// A roll never loads more bundles than this unless a name filter asks for a particular effect.
constexpr int maxBundlesPerRoll = 48;

struct Filters
{
    juce::String name;     // the effect's name must contain it
    juce::String bundle;   // skips the cache roll and narrows the live scan
    juce::String trace;    // trace file path; empty for none
};

Filters readFilters()
{
    Filters f;
    f.name = juce::SystemStats::getEnvironmentVariable ("ZORBEL_PLUGIN_FILTER", {}).trim();
    // Unset falls back to the name filter; set but blank means no bundle filter.
    f.bundle = juce::SystemStats::getEnvironmentVariable ("ZORBEL_BUNDLE_FILTER", f.name).trim();
    f.trace = juce::SystemStats::getEnvironmentVariable ("ZORBEL_SCAN_TRACE_FILE", {}).trim();
    return f;
}

juce::int64 freshSeed (juce::int64 address)
{
    return juce::Time::getHighResolutionTicks() ^ address;
}

void appendTraceLine (const juce::String& tracePath, const juce::String& line)
{
    // A line that cannot be appended is lost without notice: tracing must never stop a roll.
    juce::File::getCurrentWorkingDirectory().getChildFile (tracePath).appendText (line + "\n", false, false, "\r\n");
}

juce::String typeTraceLine (const juce::PluginDescription& d)
{
    return "name=" + d.name
         + "|manufacturer=" + d.manufacturerName
         + "|category=" + d.category
         + "|instrument=" + (d.isInstrument ? "1" : "0")
         + "|inputs=" + juce::String (d.numInputChannels)
         + "|outputs=" + juce::String (d.numOutputChannels);
}

juce::String selectedTraceLine (const juce::PluginDescription& d)
{
    return "SELECTED name=" + d.name
         + "|category=" + d.category
         + "|family=" + rack::roll::familyName (rack::roll::familyOf (d.name, d.category));
}

/** The candidates whose path contains the filter, or all of them when none does. */
juce::StringArray narrowToFilter (const juce::StringArray& candidates, const juce::String& bundleFilter)
{
    juce::StringArray matching;

    for (const auto& path : candidates)
        if (path.containsIgnoreCase (bundleFilter))
            matching.add (path);

    return matching.isEmpty() ? candidates : matching;
}
/** Enumerates the candidates in turn (at most maxBundlesPerRoll unless a name filter asks for a
    particular effect) and draws from each bundle's eligible effects by their weights: the first
    draw that clears the falling threshold is taken, else the heaviest draw. */
std::optional<juce::PluginDescription> drawFromBundles (const juce::StringArray& candidates, const Filters& filters,
                                                        juce::Random& random, const CancelCheck& rollShouldStop)
{
    const rack::roll::WeightTable weights (currentRollHistory(), rackContents());

    const auto n = filters.name.isEmpty() ? std::min (candidates.size(), maxBundlesPerRoll) : candidates.size();

    std::optional<juce::PluginDescription> best;
    double bestWeight = -1.0;

    for (int k = 0; k < n; ++k)
    {
        if (rollShouldStop())
            return std::nullopt;

        const auto& bundle = candidates[k];
        const auto position = "[" + juce::String (k + 1) + "/" + juce::String (n) + "] ";

        zorbelLog ("scan: enumerating " + position + bundle);

        bool fromCache = false;
        const auto types = enumerateBundleCached (bundle, fromCache, rollShouldStop);

        zorbelLog ("scan: enumerated  " + position + juce::String (types.size()) + " type(s)"
                   + (fromCache ? " (cached)" : ""));

        if (filters.trace.isNotEmpty())
            for (const auto& type : types)
                appendTraceLine (filters.trace, typeTraceLine (type));

        juce::Array<juce::PluginDescription> eligible;
        std::vector<double> eligibleWeights;

        for (const auto& type : types)
        {
            if (! isRollableDescription (type, filters.name))
                continue;

            eligible.add (type);
            eligibleWeights.push_back (weights.weightFor (rack::roll::pluginKey (type.fileOrIdentifier, type.name),
                                                          rack::roll::makerKey (type.manufacturerName),
                                                          rack::roll::familyOf (type.name, type.category)));
        }

        if (eligible.isEmpty())
            continue;

        const auto drawn = rack::roll::drawWeighted (eligibleWeights, random.nextDouble());
        const auto weight = eligibleWeights[(size_t) drawn];

        if (weight >= rack::roll::acceptThreshold (k, n))
            return eligible[drawn];

        if (! best.has_value() || weight > bestWeight)
        {
            best = eligible[drawn];
            bestWeight = weight;
        }
    }

    return best;
}
} // namespace


std::optional<RollSearchResult> searchForRoll (const ScannerJobState& jobs, int generation)
{
    const CancelCheck rollShouldStop = [&jobs, generation]
    {
        return ! jobs.isCurrent (generation);
    };

    const auto found = [] (const juce::PluginDescription& pick)
    {
        RollSearchResult result;
        result.pick = pick;
        return std::optional<RollSearchResult> (result);
    };

    const auto failed = [] (const juce::String& title, const juce::String& detail)
    {
        RollSearchResult result;
        result.errorTitle = title;
        result.errorDetail = detail;
        return std::optional<RollSearchResult> (result);
    };

    if (rollShouldStop())
        return std::nullopt;

    const auto seedAddress = (juce::int64) (juce::pointer_sized_int) &jobs;

    // A VST3 format object keeps no state for listing folders: a private one does the same
    // as the processor's, which this job must not hold.
    juce::VST3PluginFormat format;

    getStandardPresetEntries();

    auto filters = readFilters();

    if (filters.bundle.isEmpty())
    {
        juce::Random random (freshSeed (seedAddress));

        const auto pick = selectFromCache (format, random, filters.name, rollShouldStop);

        if (rollShouldStop())
            return std::nullopt;

        if (pick.has_value())
        {
            zorbelLog ("scan: chose " + quoted (pick->name) + " from the cache - no enumeration needed");
            getProprietaryPresetEntries (*pick);
            return found (*pick);
        }
    }

    auto candidates = getCandidateBundles (format, rollShouldStop);

    if (rollShouldStop())
        return std::nullopt;

    if (candidates.isEmpty())
        return failed ("No plug-ins in the folders being searched", "Open the gear and add the folder your VST3s are in.");

    juce::Random random (freshSeed (seedAddress));
    shuffle (candidates, random);

    filters = readFilters();

    if (filters.bundle.isNotEmpty())
        candidates = narrowToFilter (candidates, filters.bundle);

    const auto pick = drawFromBundles (candidates, filters, random, rollShouldStop);

    // An enumeration may have finished just as the roll was overtaken: from here on an
    // overtaken run must leave no trace (no line, no cache save, no post).
    if (rollShouldStop())
        return std::nullopt;

    if (! pick.has_value())
        return failed ("The roll came up empty", "No eligible audio effect was found. Try Roll Again.");

    zorbelLog ("scan: selected " + quoted (pick->name) + " | " + pick->manufacturerName + " | "
               + pick->category + " | " + pick->fileOrIdentifier);

    if (filters.trace.isNotEmpty())
        appendTraceLine (filters.trace, selectedTraceLine (*pick));

    getProprietaryPresetEntries (*pick);

    {
        const juce::ScopedLock sl (enumerationCacheLock());
        saveEnumerationCache();
    }

    return found (*pick);
}
} // namespace zorbel
