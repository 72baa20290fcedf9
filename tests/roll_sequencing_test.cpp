// The message-thread road of a roll: minimum spin, asynchronous load, installation, and the
// generation that lets a newer roll overtake an older one.
#include <gtest/gtest.h>

#include <thread>

#include "catalogue/Catalogue.h"
#include "support/CatalogueTestSupport.h"
#include "support/FixtureBundles.h"
#include "support/ProcessorHarness.h"

using namespace zorbel::test;

namespace
{
// Each test gets its own JUCE initialisation and a fresh folder for the fixture bundles it builds.
struct RollSequencingTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder = freshFolder ("effects");

    juce::PluginDescription effect (const juce::String& name, const char* config)
    {
        return fixtureEffect (folder, name, config);
    }

    // Returns the whole log file as text; tests search it or compare it with a length taken
    // earlier.
    static juce::String log() { return readText (zorbelLogFile()); }
};
} // namespace

TEST_F (RollSequencingTest, PrefetchedPickIsLoadedAndInstalledWithTheLogLinesInOrder)
{
    auto processor = makeProcessor();
    const auto gain = effect ("GainTwo", configs::gainTwo);

    ASSERT_TRUE (rollTo (*processor, gain));

    const auto state = processor->getDisplayState();
    EXPECT_EQ (state.phase, ZorbelProcessor::Ready);
    EXPECT_EQ (state.manufacturer, "Maker A");
    EXPECT_EQ (state.detail, gain.category);
    EXPECT_NE (processor->getHostedPluginForEditor(), nullptr);

    // "gen 1" because this is the first roll on a new processor; the lines must appear in this
    // order, though other lines may fall between them.
    const juce::StringArray expected {
        "---- roll requested (gen 1) ----",
        "roll: using prefetched \"Gain Two\" - no search needed",
        "load: instantiate begin \"Gain Two\" | " + gain.fileOrIdentifier,
        "load: instantiate ok \"Gain Two\"",
        "install: begin \"Gain Two\"" + zorbel::dash() + "configuring buses",
        "install: buses ok in=2 out=2",
        "install: choosing preset \"Gain Two\"",
        "install: READY \"Gain Two\"" + zorbel::dash() + "preset ",
    };

    const auto text = log();
    int from = 0;
    // Each search starts just past the previous match, so a line written too early is not found
    // and the assertion fails.
    for (const auto& line : expected)
    {
        const auto at = text.indexOf (from, line);
        ASSERT_GE (at, 0) << "missing or out of order: " << line;
        from = at + line.length();
    }
}

TEST_F (RollSequencingTest, NewerRollOvertakesAnOlderLoad)
{
    auto processor = makeProcessor();
    const auto first = effect ("GainTwo", configs::gainTwo);
    const auto second = effect ("SlapDelay", configs::delay100);

    // The first roll (generation 1) starts loading Gain Two asynchronously.
    ZorbelProcessorTestAccess::setPrefetchedPick (*processor, first);
    processor->requestRandomize();
    // The first instance is on its way; a second roll makes it stale before it arrives.
    ASSERT_TRUE (rollTo (*processor, second));
    // Gives the stale first load time to arrive, so the checks below would catch it if it were
    // installed.
    pumpFor (300);

    const auto state = processor->getDisplayState();
    EXPECT_EQ (state.pluginName, "Slap Delay");
    EXPECT_EQ (state.serial, 1);
    EXPECT_EQ (ZorbelProcessorTestAccess::hostedDescription (*processor).name, "Slap Delay");
    EXPECT_FALSE (log().contains ("install: begin \"Gain Two\""));
    // Two rolls were requested, and the newer one's generation is the one that stands.
    EXPECT_EQ (processor->getRollGeneration(), 2);
}

TEST_F (RollSequencingTest, ProcessorDestroyedWhileItsLoadIsInFlight)
{
    const auto gain = effect ("GainTwo", configs::gainTwo);

    {
        auto processor = makeProcessor();
        ZorbelProcessorTestAccess::setPrefetchedPick (*processor, gain);
        processor->requestRandomize();
        processor.reset();
        pumpFor (300); // whatever was on its way finds nobody
    }

    {
        // A 100 ms minimum spin holds the load back, so the processor is destroyed before the
        // delayed call fires.
        ScopedEnv spin ("ZORBEL_MIN_SPIN_MS", "100");
        auto processor = makeProcessor();
        ZorbelProcessorTestAccess::setPrefetchedPick (*processor, gain);
        processor->requestRandomize();
        EXPECT_TRUE (log().contains ("roll: holding the spin for "));
        processor.reset();
        pumpFor (300); // the delayed spin call finds nobody
    }

    // The first and last index are equal only when "instantiate begin" appears at most once, so
    // the held second roll never reached loading.
    EXPECT_EQ (log().indexOf ("load: instantiate begin"), log().lastIndexOf ("load: instantiate begin"));
    EXPECT_FALSE (log().contains ("install: begin"));
}

