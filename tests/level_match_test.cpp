// The level match: measuring the effect, holding the trim, fading in, the output ceiling and
// re-measuring after the effect has been adjusted.
#include <gtest/gtest.h>

#include <thread>

#include "dsp/LevelMatchRules.h"
#include "support/FixtureBundles.h"
#include "support/ProcessorHarness.h"

using namespace zorbel::test;

// readSettings is given a lookup function instead of reading the process environment, so each case
// supplies its own variables through a plain map and leaves the real environment untouched.
TEST (LevelMatchSettings, DefaultsClampsAndFallbacks)
{
    using Env = std::map<juce::String, juce::String>;

    // The lookup returns the map's value for a name, or else the fallback that readSettings passes
    // in with it, so an empty map yields exactly the values readSettings uses when nothing is set.
    const auto read = [] (const Env& env)
    {
        return zorbel::match::readSettings ([&env] (const char* name, const juce::String& fallback)
        {
            const auto it = env.find (name);
            return it != env.end() ? it->second : fallback;
        });
    };

    // With nothing set, matching is on with a 1.5 s window, a 300 ms fade, a floor gain of 0.001
    // (-60 dB), a trim range of ±24 dB, a 3000 ms settle time and a 12000 ms cap.
    const auto defaults = read ({});
    EXPECT_TRUE (defaults.enabled);
    EXPECT_DOUBLE_EQ (defaults.windowSeconds, 1.5);
    EXPECT_DOUBLE_EQ (defaults.fadeMs, 300.0);
    EXPECT_NEAR (defaults.floorGain, 0.001f, 1e-7f);
    EXPECT_NEAR (defaults.minGain, juce::Decibels::decibelsToGain (-24.0f), 1e-6f);
    EXPECT_NEAR (defaults.maxGain, juce::Decibels::decibelsToGain (24.0f), 1e-4f);
    EXPECT_EQ (defaults.settleMs, 3000);
    EXPECT_EQ (defaults.settleCapMs, 12000);

    // ZORBEL_MATCH decides when it is present, even over ZORBEL_PEAK_MATCH, and is trimmed before
    // it is compared: " 1 " turns matching on and " 0 " turns it off. "off" is not "0", so it
    // leaves matching on. ZORBEL_PEAK_MATCH set to "0" on its own turns matching off.
    struct SwitchCase { Env env; bool enabled; };
    const SwitchCase switches[] = {
        { { { "ZORBEL_PEAK_MATCH", "0" } }, false },
        { { { "ZORBEL_MATCH", " 1 " }, { "ZORBEL_PEAK_MATCH", "0" } }, true },
        { { { "ZORBEL_MATCH", " 0 " } }, false },
        { { { "ZORBEL_MATCH", "off" } }, true },
    };
    for (const auto& c : switches)
        EXPECT_EQ (read (c.env).enabled, c.enabled);

    // Values outside their ranges are clamped: a 99999 ms window stops at 30 s and a fade of -3 ms
    // rises to 0. A floor of -110 dB becomes a gain of exactly 0, a minimum of +5 dB is lowered to
    // unity, and a maximum of 90 dB is lowered to gain 1000 (+60 dB). A cap below the settle time
    // is raised to it, so 2000 becomes 5000.
    const auto clamped = read ({ { "ZORBEL_MATCH_WINDOW_MS", "99999" }, { "ZORBEL_MATCH_FADE_MS", "-3" },
                                 { "ZORBEL_MATCH_FLOOR_DB", "-110" }, { "ZORBEL_MATCH_MIN_DB", "5" },
                                 { "ZORBEL_MATCH_MAX_DB", "90" }, { "ZORBEL_MATCH_SETTLE_MS", "5000" },
                                 { "ZORBEL_MATCH_SETTLE_CAP_MS", "2000" } });
    EXPECT_DOUBLE_EQ (clamped.windowSeconds, 30.0);
    EXPECT_DOUBLE_EQ (clamped.fadeMs, 0.0);
    EXPECT_EQ (clamped.floorGain, 0.0f);
    EXPECT_EQ (clamped.minGain, 1.0f);
    EXPECT_NEAR (clamped.maxGain, 1000.0f, 0.01f);
    EXPECT_EQ (clamped.settleMs, 5000);
    EXPECT_EQ (clamped.settleCapMs, 5000);

    // Text that is not a number does not bring back the defaults: the window reads as 0.1 s, the
    // floor as -20 dB, the settle time as 200 ms and the cap as 1000 ms.
    const auto nonsense = read ({ { "ZORBEL_MATCH_WINDOW_MS", "soon" }, { "ZORBEL_MATCH_FLOOR_DB", "loud" },
                                  { "ZORBEL_MATCH_SETTLE_MS", "x" }, { "ZORBEL_MATCH_SETTLE_CAP_MS", "y" } });
    EXPECT_DOUBLE_EQ (nonsense.windowSeconds, 0.1);
    EXPECT_NEAR (nonsense.floorGain, juce::Decibels::decibelsToGain (-20.0f), 1e-6f);
    EXPECT_EQ (nonsense.settleMs, 200);
    EXPECT_EQ (nonsense.settleCapMs, 1000);
}

