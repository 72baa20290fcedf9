#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <bitset>
#include <optional>
#include <unordered_map>
#include <vector>

namespace rack::roll
{
/** The effect families, in their fixed order. */
enum class Family
{
    reverb, delay, modulation, distortion, pitch, filter, exotic, spatial,
    dynamics, eq, other, mastering, tools, restoration, analysis
};

/** Plug-in keys, maker keys and family names of recent rolls, most recent first. */
struct History
{
    juce::StringArray plugins;
    juce::StringArray makers;
    juce::StringArray families;

    void remember (const juce::String& pluginKey, const juce::String& makerKey, Family family, int maxPlugins);
};

/** Effects already present beside the roll (empty in this system). */
struct RackContents
{
    juce::StringArray makers;
    std::vector<Family> families;
};

/** How many plug-in keys the history keeps for a pool of that many rollable effects: a
    quarter of it, at least 4 (below a pool of 16) and at most 40. */
inline int historyLength (int pool) noexcept
{
    return pool < 16 ? 4 : std::min (pool / 4, 40);
}

/** The display name; values outside the enumeration give "other". */
juce::String familyName (Family);

/** The first factor of every weight: utilities and analysers come up less often. */
double baseWeight (Family) noexcept;

bool familyForToken (const juce::String& token, Family& family);
bool familyForName (const juce::String& name, Family& family);
Family familyOf (const juce::String& name, const juce::String& category);
juce::String pluginKey (const juce::String& fileOrIdentifier, const juce::String& name);
juce::String makerKey (const juce::String& manufacturer);

/** Where a candidate stands in a history and a rack: everything its weight depends on besides
    its family. An index is -1 where the key is not in the list. */
struct WeightPositions
{
    int plugin = -1;            // in the history's plug-in keys
    int pluginCount = 0;        // how many plug-in keys the history holds
    int maker = -1;             // in the history's maker keys (-1 for an empty maker key)
    int family = -1;            // of the family's name in the history's families
    bool familyInRack = false;
    bool makerInRack = false;   // never for an empty maker key
};

/** The roll weight, at least 1e-6: the family's base weight times, in this order, the factors
    of the plug-in's place in the history (0.03 + 0.45 x index / count), the maker's (0.5, 0.7,
    0.85), the family's (0.55, 0.75, 0.9), the family in the rack (0.12) and the maker in the
    rack (0.6). The one formula of every roll: callers differ only in how they find the places. */
double weightFor (Family, const WeightPositions&) noexcept;

/** The roll weight of one candidate, its places found by searching the lists. */
double weightFor (const juce::String& pluginKey, const juce::String& makerKey, Family family,
                  const History& history, const RackContents& rack);

/** Finds the places of many candidates in one history and rack through tables built once, so
    that a long hand-edited history does not make every candidate cost a walk through it; the
    weights are those of weightFor. */
class WeightTable
{
public:
    WeightTable (const History&, const RackContents&);

    WeightPositions positionsOf (const juce::String& pluginKey, const juce::String& makerKey, Family) const;

    /** The same, with the keys' hashes (juce::String::hash) worked out beforehand. */
    WeightPositions positionsOf (const juce::String& pluginKey, size_t pluginKeyHash,
                                 const juce::String& makerKey, size_t makerKeyHash, Family) const;

    double weightFor (const juce::String& pluginKey, const juce::String& makerKey, Family family) const
    {
        return rack::roll::weightFor (family, positionsOf (pluginKey, makerKey, family));
    }

private:
    /** Keys with the index of their first entry. Most candidates are in no list, and a bit
        table of key hashes turns them away without a lookup. */
    class KeyTable
    {
    public:
        void add (const juce::String& key, int index);
        int find (const juce::String& key, size_t keyHash) const;

    private:
        std::unordered_map<juce::String, int> first;
        std::bitset<4096> bits;
    };

    static constexpr int numFamilies = 15;

    KeyTable plugins, makers, rackMakers;
    int pluginCount = 0;
    int familyIndex[numFamilies];
    bool familyInRack[numFamilies];
};

/** A weighted draw: r = unitRandom × the sum of the weights; the weights are subtracted from r
    in order and the first at which r reaches 0 or less is taken, the last one when rounding
    leaves r above 0. -1 for an empty list. */
int drawWeighted (const std::vector<double>& weights, double unitRandom);

/** The weight a live scan's draw from bundle k of n needs to be accepted: 0.6 at the first
    bundle, falling in equal steps to 0 at the last. */
double acceptThreshold (int k, int n);

/** Caps outsized weights at 3 times the mean, in up to four passes (each lowers the mean, so
    the cap tightens), stopping early once a pass lowers nothing. */
void capWeights (std::vector<double>& weights);

/** Reads the text of "roll-history.xml": nothing when it is not XML or its root is foreign.
    Lists are used as they stand (no cap, no duplicate removal); blank lines are dropped. A text
    that is kept from the XML parser is logged under the source's name, when one is given. */
std::optional<History> parseRollHistory (const juce::String& text, const juce::String& source = {});

/** The text of "roll-history.xml" for a history (written to disk with CR LF line ends). */
juce::String formatRollHistory (const History&);
} // namespace rack::roll
