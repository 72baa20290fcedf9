// What was rolled recently and how much that lowers a candidate's chance.
#include "catalogue/RollRules.h"

#include <algorithm>

namespace rack::roll
{
namespace
{
// Removes every copy of the key (letter case counts), puts it at index 0 and drops entries from
// the end past maxEntries: [a, b, c] with key b and a cap of 3 gives [b, a, c], and with key d it
// gives [d, a, b].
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
    // An empty key is never recorded, and a cap below 1 counts as 1, so the key just remembered
    // survives.
    if (pluginKey.isNotEmpty())
        moveToFront (plugins, pluginKey, std::max (1, maxPlugins));

    if (makerKey.isNotEmpty())
        moveToFront (makers, makerKey, 3);

    // The family is always recorded, by its display name, which is the form the weight lookups
    // search for.
    moveToFront (families, familyName (family), 3);
}

double weightFor (Family family, const WeightPositions& at) noexcept
{
    double weight = baseWeight (family);

    // A plug-in's factor grows with its age in the list: index 0 of 10 gives 0.03 and index 9
    // gives 0.03 + 0.405 = 0.435; max guards against a zero count.
    if (at.plugin >= 0)
        weight *= 0.03 + 0.45 * at.plugin / std::max (at.pluginCount, 1);

    if (at.maker >= 0)
        weight *= at.maker == 0 ? 0.5 : (at.maker == 1 ? 0.7 : 0.85);

    if (at.family >= 0)
        weight *= at.family == 0 ? 0.55 : (at.family == 1 ? 0.75 : 0.9);

    if (at.familyInRack)
        weight *= 0.12;

    if (at.makerInRack)
        weight *= 0.6;

    // The floor keeps every weight above zero.
    return std::max (weight, 1e-6);
}

double weightFor (const juce::String& pluginKey, const juce::String& makerKey, Family family,
                  const History& history, const RackContents& rack)
{
    WeightPositions at;
    at.plugin = history.plugins.indexOf (pluginKey);
    at.pluginCount = history.plugins.size();
    at.maker = makerKey.isNotEmpty() ? history.makers.indexOf (makerKey) : -1;
    at.family = history.families.indexOf (familyName (family));
    at.familyInRack = std::find (rack.families.begin(), rack.families.end(), family) != rack.families.end();
    at.makerInRack = makerKey.isNotEmpty() && rack.makers.contains (makerKey);
    return weightFor (family, at);
}
} // namespace rack::roll

namespace rack::roll
{
namespace
{
// Maps values outside the enumeration to the slot of other, so the 15-entry arrays are never
// indexed out of range, matching familyName's rule.
int slotOf (Family family) noexcept
{
    const auto index = static_cast<int> (family);
    return index >= 0 && index < 15 ? index : static_cast<int> (Family::other);
}
} // namespace

// Only a newly added key sets its bit, and the bit comes from key.hash(), so find must be given
// that same hash.
void WeightTable::KeyTable::add (const juce::String& key, int index)
{
    // emplace keeps the first index of a key that a hand-edited file repeats, as indexOf would.
    if (first.emplace (key, index).second)
        bits.set (key.hash() % bits.size());
}

int WeightTable::KeyTable::find (const juce::String& key, size_t keyHash) const
{
    // A clear bit proves the key was never added; a set bit may belong to another key's hash, so
    // the map confirms.
    if (! bits.test (keyHash % bits.size()))
        return -1;

    const auto found = first.find (key);
    return found == first.end() ? -1 : found->second;
}

WeightTable::WeightTable (const History& history, const RackContents& rack)
    : pluginCount (history.plugins.size())
{
    for (int i = 0; i < history.plugins.size(); ++i)
        plugins.add (history.plugins[i], i);

    for (int j = 0; j < history.makers.size(); ++j)
        makers.add (history.makers[j], j);

    // Rack makers need only presence, so index 0 stands for found.
    for (const auto& maker : rack.makers)
        rackMakers.add (maker, 0);

    // Each family's history position and rack presence are found once here, by the same name
    // search the single-candidate weightFor does.
    for (int f = 0; f < numFamilies; ++f)
    {
        const auto family = static_cast<Family> (f);
        familyIndex[f] = history.families.indexOf (familyName (family));
        familyInRack[f] = std::find (rack.families.begin(), rack.families.end(), family) != rack.families.end();
    }
}

WeightPositions WeightTable::positionsOf (const juce::String& pluginKey, const juce::String& makerKey, Family family) const
{
    return positionsOf (pluginKey, (size_t) pluginKey.hash(), makerKey, (size_t) makerKey.hash(), family);
}

WeightPositions WeightTable::positionsOf (const juce::String& pluginKey, size_t pluginKeyHash,
                                          const juce::String& makerKey, size_t makerKeyHash, Family family) const
{
    const auto slot = slotOf (family);
    const auto hasMaker = makerKey.isNotEmpty();

    WeightPositions at;
    at.plugin = plugins.find (pluginKey, pluginKeyHash);
    at.pluginCount = pluginCount;
    at.maker = hasMaker ? makers.find (makerKey, makerKeyHash) : -1;
    at.family = familyIndex[slot];
    at.familyInRack = familyInRack[slot];
    at.makerInRack = hasMaker && rackMakers.find (makerKey, makerKeyHash) >= 0;
    return at;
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

    // Example: weights [1, 3] and unitRandom 0.5 give r = 2; after subtracting 1 it is 1, after
    // subtracting 3 it is -2, so index 1 is drawn.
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
    // With n = 5, k = 0 gives 0.6, k = 2 gives 0.3 and k = 4 gives 0; an n below 2 counts as 2, so
    // the divisor is at least 1.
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

        // Example [1, 1, 1, 20]: the cap is 17.25 on the first pass, then 15.19, 13.64 and 12.48,
        // so 20 ends at about 12.48.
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
