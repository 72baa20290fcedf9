// Families, keys, the roll history's remember and the roll weights: pure rules, as tables.
#include <gtest/gtest.h>

#include "catalogue/RollRules.h"

using namespace rack::roll;

namespace
{
// One row: plugin name, category string and the family that familyOf should give for them.
struct FamilyCase
{
    const char* name;
    const char* category;
    Family expected;
};
} // namespace

TEST (RollRules, FamilyOfCategoryAndName)
{
    // The category is split on '|', and its tokens are trimmed and lowered before lookup ("FX |
    // Reverb  " gives reverb). A matching category token wins over the name ("Reverb" with
    // Fx||Delay gives delay). Mastering gives way to Delay on either side, while Restoration ahead
    // of Analyzer gives restoration. When no token matches, as with Fx|Unknown, the name is
    // searched in any letter case, and the name table's order settles names holding two words
    // ("Reverb Meter" gives analysis). With nothing matched at all, the result is other.
    const FamilyCase cases[] = {
        { "Anything", "Fx|Delay", Family::delay },
        { "Anything", "FX |  Reverb  ", Family::reverb },
        { "Anything", "Fx|Mastering|Delay", Family::delay },
        { "Anything", "Fx|Delay|Mastering", Family::delay },
        { "Anything", "Fx|Restoration|Analyzer", Family::restoration },
        { "Anything", "Fx|Network", Family::tools },
        { "Anything", "Fx|Tools|Mastering", Family::tools },
        { "Anything", "Fx|Analyzer", Family::analysis },
        { "Anything", "Fx|Analyser", Family::analysis },
        { "Anything", "Fx|Channel Strip", Family::dynamics },
        { "Anything", "Fx|Up-Downmix", Family::spatial },
        { "Anything", "Fx|Pitch Shift", Family::pitch },
        { "Gain", "Fx|Pitch", Family::other },             // no bare "pitch" token: the name decides
        { "Pitch Monster", "Fx|Pitch", Family::pitch },
        { "Anything", "Fx|EQ", Family::eq },
        { "Vintage Equalizer", "Fx", Family::eq },
        { "EQ Eight", "Fx", Family::other },               // the name table has no bare "eq"
        { "Bitcrusher", "Fx", Family::distortion },        // "crush" stands before "bitcrush"
        { "Reverb Meter", "Fx", Family::analysis },
        { "Tape Echo", "Fx", Family::delay },
        { "Stereo Delay", "Fx", Family::delay },
        { "Plate", "Fx", Family::reverb },
        { "De-Esser", "Fx", Family::restoration },
        { "Gain", "Fx", Family::other },
        { "Granulator", "", Family::exotic },
        { "MID/SIDE Tool", "", Family::spatial },
        { "Multiband Compressor", "Fx|Unknown", Family::dynamics },
        { "", "", Family::other },
        { "Reverb", "Fx||Delay", Family::delay },          // an empty token is passed over
    };

    // On failure, the message also prints the name of the family actually returned.
    for (const auto& c : cases)
        EXPECT_EQ (familyOf (c.name, c.category), c.expected)
            << "name \"" << c.name << "\" category \"" << c.category << "\" gave " << familyName (familyOf (c.name, c.category));
}

// Starting from exotic shows whether a failed lookup wrote to the out parameter.
TEST (RollRules, TokenAndNameLookupsLeaveTheOutValueAloneOnAMiss)
{
    auto family = Family::exotic;
    // familyForToken needs an exact lower-case token, with no trimming.
    EXPECT_FALSE (familyForToken ("Delay", family));   // tokens are compared as they stand
    EXPECT_FALSE (familyForToken (" delay", family));
    EXPECT_FALSE (familyForName ("Gain", family));
    EXPECT_EQ (family, Family::exotic);

    EXPECT_TRUE (familyForToken ("surround", family));
    EXPECT_EQ (family, Family::spatial);
    // familyForName ignores letter case: "SHIMMER" is found.
    EXPECT_TRUE (familyForName ("SHIMMER", family));
    EXPECT_EQ (family, Family::reverb);
}