TEST (LevelMatchRules, TrimIsClampedAndUnityWhenUndefined)
{
    using zorbel::match::trimFor;
    const auto lo = juce::Decibels::decibelsToGain (-24.0f), hi = juce::Decibels::decibelsToGain (24.0f);
    EXPECT_FLOAT_EQ (trimFor (0.5f, 1.0f, lo, hi), 0.5f);
    EXPECT_FLOAT_EQ (trimFor (0.01f, 0.5f, lo, hi), lo);
    EXPECT_FLOAT_EQ (trimFor (1.0f, 0.0f, lo, hi), 1.0f);
    EXPECT_FLOAT_EQ (trimFor (0.0f, 0.0f, lo, hi), 1.0f);
}

namespace
{
// The initialiser is declared before folder, so JUCE is set up before the folder is made, and both
// live for one test. Every test gets a new "effects" folder for the fixture plug-ins it builds.
struct LevelMatchTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder = freshFolder ("effects");

    // Builds a fixture plug-in in the test's folder from a name and a text of key=value lines, and
    // returns the description that rollTo loads.
    juce::PluginDescription effect (const juce::String& name, const char* config)
    {
        return fixtureEffect (folder, name, config);
    }

    // Both channels get the same samples. A step of 0.05 rad gives a period of about 126 samples,
    // so any stretch of 1000 samples holds several full cycles and its peak is very close to
    // amplitude.
    static juce::AudioBuffer<float> sine (int samples, float amplitude)
    {
        juce::AudioBuffer<float> b (2, samples);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                b.setSample (c, i, amplitude * (float) std::sin (0.05 * i));
        return b;
    }
};
} // namespace

// GainTwo doubles its input. An input peak of 0.25 (-12.04 dB) against an output of 0.5 (-6.02 dB)
// gives a trim of 0.25 / 0.5 = 0.5, which is -6.02 dB.
TEST_F (LevelMatchTest, DoublingEffectIsTrimmedBySixDecibelsAfterTheWindow)
{
    auto processor = makeProcessor();
    prepare (*processor, 48000.0, 512);
    ASSERT_TRUE (rollTo (*processor, effect ("GainTwo", configs::gainTwo)));

    // 72000 samples above the floor decide the trim at 48 kHz (1.5 s window).
    process (*processor, sine (71680, 0.25f), { 512 });
    // 71680 samples are 140 blocks of 512, one block short of the 72000-sample window, so the
    // effect is still being measured here. The next block brings the count to 72192 and decides
    // the trim.
    EXPECT_EQ (processor->getMatchInfo().state, (int) Measuring);

    process (*processor, sine (512, 0.25f), { 512 });
    auto info = processor->getMatchInfo();
    EXPECT_EQ (info.state, (int) Held);
    EXPECT_NEAR (info.inputDb, juce::Decibels::gainToDecibels (0.25f), 0.05f);
    EXPECT_NEAR (info.outputDb, juce::Decibels::gainToDecibels (0.5f), 0.05f);

    // The trim glides to -6.02 dB; the output settles at the input's level.
    const auto output = process (*processor, sine (48000, 0.25f), { 512 });
    info = processor->getMatchInfo();
    // After one more second (48000 samples) the trim has reached its value. The peak over the last
    // 1000 samples of that second is back at the input's 0.25.
    EXPECT_NEAR (info.trimDb, -6.02f, 0.05f);
    EXPECT_NEAR (output.getMagnitude (0, 47000, 1000), 0.25f, 0.005f);

    // pumpUntil waits up to 5000 ms for the line to appear in the log, and the following check
    // then looks at its exact wording.
    EXPECT_TRUE (pumpUntil ([] { return readText (zorbelLogFile()).contains ("-> holding trim"); }, 5000));
    // Levels are printed with one decimal, so -12.04 and -6.02 dBFS show as -12.0 and -6.0.
    EXPECT_TRUE (readText (zorbelLogFile()).contains ("match: input -12.0 dBFS, plug-in -6.0 dBFS -> holding trim "));
}

