// The prefetch after an installation: catalogue in the background, pick the next roll in
// advance, and step aside for a new roll or the processor going away.
#include <gtest/gtest.h>

#include "catalogue/Catalogue.h"
#include "presets/PresetCatalogueState.h"
#include "processor/PrefetchRules.h"
#include "support/CatalogueTestSupport.h"
#include "support/FixtureBundles.h"
#include "support/ProcessorHarness.h"

using namespace zorbel::test;

namespace
{
struct PrefetchTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    ScopedEnv noSpin { "ZORBEL_MIN_SPIN_MS", "0" };
    ScopedEnv prefetch { "ZORBEL_PREFETCH", "1" };
    ScopedEnv delay { "ZORBEL_PREFETCH_DELAY_MS", "100" }; // taken as 250 ms
    ScopedEnv batch { "ZORBEL_PREFETCH_BATCH", "1000" }; // taken as 64: all of them in the first pass
    juce::File folder = freshFolder ("library");

    PrefetchTest()
    {
        // More than eleven rollable types: enough for a pick from the cache.
        makeFixtureLibrary (folder, true);
        for (int i = 0; i < 8; ++i)
            makeFixtureBundle (folder, "Extra" + juce::String (i),
                               "vendor=Maker " + juce::String (i) + "\nname=Extra " + juce::String (i) + "\nsubcategories=Fx|Delay\n", true);
        configureOnlyFolders ({ folder.getFullPathName() });
    }

    static juce::String log() { return readText (zorbelLogFile()); }

    static bool rolled (ZorbelProcessor& p, juce::int64 serial)
    {
        return pumpUntil ([&]
        {
            const auto state = p.getDisplayState();
            return state.serial > serial || state.phase == ZorbelProcessor::Error;
        }, 30000) && p.getDisplayState().phase == ZorbelProcessor::Ready;
    }
};
} // namespace

TEST_F (PrefetchTest, CataloguesEverythingAndHasTheNextRollReady)
{
    auto processor = std::unique_ptr<ZorbelProcessor> (dynamic_cast<ZorbelProcessor*> (createPluginFilter()));
    processor->requestRandomize();
    ASSERT_TRUE (rolled (*processor, 0));

    EXPECT_TRUE (pumpUntil ([] { return log().contains ("prefetch: next roll is ready - \""); }, 30000));

    // The pick's vendor presets were listed on the way, off the message thread.
    const auto pick = ZorbelProcessorTestAccess::prefetchedPick (*processor);
    ASSERT_TRUE (pick.has_value());
    {
        auto& vendors = zorbel::vendorPresetCacheState();
        const juce::ScopedLock sl (vendors.lock);
        EXPECT_EQ (vendors.entries.count (rack::roll::pluginKey (pick->fileOrIdentifier, pick->name).toStdString()), 1u);
    }
    EXPECT_TRUE (log().contains ("new bundle(s) in the background"));

    // The next roll takes the pick: no search.
    const auto before = log().length();
    processor->requestRandomize();
    ASSERT_TRUE (rolled (*processor, 1));
    const auto added = log().substring (before);
    EXPECT_TRUE (added.contains ("roll: using prefetched \""));
    EXPECT_FALSE (added.contains ("scan: enumerating"));
}

TEST_F (PrefetchTest, SwitchedOffSchedulesNothing)
{
    ScopedEnv off ("ZORBEL_PREFETCH", " 0 ");
    auto processor = std::unique_ptr<ZorbelProcessor> (dynamic_cast<ZorbelProcessor*> (createPluginFilter()));
    processor->requestRandomize();
    ASSERT_TRUE (rolled (*processor, 0));
    pumpFor (600);
    EXPECT_FALSE (log().contains ("prefetch:"));
}