TEST (RollRules, FamilyNamesAndBaseWeights)
{
    // Rows follow the enum's order from 0 to 14. The long decimals are 0.55, 0.3 and 0.1 rounded
    // to float and widened back to double, which the exact comparison below needs.
    const std::pair<const char*, double> table[] = {
        { "reverb", 1.0 }, { "delay", 1.0 }, { "modulation", 1.0 }, { "distortion", 1.0 }, { "pitch", 1.0 },
        { "filter", 1.0 }, { "exotic", 1.0 }, { "spatial", 0.75 }, { "dynamics", 0.550000011920929 },
        { "eq", 0.550000011920929 }, { "other", 0.550000011920929 }, { "mastering", 0.30000001192092896 },
        { "tools", 0.25 }, { "restoration", 0.25 }, { "analysis", 0.10000000149011612 },
    };

    for (int i = 0; i < 15; ++i)
    {
        EXPECT_EQ (familyName (static_cast<Family> (i)), table[i].first);
        EXPECT_DOUBLE_EQ (baseWeight (static_cast<Family> (i)), table[i].second) << table[i].first;
        // Exact equality with the float-rounded value: baseWeight gives a float's precision, not
        // the exact decimal.
        EXPECT_EQ (baseWeight (static_cast<Family> (i)), (double) (float) table[i].second) << table[i].first;
    }

    // Values past the last family read as other for both the name and the weight.
    EXPECT_EQ (familyName (static_cast<Family> (15)), "other");
    EXPECT_EQ (familyName (static_cast<Family> (1000)), "other");
    EXPECT_EQ (baseWeight (static_cast<Family> (99)), baseWeight (Family::other));
}

TEST (RollRules, PluginAndMakerKeys)
{
    // pluginKey lowers the path and the name and joins them with '|'. An empty path still leaves
    // the separator.
    EXPECT_EQ (pluginKey ("/Library/Audio/Plug-Ins/VST3/Foo.vst3", "Foo Verb"), "/library/audio/plug-ins/vst3/foo.vst3|foo verb");
    EXPECT_EQ (pluginKey ("", "X"), "|x");
    // makerKey trims and lowers. Whitespace alone gives an empty key.
    EXPECT_EQ (makerKey ("  Acme Audio\t"), "acme audio");
    EXPECT_EQ (makerKey ("   "), "");
}

TEST (RollRules, RememberKeepsEachKeyOnceAtTheFrontWithinTheCaps)
{
    // Each remember pushes its plugin key, maker key and family name to the front of their lists.
    History h;
    h.remember ("a", "m1", Family::reverb, 4);
    h.remember ("b", "m2", Family::delay, 4);
    h.remember ("c", "m3", Family::eq, 4);
    EXPECT_EQ (h.plugins, juce::StringArray ({ "c", "b", "a" }));
    EXPECT_EQ (h.makers, juce::StringArray ({ "m3", "m2", "m1" }));
    EXPECT_EQ (h.families, juce::StringArray ({ "eq", "delay", "reverb" }));

    // Key already at index 2: moves to the front, length unchanged.
    h.remember ("a", "m1", Family::reverb, 4);
    EXPECT_EQ (h.plugins, juce::StringArray ({ "a", "c", "b" }));
    EXPECT_EQ (h.makers, juce::StringArray ({ "m1", "m3", "m2" }));
    EXPECT_EQ (h.families, juce::StringArray ({ "reverb", "eq", "delay" }));

    // Caps: plugins at maxPlugins, makers and families at 3.
    h.remember ("d", "m4", Family::pitch, 4);
    h.remember ("e", "m5", Family::filter, 4);
    EXPECT_EQ (h.plugins, juce::StringArray ({ "e", "d", "a", "c" }));
    EXPECT_EQ (h.makers, juce::StringArray ({ "m5", "m4", "m1" }));
    EXPECT_EQ (h.families, juce::StringArray ({ "filter", "pitch", "reverb" }));

    // Letter case counts: "E" is another key.
    h.remember ("E", "", Family::filter, 40);
    EXPECT_EQ (h.plugins, juce::StringArray ({ "E", "e", "d", "a", "c" }));

    // A smaller cap trims the old tail.
    h.remember ("f", "", Family::filter, 2);
    EXPECT_EQ (h.plugins, juce::StringArray ({ "f", "E" }));
}