TEST_F (RollSequencingTest, FailedLoadShowsAnErrorAndKeepsThePreviousEffectPlaying)
{
    // Matching is off and the fade is 0 ms, so the previous effect's output can be checked sample
    // for sample below.
    ScopedEnv noMatch ("ZORBEL_MATCH", "0");
    ScopedEnv noFade ("ZORBEL_MATCH_FADE_MS", "0");
    auto processor = makeProcessor();
    prepare (*processor, 48000.0, 256);
    ASSERT_TRUE (rollTo (*processor, effect ("GainTwo", configs::gainTwo)));

    const auto broken = effect ("DongleVerb", configs::failsToInstantiate);
    EXPECT_FALSE (rollTo (*processor, broken));

    const auto state = processor->getDisplayState();
    EXPECT_EQ (state.phase, ZorbelProcessor::Error);
    EXPECT_EQ (state.title, "Could not load Dongle Verb");
    EXPECT_FALSE (state.detail.isEmpty());
    EXPECT_TRUE (log().contains ("load: instantiate FAILED \"Dongle Verb\"" + zorbel::dash()));
    EXPECT_TRUE (log().contains ("ERROR: Could not load Dongle Verb" + zorbel::dash() + state.detail));

    // Samples from 256 onwards must be exactly twice the input, so Gain Two is still processing
    // after the failed roll.
    const auto input = noise (2, 1024, 0.2f);
    const auto output = process (*processor, input, { 256 });
    for (int i = 256; i < 1024; ++i)
        ASSERT_FLOAT_EQ (output.getSample (0, i), 2.0f * input.getSample (0, i));
}

TEST_F (RollSequencingTest, AQuarantinedOrUnmarkableBundleIsNeverInstantiated)
{
    const auto quarantined = effect ("GainTwo", configs::gainTwo);
    // The quarantine file lists Gain Two's bundle path, so that roll has to stop before it
    // instantiates.
    writeBytes (catalogueFileNamed ("scan-quarantine.txt"), quarantined.fileOrIdentifier);

    auto unmarkable = effect ("SlapDelay", configs::delay100);
    // A path with a line break in it.
    unmarkable.fileOrIdentifier = folder.getFullPathName() + "/Slap\nDelay.vst3";

    const struct { const juce::PluginDescription& effect; const char* title; juce::String detail; } cases[] = {
        { quarantined, "Could not load Gain Two",
          "It took the host down or threw while it was loading, twice, so it is quarantined. " + zorbel::quarantineRetryHint() },
        { unmarkable, "Could not load Slap Delay", "Its path holds a line break, which Zorbel cannot load safely." },
    };

    // One processor serves both cases, so the second error replaces the first.
    auto processor = makeProcessor();

    for (const auto& c : cases)
    {
        EXPECT_FALSE (rollTo (*processor, c.effect));
        const auto state = processor->getDisplayState();
        EXPECT_EQ (state.phase, ZorbelProcessor::Error);
        EXPECT_EQ (state.title, c.title);
        EXPECT_EQ (state.detail, c.detail);
    }

    // Neither case reached instantiation, nothing is hosted, and no in-flight marker is left
    // behind.
    EXPECT_FALSE (log().contains ("load: instantiate"));
    EXPECT_EQ (processor->getHostedPluginForEditor(), nullptr);
    EXPECT_FALSE (catalogueFileNamed ("scan-inflight.txt").exists());
}

TEST_F (RollSequencingTest, ALoadThatCompletesClearsItsBundlesStrikeAndItsMarker)
{
    const auto gain = effect ("GainTwo", configs::gainTwo);
    const auto strikes = catalogueFileNamed ("scan-strikes.txt");
    // Two strike lines; after a completed load only the other bundle's line should remain.
    writeBytes (strikes, "/plugins/Other.vst3\n" + gain.fileOrIdentifier);

    auto processor = makeProcessor();
    ASSERT_TRUE (rollTo (*processor, gain));

    EXPECT_EQ (readText (strikes), "/plugins/Other.vst3");
    EXPECT_FALSE (catalogueFileNamed ("scan-inflight.txt").exists());
}

