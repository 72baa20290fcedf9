// The prefetch after an installation: catalogue in the background, pick the next roll in
// advance, and step aside for a new roll or the processor going away.
#include <gtest/gtest.h>

#include "catalogue/Catalogue.h"
#include "presets/PresetCatalogueState.h"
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

TEST_F (PrefetchTest, DelayedCallDiesWithAStaleGenerationOrAGoneProcessor)
{
    {
        auto processor = std::unique_ptr<ZorbelProcessor> (dynamic_cast<ZorbelProcessor*> (createPluginFilter()));
        processor->requestRandomize();
        ASSERT_TRUE (rolled (*processor, 0));
        processor.reset(); // the delayed call and any job find nobody
        pumpFor (600);
    }

    auto processor = std::unique_ptr<ZorbelProcessor> (dynamic_cast<ZorbelProcessor*> (createPluginFilter()));
    processor->requestRandomize();
    ASSERT_TRUE (rolled (*processor, 0));
    processor->requestRandomize(); // within the delay: the armed call is stale
    ASSERT_TRUE (rolled (*processor, 1));
    EXPECT_FALSE (log().contains ("prefetch: next roll is ready"));
}