TEST (RollRules, RememberWithZeroCapOrEmptyKeys)
{
    // A cap of zero or below still keeps the newest key: each pass ends with just "b".
    for (const int cap : { 0, -3 })
    {
        History h;
        h.remember ("a", "", Family::eq, cap);
        h.remember ("b", "", Family::eq, cap);
        EXPECT_EQ (h.plugins, juce::StringArray ({ "b" }));
    }

    History h;
    h.plugins = { "p" };
    h.makers = { "m" };
    // Empty plugin and maker keys are not recorded, but the family always is.
    h.remember ("", "", Family::analysis, 4);
    EXPECT_EQ (h.plugins, juce::StringArray ({ "p" }));
    EXPECT_EQ (h.makers, juce::StringArray ({ "m" }));
    EXPECT_EQ (h.families, juce::StringArray ({ "analysis" }));

    // An out-of-range family is recorded by its name, "other".
    h.remember ("", "", static_cast<Family> (42), 4);
    EXPECT_EQ (h.families, juce::StringArray ({ "other", "analysis" }));
}

namespace
{
struct WeightCase
{
    const char* what;
    juce::String plugin, maker;
    Family family;
    History history;
    RackContents rack;
    double expected;
};

// Builds a History from its three lists in aggregate order: plugins, makers, families.
History history (juce::StringArray plugins, juce::StringArray makers, juce::StringArray families)
{
    return { plugins, makers, families };
}
} // namespace

// The cases multiply factors onto baseWeight. A plugin at index i of n gives 0.03 + 0.45*i/n, so
// index 3 of 4 gives about 0.3675. Maker indexes 0, 1, and 2 or more give 0.5, 0.7 and 0.85.
// Family indexes give 0.55, 0.75 and 0.9. The rack holding the family gives 0.12, and holding the
// maker gives 0.6. An empty maker key skips both maker factors. Keys absent everywhere give 1.
TEST (RollRules, WeightFactorsTable)
{
    const auto fourPlugins = history ({ "p0", "p1", "p2", "p3" }, {}, {});
    const auto makers = history ({}, { "m0", "m1", "m2", "m3" }, {});
    const auto families = history ({}, {}, { "reverb", "delay", "eq", "pitch" });

    const WeightCase cases[] = {
        { "fresh reverb", "x", "m", Family::reverb, {}, {}, 1.0 },
        { "fresh analysis", "x", "m", Family::analysis, {}, {}, (double) 0.1f },
        { "fresh dynamics", "x", "m", Family::dynamics, {}, {}, (double) 0.55f },
        { "last reverb of last maker", "p", "m", Family::reverb, history ({ "p" }, { "m" }, { "reverb" }), {}, 1.0 * 0.03 * 0.5 * 0.55 },
        { "plugin index 0 of 4", "p0", "", Family::reverb, fourPlugins, {}, 0.03 },
        { "plugin index 3 of 4", "p3", "", Family::reverb, fourPlugins, {}, 0.03 + 0.45 * 3 / 4 },
        { "plugin key differs in case", "P3", "", Family::reverb, fourPlugins, {}, 1.0 },
        { "maker index 0", "x", "m0", Family::reverb, makers, {}, 0.5 },
        { "maker index 1", "x", "m1", Family::reverb, makers, {}, 0.7 },
        { "maker index 2", "x", "m2", Family::reverb, makers, {}, 0.85 },
        { "maker index 3 (hand-edited)", "x", "m3", Family::reverb, makers, {}, 0.85 },
        { "empty maker key skips maker factors", "x", "", Family::reverb, history ({}, { "" }, {}), RackContents { { "" }, {} }, 1.0 },
        { "family index 0", "x", "", Family::reverb, families, {}, 0.55 },
        { "family index 1", "x", "", Family::delay, families, {}, 0.75 },
        { "family index 2", "x", "", Family::eq, families, {}, (double) 0.55f * 0.9 },
        { "family index 3", "x", "", Family::pitch, families, {}, 0.9 },
        { "family in rack", "x", "", Family::reverb, {}, RackContents { {}, { Family::reverb } }, 0.12 },
        { "maker in rack", "x", "m", Family::reverb, {}, RackContents { { "m" }, {} }, 0.6 },
        { "every factor at its smallest", "p", "m", Family::analysis, history ({ "p" }, { "m" }, { "analysis" }),
          RackContents { { "m" }, { Family::analysis } }, (double) 0.1f * 0.03 * 0.5 * 0.55 * 0.12 * 0.6 },
    };

    for (const auto& c : cases)
    {
        const auto w = weightFor (c.plugin, c.maker, c.family, c.history, c.rack);
        EXPECT_DOUBLE_EQ (w, c.expected) << c.what;
        // WeightTable, built once from the history and rack, must give exactly the value weightFor
        // gives, not merely a close one.
        EXPECT_EQ (WeightTable (c.history, c.rack).weightFor (c.plugin, c.maker, c.family), w) << c.what;
    }

    EXPECT_NEAR (weightFor ("p", "m", Family::analysis, history ({ "p" }, { "m" }, { "analysis" }),
                            RackContents { { "m" }, { Family::analysis } }),
                 5.94e-5, 0.01e-5);
    // Reverb last rolled, with an empty rack: 1.0 * 0.03 * 0.5 * 0.55 = 0.00825.
    EXPECT_DOUBLE_EQ (weightFor ("p", "m", Family::reverb, history ({ "p" }, { "m" }, { "reverb" }), {}), 0.00825);
}