TEST_F (RollSequencingTest, MinimumSpinIsReadAndClampedAtEachRoll)
{
    const auto gain = effect ("GainTwo", configs::gainTwo);

    struct Case { const char* value; bool holds; };
    // Zero, a negative number and text all mean no hold, so loading begins at once; 20000 holds
    // but is clamped, and 150 holds and then finishes.
    const Case cases[] = { { "0", false }, { "-5", false }, { "soon", false }, { "20000", true }, { "150", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        auto processor = makeProcessor();
        // Set after the processor is built and before the roll, so the value must be read when the
        // roll starts.
        ScopedEnv spin ("ZORBEL_MIN_SPIN_MS", c.value);
        // Only the lines this roll adds are examined, whatever earlier cases logged.
        const auto before = log().length();

        ZorbelProcessorTestAccess::setPrefetchedPick (*processor, gain);
        processor->requestRandomize();

        const auto added = log().substring (before);
        EXPECT_EQ (added.contains ("roll: holding the spin for "), c.holds);
        EXPECT_EQ (added.contains ("load: instantiate begin"), ! c.holds);

        if (juce::String (c.value) == "20000")
        {
            // The logged hold must be above 9000 ms and at most 10000 ms.
            const auto ms = added.fromFirstOccurrenceOf ("holding the spin for ", false, false).getIntValue();
            EXPECT_LE (ms, 10000);
            EXPECT_GT (ms, 9000);
        }

        if (juce::String (c.value) == "150")
        {
            EXPECT_TRUE (pumpUntil ([&] { return processor->getDisplayState().phase == ZorbelProcessor::Ready; }, 10000));
        }
    }
}

TEST_F (RollSequencingTest, RollRequestedFromAnotherThreadRunsOnTheMessageThread)
{
    auto processor = makeProcessor();
    std::thread worker ([&] { processor->requestRandomize(); });
    worker.join();

    // Right after the worker returns nothing has happened yet: the generation is still 0 and the
    // phase is Idle.
    EXPECT_EQ (processor->getRollGeneration(), 0);
    EXPECT_EQ (processor->getDisplayState().phase, ZorbelProcessor::Idle);

    EXPECT_TRUE (pumpUntil ([&] { return processor->getRollGeneration() == 1; }));
    // Pumping a little longer must leave the generation at 1, so the request was carried out only
    // once.
    pumpFor (50);
    EXPECT_EQ (processor->getRollGeneration(), 1);
    // The "[msg ]" tag shows which thread wrote the line.
    EXPECT_TRUE (log().contains ("[msg ] ---- roll requested (gen 1) ----"));
}

TEST_F (RollSequencingTest, EnsureInitialPluginRollsOnlyWhenNothingIsHostedOrUnderWay)
{
    auto processor = makeProcessor();
    ASSERT_TRUE (rollTo (*processor, effect ("GainTwo", configs::gainTwo)));
    const auto generation = processor->getRollGeneration();

    processor->ensureInitialPlugin(); // an effect is hosted
    EXPECT_EQ (processor->getRollGeneration(), generation);

    auto idle = makeProcessor();
    idle->ensureInitialPlugin(); // nothing hosted: it rolls
    EXPECT_EQ (idle->getRollGeneration(), 1);
    // The roll it started is still under way, which is why the next call does nothing.
    EXPECT_EQ (idle->getDisplayState().phase, ZorbelProcessor::Rolling);
    idle->ensureInitialPlugin(); // already rolling
    EXPECT_EQ (idle->getRollGeneration(), 1);
}

TEST_F (RollSequencingTest, ResultFileAndPresetTraceOfARolledEffect)
{
    const auto result = freshFolder ("out").getChildFile ("result.txt");
    const auto trace = result.getSiblingFile ("trace.txt");
    // The path is padded with spaces, so the value has to be trimmed before use.
    ScopedEnv resultEnv ("ZORBEL_RESULT_FILE", " " + result.getFullPathName() + " ");
    ScopedEnv traceEnv ("ZORBEL_SCAN_TRACE_FILE", trace.getFullPathName());

    auto processor = makeProcessor();
    ASSERT_TRUE (rollTo (*processor, effect ("GainTwo", configs::gainTwo)));

    const auto lines = juce::StringArray::fromTokens (readText (result), "\n", {});
    ASSERT_EQ (lines.size(), 11); // ten lines, each ended by CR LF
    EXPECT_TRUE (lines[10].isEmpty());

    // The ten keys, in the order the lines must come in.
    const char* keys[] = { "plugin=", "manufacturer=", "preset=", "audioBusesReady=", "inputs=", "outputs=",
                           "audioProbeProcessed=", "inputRms=", "outputRms=", "differenceRms=" };
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_TRUE (lines[i].startsWith (keys[i])) << lines[i];
        EXPECT_TRUE (lines[i].endsWith ("\r")) << lines[i];
    }

    EXPECT_EQ (lines[0].trimEnd(), "plugin=Gain Two");
    EXPECT_EQ (lines[1].trimEnd(), "manufacturer=Maker A");
    EXPECT_EQ (lines[3].trimEnd(), "audioBusesReady=1");
    EXPECT_EQ (lines[4].trimEnd(), "inputs=2");
    EXPECT_EQ (lines[6].trimEnd(), "audioProbeProcessed=1");

    // The probe's sines (0.2 peak at 220 and 330 Hz) doubled by the effect.
    const auto inputRms = lines[7].fromFirstOccurrenceOf ("=", false, false).trimEnd();
    // The RMS is written with eight digits after the decimal point.
    EXPECT_EQ (inputRms.fromFirstOccurrenceOf (".", false, false).length(), 8);
    // Worked number: 0.2 divided by the square root of 2 is about 0.1414, and the doubled output
    // about 0.2828.
    EXPECT_NEAR (inputRms.getDoubleValue(), 0.2 / std::sqrt (2.0), 0.002);
    EXPECT_NEAR (lines[8].fromFirstOccurrenceOf ("=", false, false).getDoubleValue(), 0.4 / std::sqrt (2.0), 0.004);

    const auto preset = processor->getDisplayState().presetName;
    // A single trace line, ended by CR LF, with the preset shown in the display.
    EXPECT_EQ (readText (trace), "PRESET plugin=Gain Two|preset=" + preset + "|index=0|of=1\r\n");
}

