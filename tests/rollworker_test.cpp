// The roll worker: cache roll, live scan over real fixture bundles, limits, filters, the
// error posts, the trace file and a roll overtaken while it waits for an enumeration.
#include <gtest/gtest.h>

#include "catalogue/Catalogue.h"
#include "support/FixtureBundles.h"
#include "support/ProcessorHarness.h"

using namespace zorbel::test;

namespace
{
class RollWorkerTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    ScopedEnv noSpin { "ZORBEL_MIN_SPIN_MS", "0" };
    ScopedEnv noPrefetch { "ZORBEL_PREFETCH", "0" };

    /** The test's own folder as the only scan folder (standard folders off). */
    static juce::File scanFolder (const juce::String& name)
    {
        const auto folder = freshFolder (name);
        rack::scan::Folders config;
        config.useStandard = false;
        config.folders.add (folder.getFullPathName());
        zorbel::storeScanFolders (config);
        return folder;
    }

    static juce::String log() { return readText (zorbelLogFile()); }

    /** The texts of the log lines that contain `part`, without time and thread tag. */
    static juce::StringArray logLines (const juce::String& part)
    {
        juce::StringArray result;
        for (const auto& line : juce::StringArray::fromLines (log()))
            if (line.contains (part))
                result.add (line.fromFirstOccurrenceOf ("] ", false, false));
        return result;
    }

    /** Rolls and waits until the roll has installed an effect or shown an error. */
    static bool rollAndWait (ZorbelProcessor& p, int timeoutMs = 30000)
    {
        const auto serial = p.getDisplayState().serial;
        p.requestRandomize();
        return pumpUntil ([&]
        {
            const auto state = p.getDisplayState();
            return state.serial != serial || state.phase == ZorbelProcessor::Error;
        }, timeoutMs);
    }

    static void expectInOrder (const juce::String& text, const juce::StringArray& lines)
    {
        int from = 0;
        for (const auto& line : lines)
        {
            const auto at = text.indexOf (from, line);
            ASSERT_GE (at, 0) << "missing or out of order: " << line;
            from = at + line.length();
        }
    }

    static juce::String typeLine (const juce::PluginDescription& d)
    {
        return "name=" + d.name + "|manufacturer=" + d.manufacturerName + "|category=" + d.category
             + "|instrument=" + (d.isInstrument ? "1" : "0") + "|inputs=" + juce::String (d.numInputChannels)
             + "|outputs=" + juce::String (d.numOutputChannels) + "\r\n";
    }

    /** Bundles of instruments only (listed from manifests, so nothing is loaded). */
    static void makeInstruments (const juce::File& folder, int count)
    {
        for (int i = 0; i < count; ++i)
            makeFixtureBundle (folder, "Keys" + juce::String (i).paddedLeft ('0', 2),
                               "vendor=Maker D\nname=Keys " + juce::String (i) + "\nsubcategories=Instrument|Synth\n", true);
    }
};
} // namespace

