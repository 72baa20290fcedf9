// The roll worker: decides which effect a roll loads. It tries a cheap pick from the
// enumeration cache first; otherwise it enumerates the shuffled candidate bundles one at a
// time and accepts a weighted draw whose weight clears a threshold that falls from bundle to
// bundle, keeping the best draw as a fallback. The pick, or an error, is posted back to the
// message thread, where it is dropped if the roll has been overtaken meanwhile.
#include "processor/PluginProcessor.h"

#include "base/Log.h"
#include "base/Shuffle.h"
#include "catalogue/Catalogue.h"
#include "presets/PresetCatalogues.h"

using zorbel::quoted;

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
} // namespace

void ZorbelProcessor::beginRandomScan (int generation)
{
    scannerPool->addJob ([jobs = jobState, weak = juce::WeakReference<ZorbelProcessor> (this), generation]
    {
        rollWorker (jobs, weak, generation);
    });
}

void ZorbelProcessor::rollWorker (std::shared_ptr<zorbel::ScannerJobState> jobs,
                                  juce::WeakReference<ZorbelProcessor> processor,
                                  int generation)
{
    const CancelCheck rollShouldStop = [jobs, generation]
    {
        return ! jobs->isCurrent (generation);
    };

    // The weak reference is read on the message thread only: JUCE's is not safe across threads.
    const auto postPick = [processor, generation] (const juce::PluginDescription& pick)
    {
        juce::MessageManager::callAsync ([processor, generation, pick]
        {
            if (auto* p = processor.get())
                if (p->rollGeneration.load() == generation)
                    p->beginPluginLoadAfterMinimumSpin (pick, generation);
        });
    };

    const auto postError = [processor, generation] (const juce::String& title, const juce::String& detail)
    {
        juce::MessageManager::callAsync ([processor, generation, title, detail]
        {
            if (auto* p = processor.get())
                if (p->rollGeneration.load() == generation)
                    p->updateDisplay (Error, title, detail);
        });
    };

    if (rollShouldStop())
        return;

    const auto seedAddress = (juce::int64) (juce::pointer_sized_int) jobs.get();

    // A VST3 format object keeps no state for listing folders: a private one does the same
    // as the processor's, which this job must not hold.
    juce::VST3PluginFormat format;

    getStandardPresetEntries();

    auto filters = readFilters();

    if (filters.bundle.isEmpty())
    {
        juce::Random random (freshSeed (seedAddress));

        const auto pick = zorbel::selectFromCache (format, random, filters.name, rollShouldStop);

        if (rollShouldStop())
            return;

        if (pick.has_value())
        {
            zorbelLog ("scan: chose " + quoted (pick->name) + " from the cache - no enumeration needed");
            getProprietaryPresetEntries (*pick);
            postPick (*pick);
            return;
        }
    }

    auto candidates = zorbel::getCandidateBundles (format, rollShouldStop);

    if (rollShouldStop())
        return;

    if (candidates.isEmpty())
    {
        postError ("No plug-ins in the folders being searched", "Open the gear and add the folder your VST3s are in.");
        return;
    }

    juce::Random random (freshSeed (seedAddress));
    zorbel::shuffle (candidates, random);

    filters = readFilters();

    if (filters.bundle.isNotEmpty())
        candidates = narrowToFilter (candidates, filters.bundle);

    const rack::roll::WeightTable weights (zorbel::currentRollHistory(), zorbel::rackContents());

    const auto n = filters.name.isEmpty() ? std::min (candidates.size(), maxBundlesPerRoll) : candidates.size();

    std::optional<juce::PluginDescription> accepted, best;
    double bestWeight = -1.0;

    for (int k = 0; k < n && ! accepted.has_value(); ++k)
    {
        if (rollShouldStop())
            return;

        const auto& bundle = candidates[k];
        const auto position = "[" + juce::String (k + 1) + "/" + juce::String (n) + "] ";

        zorbelLog ("scan: enumerating " + position + bundle);

        bool fromCache = false;
        const auto types = zorbel::enumerateBundleCached (bundle, fromCache, rollShouldStop);

        zorbelLog ("scan: enumerated  " + position + juce::String (types.size()) + " type(s)"
                   + (fromCache ? " (cached)" : ""));

        if (filters.trace.isNotEmpty())
            for (const auto& type : types)
                appendTraceLine (filters.trace, typeTraceLine (type));

        juce::Array<juce::PluginDescription> eligible;
        std::vector<double> eligibleWeights;

        for (const auto& type : types)
        {
            if (! zorbel::isRollableDescription (type, filters.name))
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
        {
            accepted = eligible[drawn];
        }
        else if (! best.has_value() || weight > bestWeight)
        {
            best = eligible[drawn];
            bestWeight = weight;
        }
    }

    // An enumeration may have finished just as the roll was overtaken: from here on an
    // overtaken run must leave no trace (no line, no cache save, no post).
    if (rollShouldStop())
        return;

    const auto pick = accepted.has_value() ? accepted : best;

    if (! pick.has_value())
    {
        postError ("The roll came up empty", "No eligible audio effect was found. Try Roll Again.");
        return;
    }

    zorbelLog ("scan: selected " + quoted (pick->name) + " | " + pick->manufacturerName + " | "
               + pick->category + " | " + pick->fileOrIdentifier);

    if (filters.trace.isNotEmpty())
        appendTraceLine (filters.trace, selectedTraceLine (*pick));

    getProprietaryPresetEntries (*pick);

    {
        const juce::ScopedLock sl (zorbel::enumerationCacheLock());
        zorbel::saveEnumerationCache();
    }

    postPick (*pick);
}