TEST_F (LevelMatchTest, NewEffectFadesInFromSilence)
{
    ScopedEnv fade ("ZORBEL_MATCH_FADE_MS", "100");
    ScopedEnv off ("ZORBEL_MATCH", "0"); // the fade applies even with matching off
    auto processor = makeProcessor();
    prepare (*processor, 48000.0, 480);
    ASSERT_TRUE (rollTo (*processor, effect ("GainTwo", configs::gainTwo)));

    // The input is a constant 0.25 on both channels over ten blocks of 480 samples, which at 48
    // kHz is exactly the 100 ms fade.
    juce::AudioBuffer<float> ones (2, 4800);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 0.25f, 4800);

    const auto output = process (*processor, ones, { 480 });

    // 4800 samples of fade: the gain ramps from 0, reaching 2 x 0.25 after ten blocks.
    EXPECT_FLOAT_EQ (output.getSample (0, 0), 0.0f);
    // The ramp never goes down, checked sample by sample across the whole fade.
    for (int i = 1; i < 4800; ++i)
        ASSERT_GE (output.getSample (0, i), output.getSample (0, i - 1));
    // Halfway through, at sample 2400, the ramp's gain of about 0.5 times the effect's 2 × 0.25
    // gives 0.25. Matching is off, so no trim is applied and the state reports Off.
    EXPECT_NEAR (output.getSample (0, 2400), 0.25f, 0.01f);
    EXPECT_EQ (processor->getMatchInfo().state, (int) Off);
}

TEST_F (LevelMatchTest, OutputCeilingClampsProcessedBlocksOnly)
{
    // With matching and the fade both off, the only thing that can change the level is the
    // ceiling.
    ScopedEnv off ("ZORBEL_MATCH", "0");
    ScopedEnv fade ("ZORBEL_MATCH_FADE_MS", "0");
    auto processor = makeProcessor();
    prepare (*processor, 48000.0, 256);

    // Without an effect the input passes: never clamped.
    const auto loud = sine (512, 3.0f);
    auto output = process (*processor, loud, { 256 });
    // With no effect loaded, a peak of 3.0 (about +9.5 dBFS) comes out of the second block
    // untouched.
    EXPECT_NEAR (output.getMagnitude (256, 256), 3.0f, 0.01f);

    ASSERT_TRUE (rollTo (*processor, effect ("GainTwo", configs::gainTwo)));
    output = process (*processor, sine (1024, 1.5f), { 256 });
    // GainTwo turns 1.5 into 3.0, and the ceiling holds it at 2.0, which is +6.02 dBFS and appears
    // in the log as "+6 dBFS". Only samples from 256 onwards are measured.
    EXPECT_FLOAT_EQ (output.getMagnitude (256, 768), 2.0f);

    EXPECT_TRUE (pumpUntil ([] { return readText (zorbelLogFile()).contains ("match: \"Gain Two\" ran past the output ceiling - clamped to +6 dBFS"); }, 5000));
}

TEST_F (LevelMatchTest, EffectThatNeverStopsReportingIsMeasuredAgainAtTheCap)
{
    ScopedEnv settle ("ZORBEL_MATCH_SETTLE_MS", "200");
    ScopedEnv cap ("ZORBEL_MATCH_SETTLE_CAP_MS", "1000");
    auto processor = makeProcessor();
    // The editsReporter fixture keeps reporting edits, so with a settle time of 200 ms and a cap
    // of 1000 ms the quiet period never comes.
    ASSERT_TRUE (rollTo (*processor, effect ("AutoFilter", configs::editsReporter)));

    const juce::String line = "match: the plug-in was adjusted (still reporting after ";
    // settling turns true once the reports start, and the log line follows when the measurement
    // starts again.
    EXPECT_TRUE (pumpUntil ([&] { return processor->getMatchInfo().settling; }, 5000));
    EXPECT_TRUE (pumpUntil ([&] { return readText (zorbelLogFile()).contains (line); }, 5000));
    EXPECT_TRUE (readText (zorbelLogFile()).contains (") - measuring it again"));

    // Not before the cap: the edits never pause for the settle time, so only the cap ends them.
    const auto after = readText (zorbelLogFile()).fromFirstOccurrenceOf (line, false, false);
    EXPECT_GE (after.getIntValue(), 1000) << after.upToFirstOccurrenceOf ("\n", false, false);
}

