// What was rolled recently and how much that lowers a candidate's chance.
#include "catalogue/RollRules.h"

#include <algorithm>

namespace rack::roll
{
namespace
{
void moveToFront (juce::StringArray& list, const juce::String& key, int maxEntries)
{
    list.removeString (key, false);
    list.insert (0, key);

    while (list.size() > maxEntries)
        list.remove (list.size() - 1);
}
} // namespace

void History::remember (const juce::String& pluginKey, const juce::String& makerKey, Family family, int maxPlugins)
{
    if (pluginKey.isNotEmpty())
        moveToFront (plugins, pluginKey, std::max (1, maxPlugins));

    if (makerKey.isNotEmpty())
        moveToFront (makers, makerKey, 3);

    moveToFront (families, familyName (family), 3);
}

double weightFor (const juce::String& pluginKey, const juce::String& makerKey, Family family,
                  const History& history, const RackContents& rack)
{
    double weight = baseWeight (family);

    if (const auto i = history.plugins.indexOf (pluginKey); i >= 0)
        weight *= 0.03 + 0.45 * i / std::max (history.plugins.size(), 1);

    if (makerKey.isNotEmpty())
        if (const auto j = history.makers.indexOf (makerKey); j >= 0)
            weight *= j == 0 ? 0.5 : (j == 1 ? 0.7 : 0.85);

    if (const auto k = history.families.indexOf (familyName (family)); k >= 0)
        weight *= k == 0 ? 0.55 : (k == 1 ? 0.75 : 0.9);

    if (std::find (rack.families.begin(), rack.families.end(), family) != rack.families.end())
        weight *= 0.12;

    if (makerKey.isNotEmpty() && rack.makers.contains (makerKey))
        weight *= 0.6;

    return std::max (weight, 1e-6);
}
} // namespace rack::roll

namespace rack::roll
{
namespace
{
int slotOf (Family family) noexcept
{
    const auto index = static_cast<int> (family);
    return index >= 0 && index < 15 ? index : static_cast<int> (Family::other);
}
} // namespace

WeightTable::WeightTable (const History& history, const RackContents& rack)
    : pluginCount (history.plugins.size())
{
    // emplace keeps the first index of a key that a hand-edited file repeats, as indexOf would.
    for (int i = 0; i < history.plugins.size(); ++i)
        pluginIndex.emplace (history.plugins[i], i);

    for (int j = 0; j < history.makers.size(); ++j)
        makerIndex.emplace (history.makers[j], j);

    for (int f = 0; f < numFamilies; ++f)
    {
        const auto family = static_cast<Family> (f);
        familyIndex[f] = history.families.indexOf (familyName (family));
        familyInRack[f] = std::find (rack.families.begin(), rack.families.end(), family) != rack.families.end();
    }

    for (const auto& maker : rack.makers)
        rackMakers.insert (maker);
}

double WeightTable::weightFor (const juce::String& pluginKey, const juce::String& makerKey, Family family) const
{
    // Same factors, same order of multiplication as rack::roll::weightFor, so the values are identical.
    double weight = baseWeight (family);
    const auto slot = slotOf (family);

    if (const auto found = pluginIndex.find (pluginKey); found != pluginIndex.end())
        weight *= 0.03 + 0.45 * found->second / std::max (pluginCount, 1);

    if (makerKey.isNotEmpty())
        if (const auto found = makerIndex.find (makerKey); found != makerIndex.end())
            weight *= found->second == 0 ? 0.5 : (found->second == 1 ? 0.7 : 0.85);

    if (const auto k = familyIndex[slot]; k >= 0)
        weight *= k == 0 ? 0.55 : (k == 1 ? 0.75 : 0.9);

    if (familyInRack[slot])
        weight *= 0.12;

    if (makerKey.isNotEmpty() && rackMakers.count (makerKey) > 0)
        weight *= 0.6;

    return std::max (weight, 1e-6);
}
} // namespace rack::roll

namespace rack::roll
{
int drawWeighted (const std::vector<double>& weights, double unitRandom)
{
    if (weights.empty())
        return -1;

    double total = 0.0;
    for (const auto w : weights)
        total += w;

    auto r = unitRandom * total;

    for (size_t i = 0; i < weights.size(); ++i)
    {
        r -= weights[i];

        if (r <= 0.0)
            return (int) i;
    }

    return (int) weights.size() - 1;
}

double acceptThreshold (int k, int n)
{
    return (1.0 - (double) k / (double) (std::max (n, 2) - 1)) * 0.6;
}

void capWeights (std::vector<double>& weights)
{
    if (weights.empty())
        return;

    for (int pass = 0; pass < 4; ++pass)
    {
        double total = 0.0;
        for (const auto w : weights)
            total += w;

        const auto cap = (total * 3.0) / (double) weights.size();
        bool lowered = false;

        for (auto& w : weights)
        {
            if (w > cap)
            {
                w = cap;
                lowered = true;
            }
        }

        if (! lowered)
            return;
    }
}
} // namespace rack::roll