TEST_F (RollWorkerTest, LiveScanEnumeratesPicksLoadsInstallsAndRecordsTheRoll)
{
    const auto folder = scanFolder ("library");
    const auto bundles = makeFixtureLibrary (folder);
    const auto trace = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("scan-trace.txt");
    ScopedEnv tracing ("ZORBEL_SCAN_TRACE_FILE", trace.getFullPathName());

    auto processor = makeProcessor();
    ASSERT_TRUE (rollAndWait (*processor));

    const auto state = processor->getDisplayState();
    ASSERT_EQ (state.phase, ZorbelProcessor::Ready) << state.title << " / " << state.detail;
    const auto picked = ZorbelProcessorTestAccess::hostedDescription (*processor);

    // The log: the walk, one enumeration per bundle looked at, the choice, the load, the install.
    const auto enumerating = logLines ("scan: enumerating [");
    ASSERT_GE (enumerating.size(), 1);
    ASSERT_LE (enumerating.size(), 8);

    juce::StringArray expected { "---- roll requested (gen 1) ----",
                                 "scan: 8 bundle(s) found in 1 folder(s): " + folder.getFullPathName() };
    juce::StringArray enumeratedPaths;
    const auto n = juce::String (8);

    for (int k = 0; k < enumerating.size(); ++k)
    {
        const auto position = "[" + juce::String (k + 1) + "/" + n + "] ";
        ASSERT_TRUE (enumerating[k].startsWith ("scan: enumerating " + position)) << enumerating[k];
        const auto path = enumerating[k].fromFirstOccurrenceOf (position, false, false);
        enumeratedPaths.add (path);
        expected.add ("scan: enumerating " + position + path);
        expected.add ("scan: loaded " + juce::File (path).getFileName() + " -> 1 type(s) in ");
        expected.add ("scan: enumerated  " + position + "1 type(s)");
    }

    expected.add ("scan: selected \"" + picked.name + "\" | " + picked.manufacturerName + " | "
                  + picked.category + " | " + picked.fileOrIdentifier);
    expected.add ("load: instantiate begin \"" + picked.name + "\" | " + picked.fileOrIdentifier);
    expected.add ("load: instantiate ok \"" + picked.name + "\"");
    expected.add ("install: READY \"" + picked.name + "\"");
    expectInOrder (log(), expected);

    EXPECT_EQ (enumeratedPaths[enumeratedPaths.size() - 1], picked.fileOrIdentifier);
    EXPECT_FALSE (log().contains ("scan: chose "));
    EXPECT_EQ (logLines ("scan: cache covers").size(), 0);   // an empty cache refuses silently

    // The trace file, byte for byte: a type line per enumerated type, then the SELECTED line.
    juce::String expectedTrace;
    for (const auto& path : enumeratedPaths)
        for (const auto& type : describeBundle (juce::File (path)))
            expectedTrace << typeLine (type);
    expectedTrace << "SELECTED name=" << picked.name << "|category=" << picked.category << "|family="
                  << rack::roll::familyName (rack::roll::familyOf (picked.name, picked.category)) << "\r\n";

    // Installation then adds its PRESET line.
    juce::MemoryBlock traceBytes;
    ASSERT_TRUE (trace.loadFileAsData (traceBytes));
    const auto traceText = traceBytes.toString();
    EXPECT_EQ (traceText.substring (0, expectedTrace.length()), expectedTrace);
    EXPECT_TRUE (traceText.substring (expectedTrace.length()).startsWith ("PRESET plugin=" + picked.name + "|"));
    EXPECT_EQ (juce::StringArray::fromLines (traceText.trimEnd()).size(), juce::StringArray::fromLines (expectedTrace.trimEnd()).size() + 1);

    // The roll is in the history file, and the enumerated bundles in the saved cache.
    const auto history = rack::roll::parseRollHistory (zorbel::rollHistoryFile().loadFileAsString());
    ASSERT_TRUE (history.has_value());
    EXPECT_EQ (history->plugins, juce::StringArray ({ rack::roll::pluginKey (picked.fileOrIdentifier, picked.name) }));
    EXPECT_EQ (history->makers, juce::StringArray ({ rack::roll::makerKey (picked.manufacturerName) }));
    EXPECT_EQ (history->families, juce::StringArray ({ rack::roll::familyName (rack::roll::familyOf (picked.name, picked.category)) }));

    const auto cacheText = zorbel::pluginCacheFile().loadFileAsString();
    for (const auto& path : enumeratedPaths)
        EXPECT_TRUE (cacheText.contains ("path=\"" + path + "\"")) << path;
}