TEST_F (RollSequencingTest, EffectsTailIsTakenOverAndAnInfiniteOneStaysInfinite)
{
    auto processor = makeProcessor();
    prepare (*processor, 48000.0, 512);

    // 4800 samples: a tenth of a second, or a little more at the rate the effect starts with.
    ASSERT_TRUE (rollTo (*processor, effect ("Finite", "name=Finite\ntail=4800\n")));
    EXPECT_GE (processor->getTailLengthSeconds(), 0.1);
    EXPECT_LT (processor->getTailLengthSeconds(), 0.11);

    // The processor has to report an infinite tail as infinite and positive, not as some finite
    // number.
    ASSERT_TRUE (rollTo (*processor, effect ("Endless", "name=Endless\ntail=infinite\n")));
    EXPECT_TRUE (std::isinf (processor->getTailLengthSeconds()));
    EXPECT_GT (processor->getTailLengthSeconds(), 0.0);

    // With nothing hosted there is no tail to report.
    processor->clearHostedPlugin();
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
}

TEST_F (RollSequencingTest, OvertakenLoadThatFailsLeavesTheNewerRollAlone)
{
    auto processor = makeProcessor();
    const auto broken = effect ("DongleVerb", configs::failsToInstantiate);
    const auto gain = effect ("GainTwo", configs::gainTwo);

    // The first roll's instance is on its way (it will fail) when a second roll, which holds
    // its own load for the minimum spin, overtakes it.
    ZorbelProcessorTestAccess::setPrefetchedPick (*processor, broken);
    // The first roll starts loading Dongle Verb, which will fail.
    processor->requestRandomize();

    // Set before the second roll, so only that roll holds for 300 ms.
    ScopedEnv spin ("ZORBEL_MIN_SPIN_MS", "300");
    ZorbelProcessorTestAccess::setPrefetchedPick (*processor, gain);
    processor->requestRandomize();

    // Records the phase at each poll, so an Error that shows up only briefly would still be
    // caught.
    std::vector<ZorbelProcessor::Phase> phases;
    ASSERT_TRUE (pumpUntil ([&]
    {
        phases.push_back (processor->getDisplayState().phase);
        return phases.back() == ZorbelProcessor::Ready;
    }, 10000));

    EXPECT_TRUE (log().contains ("load: instantiate FAILED \"Dongle Verb\"")) << "the first load did fail";
    // The stale failure never changed the display: no Error phase was seen and no error was
    // logged.
    EXPECT_EQ (std::count (phases.begin(), phases.end(), ZorbelProcessor::Error), 0);
    EXPECT_FALSE (log().contains ("ERROR: Could not load"));
    EXPECT_EQ (processor->getDisplayState().pluginName, "Gain Two");
}
