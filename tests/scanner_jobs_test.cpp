// Scanner-pool jobs that are still running when their processor goes: the destructor stops
// waiting for them, they finish on their own without touching the processor, and nothing they
// do reaches it. Run under AddressSanitizer, a job that kept the processor reads freed memory.
#include <gtest/gtest.h>

#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueState.h"
#include "processor/ScannerJobs.h"
#include "support/CatalogueTestSupport.h"
#include "support/FixtureBundles.h"
#include "support/ProcessorHarness.h"

using namespace zorbel::test;

namespace
{
struct ScannerJobsTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI juce;
    ScopedEnv noSpin { "ZORBEL_MIN_SPIN_MS", "0" };
    ScopedEnv noPrefetch { "ZORBEL_PREFETCH", "0" };
    ScopedEnv shortWait { "ZORBEL_JOB_WAIT_MS", "50" };
    juce::File folder = freshFolder ("library");

    ScannerJobsTest()
    {
        makeFixtureLibrary (folder, true);
        configureOnlyFolders ({ folder.getFullPathName() });
    }

    static juce::String log() { return readText (zorbelLogFile()); }

    /** A job of the processor's pool is held up by `lock` (held here, as the disk or another
        thread can hold up a job) once `underWay` holds; the processor is deleted meanwhile. Then
        the job is let go and runs to its end. */
    static void deleteWhileAJobIsHeld (std::unique_ptr<ZorbelProcessor> processor,
                                       juce::CriticalSection& lock,
                                       const std::function<void (ZorbelProcessor&)>& startJob,
                                       const std::function<bool()>& underWay)
    {
        {
            const juce::ScopedLock held (lock);
            startJob (*processor);
            ASSERT_TRUE (pumpUntil (underWay, 20000)) << "the job never got under way";

            processor.reset();

            EXPECT_TRUE (log().contains ("scanner: a job is still running after 50 ms - it is left to finish on its own"));
            EXPECT_EQ (zorbel::scannerPoolsStillEnding(), 1);
        }

        ASSERT_TRUE (pumpUntil ([] { return zorbel::scannerPoolsStillEnding() == 0; }, 20000))
            << "the job let go never ended";

        // Whatever it might have posted runs now.
        pumpFor (300);
        EXPECT_EQ (log().indexOf ("ERROR:"), -1);
    }
};
} // namespace

TEST_F (ScannerJobsTest, ARollWorkerHeldPastTheWaitFinishesWithoutItsProcessor)
{
    // A live scan of one bundle the cache already knows: the worker's enumeration waits for
    // the cache lock.
    const auto echo = makeFixtureBundle (folder, "Echo", "vendor=Maker A\nname=Echo\nsubcategories=Fx|Delay\n", true);
    ScopedEnv liveScan ("ZORBEL_BUNDLE_FILTER", "Echo.vst3");

    {
        const juce::ScopedLock sl (zorbel::enumerationCacheLock());
        zorbel::loadEnumerationCacheIfNeeded();
        cacheBundleTypes (echo);
    }

    deleteWhileAJobIsHeld (makeProcessor(), zorbel::enumerationCacheLock(),
                           [] (ZorbelProcessor& p) { p.requestRandomize(); },
                           [] { return log().contains ("scan: enumerating [1/1] "); });

    // It went on with its enumeration, then stopped: no pick, no save, no load.
    EXPECT_TRUE (log().contains ("scan: enumerated  [1/1] 1 type(s) (cached)"));
    EXPECT_EQ (log().indexOf ("scan: selected"), -1);
    EXPECT_EQ (log().indexOf ("load: instantiate"), -1);
    EXPECT_FALSE (zorbel::pluginCacheFile().exists());
}

TEST_F (ScannerJobsTest, APrefetchHeldPastTheWaitFinishesWithoutItsProcessor)
{
    ScopedEnv prefetch ("ZORBEL_PREFETCH", "1");
    ScopedEnv delay ("ZORBEL_PREFETCH_DELAY_MS", "100");
    const auto first = fixtureEffect (freshFolder ("first"), "GainTwo", configs::gainTwo);

    // Rolled to a given effect, which walks no folder: the prefetch that follows walks them,
    // then waits for the cache lock to catalogue what it found.
    auto processor = makeProcessor();
    ASSERT_TRUE (rollTo (*processor, first));

    deleteWhileAJobIsHeld (std::move (processor), zorbel::enumerationCacheLock(),
                           [] (ZorbelProcessor&) {},
                           [] { return log().contains ("bundle(s) found in 1 folder(s)"); });

    EXPECT_EQ (log().indexOf ("prefetch: next roll is ready"), -1);
    EXPECT_EQ (log().indexOf ("in the background"), -1);
    EXPECT_FALSE (zorbel::pluginCacheFile().exists());
}

TEST_F (ScannerJobsTest, ABundleCountHeldPastTheWaitFinishesWithoutItsProcessor)
{
    // The count waits for the candidate list's lock as it begins its walk. Nothing shows when
    // it has got there: once the job runs, it is given a moment to.
    auto processor = makeProcessor();
    auto& pool = ZorbelProcessorTestAccess::scannerPool (*processor);

    deleteWhileAJobIsHeld (std::move (processor), zorbel::candidateBundlesState().lock,
                           [] (ZorbelProcessor& p) { p.rescanFolders(); },
                           [&pool, since = std::optional<double>()] () mutable
                           {
                               if (! since.has_value() && pool.getNamesOfAllJobs (true).size() == 1)
                                   since = juce::Time::getMillisecondCounterHiRes();

                               return since.has_value() && juce::Time::getMillisecondCounterHiRes() > *since + 100.0;
                           });

    EXPECT_EQ (log().indexOf ("bundle(s) found"), -1) << "a walk stopped half-way counts nothing";
}