TEST_F (PrefetchTest, AnArmedOrQueuedPrefetchDiesWithItsRollOrItsProcessor)
{
    // A roll that fails at once: it starts a new generation and installs nothing, so it arms
    // no prefetch of its own. Whatever prefetches after it comes from the older roll.
    juce::PluginDescription missing;
    missing.name = "Missing";
    missing.pluginFormatName = "VST3";
    missing.fileOrIdentifier = folder.getFullPathName() + "/Missing.vst3";

    const auto failedRoll = [&] (ZorbelProcessor& p)
    {
        ZorbelProcessorTestAccess::setPrefetchedPick (p, missing);
        p.requestRandomize();
        ASSERT_TRUE (pumpUntil ([&] { return p.getDisplayState().phase == ZorbelProcessor::Error; }));
    };

    const auto nothingPrefetched = []
    {
        EXPECT_FALSE (log().contains ("prefetch: next roll is ready"));
        EXPECT_FALSE (log().contains ("in the background"));
    };

    // The delayed call, armed by the first roll, fires after a newer roll began.
    {
        auto processor = std::unique_ptr<ZorbelProcessor> (dynamic_cast<ZorbelProcessor*> (createPluginFilter()));
        processor->requestRandomize();
        ASSERT_TRUE (rolled (*processor, 0));
        failedRoll (*processor);
        pumpFor (1000);
        nothingPrefetched();
        EXPECT_FALSE (ZorbelProcessorTestAccess::hasPrefetchedPick (*processor));
    }

    // The job, queued behind other work, starts after a newer roll began.
    {
        auto processor = std::unique_ptr<ZorbelProcessor> (dynamic_cast<ZorbelProcessor*> (createPluginFilter()));
        juce::WaitableEvent release;
        auto& pool = ZorbelProcessorTestAccess::scannerPool (*processor);

        processor->requestRandomize();
        ASSERT_TRUE (rolled (*processor, 0));
        pool.addJob ([&release] { release.wait (20000); });
        ASSERT_TRUE (pumpUntil ([&] { return pool.getNumJobs() == 2; }, 5000)) << "the prefetch job waits in the queue";
        failedRoll (*processor);
        release.signal();
        pumpFor (1000);
        nothingPrefetched();
    }

    // The processor goes while the call is armed: it finds nobody.
    {
        auto processor = std::unique_ptr<ZorbelProcessor> (dynamic_cast<ZorbelProcessor*> (createPluginFilter()));
        processor->requestRandomize();
        ASSERT_TRUE (rolled (*processor, 0));
        processor.reset();
        pumpFor (600);
        nothingPrefetched();
    }
}

TEST_F (PrefetchTest, APickMadeBeforeAFolderChangeIsNeverKept)
{
    auto processor = std::unique_ptr<ZorbelProcessor> (dynamic_cast<ZorbelProcessor*> (createPluginFilter()));
    processor->requestRandomize();
    ASSERT_TRUE (rolled (*processor, 0));

    {
        // The job makes its pick from the old folders and is then held where it stores it.
        const juce::ScopedLock held (ZorbelProcessorTestAccess::prefetchLock (*processor));
        ASSERT_TRUE (pumpUntil ([] { return log().contains ("bundle(s), 16 plug-in(s) - rolling from it"); }, 30000));

        processor->setScanFolders ({ freshFolder ("somewhere else").getFullPathName() }, false);
    }

    pumpFor (1000);
    EXPECT_FALSE (ZorbelProcessorTestAccess::hasPrefetchedPick (*processor));
    EXPECT_FALSE (log().contains ("prefetch: next roll is ready"));
}

TEST (PrefetchRules, SettingsAreClamped)
{
    using namespace zorbel::prefetch;

    const struct { const char* text; int delay; int batch; } settings[] = {
        { "3000", 3000, 64 }, { "100", 250, 64 }, { "250", 250, 64 }, { "251", 251, 64 },
        { "500000", 120000, 64 }, { "not a number", 250, 1 }, { "-5", 250, 1 }, { "0", 250, 1 },
        { "1", 250, 1 }, { "64", 250, 64 }, { "65", 250, 64 }, { "12", 250, 12 },
    };

    for (const auto& s : settings)
    {
        EXPECT_EQ (delayMsFrom (s.text), s.delay) << s.text;
        EXPECT_EQ (batchFrom (s.text), s.batch) << s.text;
    }

    const struct { double passMs; int pause; } passes[] = {
        { 0.0, 250 }, { 250.9, 250 }, { 251.5, 251 }, { 3999.9, 3999 }, { 4000.0, 4000 }, { 90000.0, 4000 },
    };

    for (const auto& p : passes)
        EXPECT_EQ (pauseAfterPassMs (p.passMs), p.pause) << p.passMs;
}
