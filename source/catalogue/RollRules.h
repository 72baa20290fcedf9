#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <unordered_map>
#include <unordered_set>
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

/** The display name; values outside the enumeration give "other". */
juce::String familyName (Family);

/** The first factor of every weight: utilities and analysers come up less often. */
double baseWeight (Family) noexcept;

bool familyForToken (const juce::String& token, Family& family);
bool familyForName (const juce::String& name, Family& family);
Family familyOf (const juce::String& name, const juce::String& category);
juce::String pluginKey (const juce::String& fileOrIdentifier, const juce::String& name);
juce::String makerKey (const juce::String& manufacturer);

/** The roll weight of one candidate, at least 1e-6. */
double weightFor (const juce::String& pluginKey, const juce::String& makerKey, Family family,
                  const History& history, const RackContents& rack);

/** weightFor over many candidates against one history and rack: the same values, with the
    lists looked up through hash tables built once, so that a long hand-edited history does
    not make every candidate cost a walk through it. */
class WeightTable
{
public:
    WeightTable (const History&, const RackContents&);

    double weightFor (const juce::String& pluginKey, const juce::String& makerKey, Family) const;

private:
    static constexpr int numFamilies = 15;

    std::unordered_map<juce::String, int> pluginIndex;
    std::unordered_map<juce::String, int> makerIndex;
    int pluginCount = 0;
    int familyIndex[numFamilies];
    bool familyInRack[numFamilies];
    std::unordered_set<juce::String> rackMakers;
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
    Lists are used as they stand (no cap, no duplicate removal); blank lines are dropped. */
std::optional<History> parseRollHistory (const juce::String& text);

/** The text of "roll-history.xml" for a history (written to disk with CR LF line ends). */
juce::String formatRollHistory (const History&);
} // namespace rack::roll