TEST_F (LevelMatchTest, AdjustmentBurstSettlesAndMeasuresAgain)
{
    ScopedEnv settle ("ZORBEL_MATCH_SETTLE_MS", "200");
    auto processor = makeProcessor();
    ASSERT_TRUE (rollTo (*processor, effect ("Lookahead", configs::latencyParam)));

    auto* hosted = processor->getHostedPluginForEditor();
    ASSERT_NE (hosted, nullptr);
    ASSERT_GT (hosted->getParameters().size(), 0);

    // A burst of edits from another thread, then quiet.
    std::thread editor ([hosted]
    {
        // Five edits (0.0 to 0.4) are sent to the first parameter through setValueNotifyingHost
        // from a thread of its own. After them nothing more arrives, so the 200 ms of quiet ends
        // the settling.
        for (int i = 0; i < 5; ++i)
            hosted->getParameters()[0]->setValueNotifyingHost ((float) i / 10.0f);
    });
    editor.join();

    EXPECT_TRUE (pumpUntil ([] { return readText (zorbelLogFile()).contains ("match: the plug-in was adjusted (settled after "); }, 5000));
    // Once the settled line has been logged, settling is false again.
    EXPECT_FALSE (processor->getMatchInfo().settling);
}

TEST_F (LevelMatchTest, SwitchingAndRecalibrating)
{
    auto processor = makeProcessor();
    // Matching starts on, so only a call that changes it is logged: the first call and the third
    // do nothing, and the second logs "switched off" once.
    processor->setMatchEnabled (true); // already on: nothing
    processor->setMatchEnabled (false);
    processor->setMatchEnabled (false);
    processor->recalibrateMatch();

    const auto log = readText (zorbelLogFile());
    EXPECT_EQ (log.indexOf ("match: switched on"), -1);
    // If indexOf and lastIndexOf agree, the "switched off" line appears at most once, and the
    // check at the end confirms that matching ended up off.
    EXPECT_EQ (log.indexOf ("match: switched off"), log.lastIndexOf ("match: switched off"));
    EXPECT_TRUE (log.contains ("match: measuring the plug-in again on request"));
    EXPECT_FALSE (processor->getMatchInfo().enabled);
}

TEST_F (LevelMatchTest, TrimWhileMeasuringFollowsTheEstimateOrKeepsTheHeldOne)
{
    auto processor = makeProcessor();
    prepare (*processor, 48000.0, 512);
    // An output control, which the starting sound never randomises, keeps the gain at 2.
    ASSERT_TRUE (rollTo (*processor, effect ("MixedGain", "name=Mixed Gain\ngain=2\nparams=Output:1\nscaleBy=Output\n")));

    // A new effect is measured from unity: the trim follows the running estimate at once. Half
    // a window in, still measuring, it is already close to the -6 dB this effect needs.
    process (*processor, sine (36352, 0.25f), { 512 });
    // 36352 samples are 71 blocks, just past half of the 72000-sample window. A new effect starts
    // from unity, and its trim already follows the running estimate.
    auto info = processor->getMatchInfo();
    EXPECT_EQ (info.state, (int) Measuring);
    EXPECT_NEAR (info.trimDb, -5.9f, 0.2f);

    process (*processor, sine (36352, 0.25f), { 512 });
    // A second 36352 samples brings the total to 72704, past the window, so the trim is now held.
    EXPECT_EQ (processor->getMatchInfo().state, (int) Held);

    // The effect becomes 6 dB quieter (no report reaches Zorbel) and a re-measure is asked for:
    // until it has decided, the held trim stays, not the estimate of about 0 dB.
    auto* output = processor->getHostedPluginForEditor()->getParameters()[0];
    // setValue does not notify the host, so no report reaches the processor, and only
    // recalibrateMatch starts the new measurement. An Output of 0.5 halves the gain to 1, so the
    // effect is now at unity.
    output->setValue (0.5f);
    processor->recalibrateMatch();

    process (*processor, sine (36352, 0.25f), { 512 });
    info = processor->getMatchInfo();
    EXPECT_EQ (info.state, (int) Measuring);
    // While the new measurement runs, the trim keeps the held -6.02 dB rather than the estimate of
    // about 0 dB.
    EXPECT_NEAR (info.trimDb, -6.02f, 0.05f);

    // Together with the previous 36352 samples, this passes the 72000-sample window by more than
    // 48000 samples, so the new trim is decided and has a second to reach about 0 dB.
    process (*processor, sine (36352 + 48000, 0.25f), { 512 });
    info = processor->getMatchInfo();
    EXPECT_EQ (info.state, (int) Held);
    EXPECT_NEAR (info.trimDb, 0.0f, 0.1f);
}