TEST_F (RollWorkerTest, CacheRollPicksWithoutEnumerating)
{
    const auto folder = scanFolder ("cached");
    auto bundles = makeFixtureLibrary (folder);
    for (int i = 0; i < 4; ++i)
        bundles.push_back (makeFixtureBundle (folder, "Echo" + juce::String (i),
                                              "vendor=Maker E\nname=Echo " + juce::String (i) + "\nsubcategories=Fx|Delay\n"));

    // What the folders hold is already catalogued: 12 rollable types, every bundle known.
    {
        const juce::ScopedLock sl (zorbel::enumerationCacheLock());
        zorbel::loadEnumerationCacheIfNeeded();
        for (const auto& bundle : bundles)
        {
            cacheBundleTypes (bundle);
        }
    }

    const auto trace = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("scan-trace.txt");
    ScopedEnv tracing ("ZORBEL_SCAN_TRACE_FILE", trace.getFullPathName());

    auto processor = makeProcessor();
    ASSERT_TRUE (rollAndWait (*processor));
    ASSERT_EQ (processor->getDisplayState().phase, ZorbelProcessor::Ready);
    const auto picked = ZorbelProcessorTestAccess::hostedDescription (*processor);

    expectInOrder (log(), { "---- roll requested (gen 1) ----",
                            "scan: cache covers 12/12 bundle(s), 12 plug-in(s) - rolling from it",
                            "scan: chose \"" + picked.name + "\" from the cache - no enumeration needed",
                            "load: instantiate begin \"" + picked.name + "\"",
                            "install: READY \"" + picked.name + "\"" });
    EXPECT_EQ (logLines ("scan: chose ").size(), 1);
    EXPECT_EQ (logLines ("scan: enumerating").size(), 0);
    EXPECT_EQ (logLines ("scan: loaded ").size(), 0);
    EXPECT_EQ (logLines ("scan: selected").size(), 0);
    // No type line and no SELECTED line: only installation's PRESET line.
    EXPECT_TRUE (readText (trace).startsWith ("PRESET plugin=" + picked.name + "|"));
    EXPECT_EQ (juce::StringArray::fromLines (readText (trace).trimEnd()).size(), 1);
    EXPECT_FALSE (zorbel::pluginCacheFile().exists());   // nothing new to save
}

TEST_F (RollWorkerTest, FiltersDecideBetweenCacheRollAndLiveScan)
{
    const auto folder = scanFolder ("filters");
    std::vector<juce::File> bundles;
    for (int i = 0; i < 12; ++i)
        bundles.push_back (makeFixtureBundle (folder, "Verb" + juce::String (i).paddedLeft ('0', 2),
                                              "vendor=Maker " + juce::String (i) + "\nname=Hall Verb " + juce::String (i)
                                                  + "\nsubcategories=Fx|Reverb\n", true));
    bundles.push_back (makeFixtureBundle (folder, "SpecialDelay", "vendor=Maker S\nname=Special Delay\nsubcategories=Fx|Delay\n", true));

    {
        const juce::ScopedLock sl (zorbel::enumerationCacheLock());
        zorbel::loadEnumerationCacheIfNeeded();
        for (const auto& bundle : bundles)
        {
            cacheBundleTypes (bundle);
        }
    }

    struct Case
    {
        const char* what;
        const char* pluginFilter;   // nullptr: unset
        const char* bundleFilter;   // nullptr: unset
        bool fromCache;
        const char* pickedName;     // nullptr: any
        int enumerations;           // -1: any
    };

    const Case cases[] = {
        { "no filter: the cache serves", nullptr, nullptr, true, nullptr, 0 },
        { "bundle filter skips the cache and narrows the scan", nullptr, "specialdelay", false, "Special Delay", 1 },
        { "name filter alone is also the bundle filter", "Special", nullptr, false, "Special Delay", 1 },
        { "name filter no path contains: every bundle may be scanned", "Hall Verb 7", nullptr, false, "Hall Verb 7", -1 },
        { "blank bundle filter does not fall back: the cache is tried with the name filter", "Verb", "  ", true, nullptr, 0 },
        { "bundle filter that no path contains leaves every candidate", nullptr, "nothing-like-this", false, nullptr, -1 },
    };

    auto processor = makeProcessor();

    for (const auto& c : cases)
    {
        std::optional<ScopedEnv> plugin, bundle;
        if (c.pluginFilter != nullptr)
            plugin.emplace ("ZORBEL_PLUGIN_FILTER", c.pluginFilter);
        if (c.bundleFilter != nullptr)
            bundle.emplace ("ZORBEL_BUNDLE_FILTER", c.bundleFilter);

        const auto chosenBefore = logLines ("scan: chose ").size();
        const auto enumeratingBefore = logLines ("scan: enumerating").size();

        ASSERT_TRUE (rollAndWait (*processor)) << c.what;
        ASSERT_EQ (processor->getDisplayState().phase, ZorbelProcessor::Ready) << c.what;
        const auto picked = ZorbelProcessorTestAccess::hostedDescription (*processor);

        EXPECT_EQ (logLines ("scan: chose ").size() - chosenBefore, c.fromCache ? 1 : 0) << c.what;
        const auto enumerated = logLines ("scan: enumerating").size() - enumeratingBefore;

        if (c.enumerations >= 0)
        {
            EXPECT_EQ (enumerated, c.enumerations) << c.what;
        }
        else
        {
            EXPECT_GE (enumerated, 1) << c.what;
        }

        if (c.pickedName != nullptr)
        {
            EXPECT_EQ (picked.name, c.pickedName) << c.what;
        }
        else if (c.pluginFilter != nullptr)
        {
            EXPECT_TRUE (picked.name.containsIgnoreCase (c.pluginFilter)) << c.what;
        }
    }

    // With the name filter every candidate is counted in N: no 48 limit and all 13 listed.
    EXPECT_GE (logLines ("/13] ").size(), 1);
}

