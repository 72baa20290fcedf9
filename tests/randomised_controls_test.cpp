// Randomised controls: which controls a randomisation may write, what it writes, and how the
// offline probe keeps random settings that silence an effect or make it blow up.
#include <gtest/gtest.h>

#include "presets/RandomisedControls.h"
#include "support/FixtureBundles.h"
#include "support/TestEffect.h"
#include "support/TestSupport.h"

using namespace zorbel::test;

namespace
{
// Collects each parameter's name, cut at 128 characters, in the order given, so the EXPECT_EQ
// checks below compare both which controls were chosen and the order they were chosen in.
juce::StringArray namesOf (const std::vector<juce::AudioProcessorParameter*>& parameters)
{
    juce::StringArray names;
    for (auto* p : parameters)
        names.add (p->getName (128));
    return names;
}

// The ID is the name lowercased with its spaces removed, so "Drive Switch" gets "driveswitch";
// name and ID therefore agree unless a case overrides one of them.
std::vector<TestParameterSpec> parametersNamed (const juce::StringArray& names)
{
    std::vector<TestParameterSpec> parameters;
    for (const auto& name : names)
        parameters.push_back (testParameter (name, name.toLowerCase().removeCharacters (" ")));
    return parameters;
}

// Keyed by name, so if two parameters shared a name only the later one's value would be kept.
std::map<juce::String, float> valuesOf (juce::AudioProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* p : processor.getParameters())
        values[p->getName (128)] = p->getValue();
    return values;
}

// A fixed seed makes each call repeatable, and the state captured here, just before the attempt,
// is what the randomisation starts from; the sample rate is always 48 kHz.
std::optional<PresetChoice> randomise (juce::AudioPluginInstance& instance, juce::int64 seed, int blockSize = 512)
{
    juce::Random random (seed);
    return zorbel::tryRandomisedControls (instance, 48000.0, blockSize, capturePluginState (instance), random);
}

/** A real bundle with level, routing and sound-shaping controls whose state follows them. */
constexpr const char* mixedControls =
    "vendor=Maker R\nname=Shaper\nsubcategories=Fx|Distortion\nstateful=1\n"
    "params=Bypass,Output:0.5,Master Volume:0.5,Output Gain:0.5,Drive:0.1,Tone:0.1,Mix:1,Param 8:0.1\n";
} // namespace

TEST (RandomisedControls, ShapingControlsFirstToppedUpWithGenericOnes)
{
    juce::StringArray twenty;
    for (int i = 1; i <= 20; ++i)
        twenty.add ("Drive " + juce::String (i));

    struct Case
    {
        const char* what;
        TestEffectSpec spec;
        juce::StringArray expected;
    };

    // Five controls, of which only Width and Param A stay eligible: Tone Switch is the bypass,
    // Cutoff is not automatable and Mix is meta.
    auto excluded = testEffect (parametersNamed ({ "Tone Switch", "Cutoff", "Mix", "Width", "Param A" }));
    excluded.bypass = "Tone Switch";          // shaping by name, but the bypass
    excluded.parameters[1].automatable = false;
    excluded.parameters[2].meta = true;

    // Param B has the ID "cutoff" under a generic name, so the ID alone puts it first; Param A is
    // marked not hosted and is still expected, as a generic control that fills the list.
    auto noId = testEffect ({ testParameter ("Param A"), testParameter ("Param B", "cutoff") });
    noId.parameters[0].hosted = false;

    // Worked numbers: twenty shaping controls are cut to twelve; two shaping and five generic give
    // the two shaping ones plus two generic, four in all; five generic alone also give four; pure
    // level controls give an empty list.
    const Case cases[] = {
        { "twenty shaping controls: the first twelve", testEffect (parametersNamed (twenty)),
          juce::StringArray (twenty.begin(), 12) },
        { "two shaping, five generic", testEffect (parametersNamed ({ "Param A", "Drive", "Param B", "Param C", "Tone", "Param D", "Param E" })),
          { "Drive", "Tone", "Param A", "Param B" } },
        { "generic only: the first four", testEffect (parametersNamed ({ "Param A", "Param B", "Param C", "Param D", "Param E" })),
          { "Param A", "Param B", "Param C", "Param D" } },
        { "bypass, not automatable and meta never", excluded, { "Width", "Param A" } },
        { "the ID alone can make a shaping control", noId, { "Param B", "Param A" } },
        { "levels only: nothing", testEffect (parametersNamed ({ "Output", "Input Trim", "Master Volume" })), {} },
    };

    // Each case gets a fresh effect, so no case sees writes left over from another.
    for (const auto& c : cases)
    {
        TestEffect effect (c.spec);
        EXPECT_EQ (namesOf (zorbel::controlsToRandomise (effect)), c.expected) << c.what;
    }

    // The same survey through JUCE's VST3 host, from a real bundle.
    juce::ScopedJuceInitialiser_GUI juce;
    // Of the bundle's eight controls, Bypass, Output, Master Volume and Output Gain are left out,
    // and the other four keep the bundle's order.
    auto bundle = instantiateBundle (makeFixtureBundle (freshFolder ("survey"), "Shaper", mixedControls));
    ASSERT_NE (bundle, nullptr);
    EXPECT_EQ (namesOf (zorbel::controlsToRandomise (*bundle)), juce::StringArray ({ "Drive", "Tone", "Mix", "Param 8" }));
}

