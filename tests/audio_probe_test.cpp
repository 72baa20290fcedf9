// The offline audio probe: what it measures, on which channels and in which blocks, and what it
// leaves behind when the effect cannot be run or throws.
#include <gtest/gtest.h>

#include "presets/AudioProbe.h"
#include "support/FixtureBundles.h"
#include "support/TestEffect.h"
#include "support/TestSupport.h"

#include <cmath>

using namespace zorbel::test;

namespace
{
// RMS of a sine with peak amplitude 0.2: 0.2/√2 ≈ 0.1414. The tests hold the probe's measured
// input level against it within 0.001 or 0.002.
const auto sineRms = 0.2 / std::sqrt (2.0);
} // namespace

// Two fixture bundles differ only in their config text. One with just a name passes audio
// unchanged, and one with gain=0 outputs silence.
TEST (AudioProbe, MeasuresAPassThroughAndASilentEffectThroughRealBundles)
{
    // JUCE stays initialised for the whole test, across both instantiations and both probes.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = freshFolder ("probe");

    auto through = instantiateBundle (makeFixtureBundle (folder, "Through", "name=Through\n"));
    auto silent = instantiateBundle (makeFixtureBundle (folder, "Silent", "name=Silent\ngain=0\n"));
    ASSERT_NE (through, nullptr);
    ASSERT_NE (silent, nullptr);

    const auto passed = probeHostedAudio (*through, 48000.0, 512);
    ASSERT_TRUE (passed.processed);
    EXPECT_FALSE (passed.threw);
    EXPECT_NEAR (passed.inputRms, sineRms, 0.001);
    // A pass-through leaves the output identical to the input, so the difference signal is zero
    // and its RMS is exactly 0.
    EXPECT_DOUBLE_EQ (passed.outputRms, passed.inputRms);
    EXPECT_DOUBLE_EQ (passed.differenceRms, 0.0);
    // The probe switches the hosted effect to non-realtime mode, and the switch still holds after
    // the probe has finished with it.
    EXPECT_TRUE (through->isNonRealtime());

    const auto quiet = probeHostedAudio (*silent, 48000.0, 512);
    ASSERT_TRUE (quiet.processed);
    EXPECT_DOUBLE_EQ (quiet.outputRms, 0.0);
    // With silent output the difference signal is the input itself, so its RMS equals the input
    // RMS.
    EXPECT_DOUBLE_EQ (quiet.differenceRms, quiet.inputRms);
}

TEST (AudioProbe, BlocksChannelsAndTheCallsMade)
{
    // One probe setup: the channel counts, the requested block size, the block size the effect
    // should then see, and whether audio should run at all.
    struct Case
    {
        const char* what;
        int inputs, outputs, blockSize;
        int expectedBlock;
        bool processed;
    };

    // Blocks under 64 samples are raised to 64, and mismatched channel counts still run. An effect
    // with zero inputs or zero outputs is not run.
    const Case cases[] = {
        { "small blocks are raised to 64", 2, 2, 32, 64, true },
        { "blocks as given", 2, 2, 512, 512, true },
        { "one in, two out: channel 0 only", 1, 2, 128, 128, true },
        { "two in, one out: channel 0 only", 2, 1, 128, 128, true },
        { "no inputs", 0, 2, 512, 0, false },
        { "no outputs", 2, 0, 512, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestEffectSpec spec;
        spec.inputs = c.inputs;
        spec.outputs = c.outputs;
        TestEffect effect (spec);

        const auto probe = probeHostedAudio (effect, 44100.0, c.blockSize);
        EXPECT_EQ (probe.processed, c.processed);

        // An effect that cannot be run is left wholly alone; not even non-realtime mode or prepare
        // is called.
        if (! c.processed)
        {
            EXPECT_TRUE (effect.calls.empty()); // nothing at all is called
            continue;
        }

        // Each run opens with non-realtime mode and then prepare at the block size, e.g. "prepare
        // 64" in the 32-sample case.
        const std::vector<juce::String> expectedStart { "nonRealtime", "prepare " + juce::String (c.expectedBlock) };
        ASSERT_GE (effect.calls.size(), 2u);
        EXPECT_EQ (std::vector<juce::String> (effect.calls.begin(), effect.calls.begin() + 2), expectedStart);
        // The probe processes sixteen blocks, all at the prepared size: 16 × 512 = 8192 samples in
        // the second case.
        EXPECT_EQ (effect.callsOf ("process " + juce::String (c.expectedBlock)), 16);
        EXPECT_EQ (effect.calls.back(), "release");

        // The measured channel carries 220 Hz only, passed through unchanged.
        EXPECT_NEAR (probe.inputRms, sineRms, 0.002);
        // TestEffect's default gain passes the measured channel unchanged, so output RMS equals
        // input RMS.
        EXPECT_DOUBLE_EQ (probe.outputRms, probe.inputRms);
    }
}

TEST (AudioProbe, AnEffectThatThrowsIsReleasedAndReportsNothing)
{
    TestEffectSpec spec;
    // The test effect throws once it reaches this block.
    spec.throwInBlock = 10;
    TestEffect effect (spec);

    const auto probe = probeHostedAudio (effect, 48000.0, 256);
    EXPECT_FALSE (probe.processed);
    EXPECT_TRUE (probe.threw);
    // After a throw, every RMS figure stays 0 instead of holding partial results from the blocks
    // before it.
    EXPECT_EQ (probe.inputRms, 0.0);
    EXPECT_EQ (probe.outputRms, 0.0);
    EXPECT_EQ (probe.differenceRms, 0.0);
    // No process call follows the one that threw.
    EXPECT_EQ (effect.callsOf ("process"), 10);
    EXPECT_EQ (effect.calls.back(), "release");
    EXPECT_TRUE (effect.isNonRealtime());

    // The same through JUCE's VST3 host, from a real bundle.
    juce::ScopedJuceInitialiser_GUI juce;
    // The fixture bundle's config asks for the same throw in a process call, so the hosted route
    // is checked too.
    auto bundle = instantiateBundle (makeFixtureBundle (freshFolder ("throws"), "Thrower", "name=Thrower\nthrowOn=process:10\n"));
    ASSERT_NE (bundle, nullptr);
    const auto hosted = probeHostedAudio (*bundle, 48000.0, 256);
    EXPECT_FALSE (hosted.processed);
    EXPECT_TRUE (hosted.threw);
}

TEST (AudioProbe, OnlyChannelsThatAreBothInputAndOutputAreMeasured)
{
    // Silent outputs: a buffer channel beyond the outputs still holds the test signal, which a
    // measurement of it would take for output. Measured right, the output is silence.
    const std::pair<int, int> layouts[] = { { 2, 1 }, { 1, 2 }, { 3, 2 } };

    // In the 3 in, 2 out layout, one input channel has no output channel.
    for (const auto& [inputs, outputs] : layouts)
    {
        SCOPED_TRACE (juce::String (inputs) + " in, " + juce::String (outputs) + " out");
        TestEffectSpec spec;
        spec.inputs = inputs;
        spec.outputs = outputs;
        // Gain 0 silences every written output, so any nonzero output RMS could only come from a
        // channel the effect never wrote.
        spec.gain = 0.0f;
        TestEffect effect (spec);

        const auto probe = probeHostedAudio (effect, 48000.0, 256);
        ASSERT_TRUE (probe.processed);
        EXPECT_NEAR (probe.inputRms, sineRms, 0.002);
        EXPECT_EQ (probe.outputRms, 0.0);
        EXPECT_DOUBLE_EQ (probe.differenceRms, probe.inputRms);
    }
}