TEST_F (RollWorkerTest, NoBundlesShowsTheFolderError)
{
    scanFolder ("empty");
    auto processor = makeProcessor();
    ASSERT_TRUE (rollAndWait (*processor));

    const auto state = processor->getDisplayState();
    EXPECT_EQ (state.phase, ZorbelProcessor::Error);
    EXPECT_EQ (state.title, "No plug-ins in the folders being searched");
    EXPECT_EQ (state.detail, "Open the gear and add the folder your VST3s are in.");
    EXPECT_EQ (logLines ("scan: enumerating").size(), 0);
    EXPECT_EQ (logLines ("ERROR: No plug-ins in the folders being searched").size(), 1);
}

TEST_F (RollWorkerTest, SixtyBundlesWithoutNameFilterLookAtFortyEightAtMost)
{
    const auto folder = scanFolder ("sixty");
    makeInstruments (folder, 60);

    auto processor = makeProcessor();
    ASSERT_TRUE (rollAndWait (*processor, 60000));

    const auto state = processor->getDisplayState();
    EXPECT_EQ (state.phase, ZorbelProcessor::Error);
    EXPECT_EQ (state.title, "The roll came up empty");
    EXPECT_EQ (state.detail, "No eligible audio effect was found. Try Roll Again.");

    const auto lines = logLines ("scan: enumerating");
    ASSERT_EQ (lines.size(), 48);
    for (int k = 0; k < 48; ++k)
        EXPECT_TRUE (lines[k].startsWith ("scan: enumerating [" + juce::String (k + 1) + "/48] ")) << lines[k];

    // Nothing was picked, so the cache is not saved on this path.
    EXPECT_FALSE (zorbel::pluginCacheFile().exists());
}

TEST_F (RollWorkerTest, NameFilterLiftsTheBundleLimit)
{
    const auto folder = scanFolder ("sixtyfiltered");
    makeInstruments (folder, 60);
    ScopedEnv filter ("ZORBEL_PLUGIN_FILTER", "no such effect");

    auto processor = makeProcessor();
    ASSERT_TRUE (rollAndWait (*processor, 60000));

    EXPECT_EQ (processor->getDisplayState().title, "The roll came up empty");
    const auto lines = logLines ("scan: enumerating");
    ASSERT_EQ (lines.size(), 60);
    EXPECT_TRUE (lines[59].startsWith ("scan: enumerating [60/60] "));
}