TEST (RandomisedControls, AcceptedSettingsLeaveLevelBypassAndOutputControlsAlone)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto effect = instantiateBundle (makeFixtureBundle (freshFolder ("random"), "Shaper", mixedControls));
    ASSERT_NE (effect, nullptr);
    // Taken once, before the first seed, so every seed's result is compared with the bundle's
    // original values and not with the previous seed's.
    const auto before = valuesOf (*effect);

    for (juce::int64 seed = 1; seed <= 5; ++seed)
    {
        SCOPED_TRACE (seed);
        const auto choice = randomise (*effect, seed);
        ASSERT_TRUE (choice.has_value());
        EXPECT_EQ (choice->name, "Randomised");
        EXPECT_EQ (choice->index, 0);
        EXPECT_EQ (choice->of, 1);
        EXPECT_EQ (choice->via, "randomised controls");

        auto after = valuesOf (*effect);

        // The bypass and the three level controls must come through each of the five seeds
        // unchanged.
        for (const auto* untouched : { "Bypass", "Output", "Master Volume", "Output Gain" })
            EXPECT_EQ (after[untouched], before.at (untouched)) << untouched;

        // Drive and Tone both start at 0.1, so each seed has to move them away from that value.
        EXPECT_NE (after["Drive"], before.at ("Drive"));
        EXPECT_NE (after["Tone"], before.at ("Tone"));
    }
}

TEST (RandomisedControls, TheProbeRejectsSilenceBlowUpsAndFaultsUnlessTheLatencyIsLong)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = freshFolder ("verdicts");

    // Each pair is the extra config appended to the bundle and whether the randomisation is kept;
    // the two latency cases mark the edge, with 8192 samples accepted and 8191 rejected.
    const std::pair<const char*, bool> cases[] = {
        { "", true },
        { "gain=0\n", false },                 // silence
        { "gain=20\n", false },                // blows up
        { "nonfinite=nan\n", false },
        { "nonfinite=inf\n", false },
        { "throwOn=process:2\n", false },      // could not be checked
        { "gain=0\nlatency=8192\n", true },    // quiet, but its latency explains it
        { "gain=0\nlatency=8191\n", false },
    };

    // Numbers the bundles so each case has its own name and file in the shared folder.
    int n = 0;

    for (const auto& [faults, accepted] : cases)
    {
        SCOPED_TRACE (faults);
        // For the second case this gives "name=Verdict
        // 1\nstateful=1\nparams=Drive:0.1,Tone:0.1\ngain=0\n".
        const auto config = juce::String ("name=Verdict ") + juce::String (n) + "\nstateful=1\nparams=Drive:0.1,Tone:0.1\n" + faults;
        auto effect = instantiateBundle (makeFixtureBundle (folder, "Verdict" + juce::String (n++), config));
        ASSERT_NE (effect, nullptr);
        const auto snapshot = capturePluginState (*effect);

        // Every case uses the same seed, so only the fault lines differ from one case to the next.
        juce::Random random (42);
        const auto choice = zorbel::tryRandomisedControls (*effect, 48000.0, 512, snapshot, random);
        EXPECT_EQ (choice.has_value(), accepted);

        // A rejected randomisation leaves the effect as it found it.
        EXPECT_EQ (zorbel::changedSince (*effect, snapshot), accepted);
    }

    // Three attempts, each with its own probe, before giving up; one when the first is kept.
    for (const auto gain : { 0.0f, 1.0f })
    {
        // At gain 0 every attempt is silent, so all three are probed and prepared; at gain 1 the
        // first is kept and prepared once.
        auto spec = testEffect (parametersNamed ({ "Drive" }));
        spec.gain = gain;
        TestEffect effect (spec);
        randomise (effect, 7);
        EXPECT_EQ (effect.callsOf ("prepare"), gain > 0 ? 1 : 3);
    }

    // An effect the probe cannot run (no inputs) is kept unchecked.
    auto generator = testEffect (parametersNamed ({ "Drive" }));
    // With no inputs nothing is prepared or probed, yet the settings are still returned.
    generator.inputs = 0;
    TestEffect noInputs (generator);
    EXPECT_TRUE (randomise (noInputs, 7).has_value());
    EXPECT_EQ (noInputs.callsOf ("prepare"), 0);
}