TEST_F (LevelMatchTest, MetersAndTheEffectsOwnSetUpAreNoAdjustments)
{
    ScopedEnv settle ("ZORBEL_MATCH_SETTLE_MS", "200");
    // adjusted searches the whole log for the adjustment line.
    const auto adjusted = [] { return readText (zorbelLogFile()).contains ("match: the plug-in was adjusted"); };

    {
        // A gate whose meter moves every 10 ms, as a read-only parameter: no adjustment.
        auto processor = makeProcessor();
        prepare (*processor, 48000.0, 512);
        // The gate has a Threshold parameter plus a meter parameter that the fixture changes every
        // 10 ms.
        ASSERT_TRUE (rollTo (*processor, effect ("MeteredGate", "name=Metered Gate\nparams=Threshold:0.5\nmeterEveryMs=10\n")));

        auto* hosted = processor->getHostedPluginForEditor();
        ASSERT_EQ (hosted->getParameters().size(), 2);
        auto* threshold = hosted->getParameters()[0];
        auto* meter = hosted->getParameters()[1];
        // The meter is read-only, so its changes are expected not to count as adjustments.
        EXPECT_FALSE (meter->isAutomatable());

        const auto firstReading = meter->getValue();
        // The meter is first seen to move, so that the 500 ms without settling that follow really
        // do cover meter changes.
        ASSERT_TRUE (pumpUntil ([&] { return ! juce::exactlyEqual (meter->getValue(), firstReading); }, 5000))
            << "the meter reports";
        EXPECT_FALSE (pumpUntil ([&] { return processor->getMatchInfo().settling; }, 500));

        // The user turning a knob still is one.
        std::thread user ([threshold] { threshold->setValueNotifyingHost (0.8f); });
        user.join();
        // A change to the automatable threshold from another thread does start settling, and with
        // the 200 ms settle time it leads to the adjustment line.
        EXPECT_TRUE (pumpUntil ([&] { return processor->getMatchInfo().settling; }, 5000));
        EXPECT_TRUE (pumpUntil (adjusted, 5000));
    }

    {
        // A project restored with an effect that reports its values again once it is switched on
        // with them: nothing was touched, nothing is measured again.
        const auto echoing = effect ("EchoingKeeper", "name=Echoing Keeper\nstateful=1\nstateEcho=1\nparams=Rate:0.25,Depth:0.5\n");
        // project holds the state of a first processor whose second parameter (Depth, by its order
        // in params) was set to 0.875. The processor is destroyed at the end of the block.
        juce::MemoryBlock project;
        {
            auto original = makeProcessor();
            ASSERT_TRUE (rollTo (*original, echoing));
            original->getHostedPluginForEditor()->getParameters()[1]->setValue (0.875f);
            original->getStateInformation (project);
        }

        // The log's current length is kept so that the check at the end searches only text written
        // after the restore.
        const auto logBefore = readText (zorbelLogFile()).length();
        auto processor = makeProcessor();
        prepare (*processor, 48000.0, 512);
        processor->setStateInformation (project.getData(), (int) project.getSize());
        // Restoring finishes on its own time, which the display title confirms, and Depth comes
        // back at its saved value.
        ASSERT_TRUE (pumpUntil ([&] { return processor->getDisplayState().title == "Zorbel restored"; }, 20000));
        EXPECT_NEAR (processor->getHostedPluginForEditor()->getParameters()[1]->getValue(), 0.875f, 1.0e-6f);

        // stateEcho makes the effect report its values again after the restore. Neither settling
        // nor an adjustment line may follow.
        EXPECT_FALSE (pumpUntil ([&] { return processor->getMatchInfo().settling; }, 500));
        EXPECT_FALSE (readText (zorbelLogFile()).substring (logBefore).contains ("match: the plug-in was adjusted"));
    }
}