TEST_F (RollWorkerTest, SingleBundleTakesItsBestDraw)
{
    // An analyser weighs 0.1, below the 0.6 a single bundle's draw needs: it is still the pick.
    const auto folder = scanFolder ("single");
    makeFixtureBundle (folder, "Spectrum", "vendor=Maker B\nname=Spectrum\nsubcategories=Fx|Analyzer\n");
    makeFixtureBundle (folder, "Piano", "vendor=Maker D\nname=Piano\nsubcategories=Instrument\n");
    ScopedEnv onlyOne ("ZORBEL_BUNDLE_FILTER", "Spectrum.vst3");

    auto processor = makeProcessor();
    ASSERT_TRUE (rollAndWait (*processor));

    ASSERT_EQ (processor->getDisplayState().phase, ZorbelProcessor::Ready);
    EXPECT_EQ (ZorbelProcessorTestAccess::hostedDescription (*processor).name, "Spectrum");
    EXPECT_EQ (logLines ("scan: enumerating [1/1] ").size(), 1);
    EXPECT_EQ (logLines ("scan: selected \"Spectrum\" | Maker B | Fx|Analyzer | ").size(), 1);
}

TEST_F (RollWorkerTest, OvertakenWhileWaitingForAnEnumerationStopsQuietly)
{
    // The message thread is kept busy (not pumped), so the worker's enumeration waits.
    const auto folder = scanFolder ("overtaken");
    makeFixtureBundle (folder, "First", "vendor=Maker A\nname=First Delay\nsubcategories=Fx|Delay\n");
    makeFixtureBundle (folder, "Second", "vendor=Maker B\nname=Second Delay\nsubcategories=Fx|Delay\n");

    auto processor = makeProcessor();
    processor->requestRandomize();

    const auto waitForLog = [] (const juce::String& part, int count, int timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (logLines (part).size() < count)
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;
            juce::Thread::sleep (2);
        }
        return true;
    };

    ASSERT_TRUE (waitForLog ("scan: enumerating [1/2] ", 1, 10000));
    juce::Thread::sleep (250);
    ASSERT_EQ (logLines ("scan: enumerated  ").size(), 0) << "the worker should be waiting";

    const auto overtakenAt = juce::Time::getMillisecondCounterHiRes();
    processor->requestRandomize();   // gen 2, on the message thread; its worker queues behind

    ASSERT_TRUE (waitForLog ("scan: enumerated  [1/2] 0 type(s)", 1, 5000));
    const auto noticedAfter = juce::Time::getMillisecondCounterHiRes() - overtakenAt;
    EXPECT_LT (noticedAfter, 1000.0) << "the wait is polled every 100 ms";

    // The first run ends there: no second bundle, no pick, no save. The second run is now
    // waiting for its own first enumeration.
    ASSERT_TRUE (waitForLog ("scan: enumerating [1/2] ", 2, 10000));
    juce::Thread::sleep (250);
    EXPECT_EQ (logLines ("scan: enumerating [2/2] ").size(), 0);
    EXPECT_EQ (logLines ("scan: selected").size(), 0);
    EXPECT_FALSE (zorbel::pluginCacheFile().exists());

    // Destroying the processor releases the waiting second run just as quickly.
    const auto destroyAt = juce::Time::getMillisecondCounterHiRes();
    processor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - destroyAt, 2000.0);

    // The stale enumerations still run when the message loop turns, and nothing follows them.
    pumpFor (500);
    EXPECT_GE (logLines ("scan: loaded ").size(), 1);
    EXPECT_EQ (logLines ("scan: selected").size(), 0);
    EXPECT_EQ (logLines ("load: instantiate").size(), 0);
    EXPECT_EQ (logLines ("ERROR:").size(), 0);
    EXPECT_FALSE (zorbel::pluginCacheFile().exists());
}