TEST (RandomisedControls, AWriteThatThrowsOrChangesNothingEndsTheStageAtOnce)
{
    struct Case
    {
        const char* what;
        bool throws, ignored;
    };

    for (const auto& c : { Case { "a write throws", true, false }, Case { "writes change nothing", false, true } })
    {
        SCOPED_TRACE (c.what);
        auto spec = testEffect (parametersNamed ({ "Drive", "Tone" }));
        // In the first case only Tone throws, once Drive has been written; in the second both
        // controls ignore every write.
        spec.parameters[1].throwOnSet = c.throws;
        spec.parameters[0].ignoresWrites = spec.parameters[1].ignoresWrites = c.ignored;
        TestEffect effect (spec);

        EXPECT_FALSE (randomise (effect, 3).has_value());
        EXPECT_EQ (effect.callsOf ("prepare"), 0);   // no probe, no second attempt
        EXPECT_EQ (effect.callsOf ("setState"), 2);  // reset before the attempt and on giving up
    }

    juce::ScopedJuceInitialiser_GUI juce;
    // The same failure from the VST3 side: the bundle throws whenever a normalised value is set.
    auto bundle = instantiateBundle (makeFixtureBundle (freshFolder ("throws"), "Fragile",
                                                        "name=Fragile\nstateful=1\nparams=Drive:0.1\nthrowOn=setParamNormalized\n"));
    ASSERT_NE (bundle, nullptr);
    const auto snapshot = capturePluginState (*bundle);
    juce::Random random (3);
    EXPECT_FALSE (zorbel::tryRandomisedControls (*bundle, 48000.0, 512, snapshot, random).has_value());
}

TEST (RandomisedControls, ContinuousValuesKeepMostlyToTheMiddleBand)
{
    // One continuous control and one boolean, so each run records one write of each kind.
    auto spec = testEffect (parametersNamed ({ "Drive", "Drive Switch" }));
    spec.parameters[1].boolean = true;

    int drives = 0, drivesInBand = 0, switches = 0, switchesInBand = 0;
    juce::Random seeds (12345); // seeds spread as widely as the choice's own (time and address)

    // 400 runs, each on a fresh effect with its own seed, so each run's calls hold exactly that
    // run's writes.
    for (int run = 0; run < 400; ++run)
    {
        TestEffect effect (spec);
        ASSERT_TRUE (randomise (effect, seeds.nextInt64()).has_value());

        for (const auto& call : effect.calls)
        {
            // A call reads like "set Drive=0.42"; the value is whatever follows the first "=".
            const auto value = call.fromFirstOccurrenceOf ("=", false, false).getFloatValue();
            ASSERT_GE (value, 0.0f);
            ASSERT_LE (value, 1.0f);
            // The band is inclusive at both ends, 0.3 to 0.8.
            const auto inBand = value >= 0.3f && value <= 0.8f;

            // "set Drive=" cannot match a Drive Switch call, because "Drive" is followed there by
            // a space, not "=".
            if (call.startsWith ("set Drive="))
                ++drives, drivesInBand += inBand;
            else if (call.startsWith ("set Drive Switch="))
                ++switches, switchesInBand += inBand;
        }
    }

    // Three draws in four from 0.3..0.8, the rest from 0..1 (half of which lands there too).
    ASSERT_EQ (drives, 400);
    // Worked number: 0.75 from the band plus 0.25 times 0.5 for whole-range draws that land in it
    // gives 0.875.
    EXPECT_NEAR ((double) drivesInBand / drives, 0.875, 0.05);
    // At least one draw must fall outside the band, so the whole-range draws really do happen.
    EXPECT_LT (drivesInBand, drives);

    // A boolean control takes a draw from the whole range.
    ASSERT_EQ (switches, 400);
    // The band covers half of 0..1, so uniform draws should land in it about half the time.
    EXPECT_NEAR ((double) switchesInBand / switches, 0.5, 0.08);
}