TEST (RollRules, WeightTableMatchesWeightForOnRandomHistories)
{
    // A fixed seed makes every run draw the same histories.
    juce::Random random (1234);

    for (int round = 0; round < 200; ++round)
    {
        History h;
        const auto pluginCount = random.nextInt (12);
        for (int i = 0; i < pluginCount; ++i)
            h.plugins.add ("p" + juce::String (random.nextInt (8)));   // repeats, as a hand edit may leave
        for (int i = 0; i < random.nextInt (5); ++i)
            h.makers.add ("m" + juce::String (random.nextInt (4)));
        for (int i = 0; i < random.nextInt (5); ++i)
            h.families.add (familyName (static_cast<Family> (random.nextInt (15))));

        RackContents rack;
        if (random.nextBool())
            rack.makers.add ("m" + juce::String (random.nextInt (4)));
        if (random.nextBool())
            rack.families.push_back (static_cast<Family> (random.nextInt (15)));

        const WeightTable table (h, rack);

        for (int c = 0; c < 30; ++c)
        {
            // Plugins p8 and p9 and maker m4 are never put in any history or rack, and one maker
            // in five is empty, so misses and the empty-key path are covered too.
            const auto plugin = "p" + juce::String (random.nextInt (10));
            const auto maker = random.nextInt (5) == 0 ? juce::String() : "m" + juce::String (random.nextInt (5));
            const auto family = static_cast<Family> (random.nextInt (15));
            ASSERT_EQ (table.weightFor (plugin, maker, family), weightFor (plugin, maker, family, h, rack));
        }
    }
}

TEST (RollRules, HistoryKeepsAQuarterOfThePoolFromFourToForty)
{
    // historyLength is a quarter of the pool, rounded down and held between 4 and 40: 19 gives 4,
    // 20 gives 5, 30 gives 7 and 163 gives 40.
    const struct { int pool, keep; } cases[] = {
        { -1, 4 }, { 0, 4 }, { 9, 4 }, { 15, 4 }, { 16, 4 }, { 19, 4 }, { 20, 5 }, { 30, 7 },
        { 160, 40 }, { 163, 40 }, { 500, 40 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (rack::roll::historyLength (c.pool), c.keep) << c.pool;
}

TEST (RollRules, AcceptThresholdFallsFromFirstToLastBundle)
{
    struct Case { int k, n; double expected; };
    // acceptThreshold is 0.6 * (1 - k/(n-1)), with 0.6 for a single bundle. For example, 2 of 5
    // gives 0.6 * (1 - 2/4) = 0.3.
    const Case cases[] = {
        { 0, 1, 0.6 },                      // a single bundle: its draw needs 0.6 to be accepted
        { 0, 2, 0.6 }, { 1, 2, 0.0 },
        { 0, 48, 0.6 }, { 47, 48, 0.0 },
        { 1, 48, 0.6 * (1.0 - 1.0 / 47.0) }, { 20, 48, 0.6 * (1.0 - 20.0 / 47.0) },
        { 2, 5, 0.3 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (acceptThreshold (c.k, c.n), c.expected) << c.k << "/" << c.n;

    // A fresh creative effect is accepted at the first bundle; a fresh analyser only once the
    // threshold has fallen to its weight.
    EXPECT_GE (weightFor ("x", "m", Family::delay, {}, {}), acceptThreshold (0, 48));
    // Analysis weighs 0.1 as a float. The threshold at 39 of 48 is 0.6 * 8/47, about 0.102, still
    // above it.
    EXPECT_LT (weightFor ("x", "m", Family::analysis, {}, {}), acceptThreshold (39, 48));
    // At 40 of 48 the threshold is 0.6 * 7/47, about 0.089, so the analyser is accepted there.
    EXPECT_GE (weightFor ("x", "m", Family::analysis, {}, {}), acceptThreshold (40, 48));
}