TEST_F (RollWorkerTest, StaleWorkerDoesNothing)
{
    // One cached bundle whose draw is accepted at once. The first worker is held inside its
    // only enumeration while a second roll overtakes it; let go, it has its pick in hand and
    // must still leave no line, no save and no post.
    const auto folder = scanFolder ("twice");
    const auto echo = makeFixtureBundle (folder, "Echo", "vendor=Maker A\nname=Echo\nsubcategories=Fx|Delay\n", true);
    ScopedEnv liveScan ("ZORBEL_BUNDLE_FILTER", "Echo");

    auto processor = makeProcessor();

    {
        const juce::ScopedLock held (zorbel::enumerationCacheLock());
        zorbel::loadEnumerationCacheIfNeeded();
        cacheBundleTypes (echo);

        processor->requestRandomize();
        ASSERT_TRUE (pumpUntil ([] { return logLines ("scan: enumerating [1/1] ").size() == 1; }));
        processor->requestRandomize();
    }

    ASSERT_TRUE (pumpUntil ([&] { return processor->getDisplayState().phase == ZorbelProcessor::Ready; }, 30000));
    pumpFor (300);

    EXPECT_EQ (logLines ("scan: enumerating [1/1] ").size(), 2);
    EXPECT_EQ (logLines ("scan: selected").size(), 1);
    EXPECT_EQ (logLines ("load: instantiate begin").size(), 1);
    EXPECT_EQ (processor->getDisplayState().serial, 1);
    EXPECT_EQ (processor->getRollGeneration(), 2);
}

TEST_F (RollWorkerTest, TheRollHistoryLowersAnEffectsChanceInTheLiveScan)
{
    // Two bundles: one the history holds (its plug-in, maker and family rolled last), one it
    // does not. Only a draw of weight 0.6 or more is taken at the first bundle, which the
    // fresh effect has (1.0) and the remembered one does not (0.03 x 0.5 x 0.55), so the live
    // scan takes the fresh one whichever comes first. Weighing both alike, it would take the
    // remembered one whenever that came first.
    const auto folder = scanFolder ("history");
    const auto recent = makeFixtureBundle (folder, "Recent", "vendor=Maker A\nname=Recent Reverb\nsubcategories=Fx|Reverb\n", true);
    makeFixtureBundle (folder, "Fresh", "vendor=Maker B\nname=Fresh Delay\nsubcategories=Fx|Delay\n", true);
    const auto remembered = describeBundle (recent).at (0);

    auto processor = makeProcessor();

    for (int round = 0; round < 8; ++round)
    {
        {
            const juce::ScopedLock sl (zorbel::rollHistoryLock());
            zorbel::loadRollHistoryIfNeeded();
            zorbel::rollHistory() = { { rack::roll::pluginKey (remembered.fileOrIdentifier, remembered.name) },
                                      { rack::roll::makerKey (remembered.manufacturerName) },
                                      { rack::roll::familyName (rack::roll::Family::reverb) } };
        }

        ASSERT_TRUE (rollAndWait (*processor));
        ASSERT_EQ (processor->getDisplayState().phase, ZorbelProcessor::Ready);
        EXPECT_EQ (ZorbelProcessorTestAccess::hostedDescription (*processor).name, "Fresh Delay") << "round " << round;
    }

    EXPECT_EQ (logLines ("scan: chose ").size(), 0) << "every roll was a live scan";
}

TEST_F (RollWorkerTest, HundredRollsAsFastAsTheLoopAllowsEndWithOneEffect)
{
    const auto folder = scanFolder ("rapid");
    makeFixtureLibrary (folder, true);

    auto processor = makeProcessor();
    prepare (*processor, 48000.0, 256);

    for (int i = 0; i < 100; ++i)
    {
        processor->requestRandomize();
        pumpFor (i % 7); // sometimes not at all, sometimes a few messages
    }

    ASSERT_TRUE (pumpUntil ([&] { return ! processor->isBusy(); }, 60000));
    pumpFor (300);

    const auto state = processor->getDisplayState();
    EXPECT_EQ (state.phase, ZorbelProcessor::Ready);
    EXPECT_EQ (processor->getRollGeneration(), 100);
    EXPECT_NE (processor->getHostedPluginForEditor(), nullptr);
    EXPECT_EQ (ZorbelProcessorTestAccess::hostedDescription (*processor).name, state.pluginName);

    // Audio runs through whatever stands at the end.
    auto input = noise (2, 1024, 0.2f);
    process (*processor, input, { 256 });
}
