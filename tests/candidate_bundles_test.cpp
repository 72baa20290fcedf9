/*
 * Tests how zorbel::getCandidateBundles turns the configured scan folders into VST3 bundle paths,
 * checking the candidate list, the found count in lastBundleCount, the missing folders and the
 * scan log lines. Each test builds a fresh folder tree with the support helpers, limits scanning
 * to it with configureOnlyFolders, and reads the log back through logMessagesStartingWith. The
 * tests also cover when a list is held and reused, and when a walk is thrown away because a folder
 * change overlaps it or a stop is asked for. They also cover symbolic links, odd names, and the
 * count ZorbelProcessor publishes from its pool thread. HeldWalkFormat pauses a walk at its first
 * entry so another thread can act in the middle of it.
 */
#include <gtest/gtest.h>

#include "base/Log.h"
#include "catalogue/Catalogue.h"
#include "processor/PluginProcessor.h"
#include "support/CatalogueTestSupport.h"
#include "support/TestSupport.h"

#include <atomic>
#include <thread>

using namespace zorbel::test;

namespace
{
// Sorts a copy case-sensitively (false is the ignore-case flag) so lists from a walk with no fixed
// order can be compared.
juce::StringArray sorted (juce::StringArray list)
{
    list.sort (false);
    return list;
}

// Keeps only the per-walk summary lines, so their count tells how many walks actually ran; a
// reused held list adds none.
juce::StringArray foundLines()
{
    juce::StringArray result;

    for (const auto& line : logMessagesStartingWith ("scan: "))
        if (line.contains (" bundle(s) found in "))
            result.add (line);

    return result;
}

// Lets a test skip itself rather than walk the real system VST3 folders under /usr.
bool systemStandardFoldersExist()
{
    return juce::File ("/usr/lib/vst3").exists() || juce::File ("/usr/local/lib/vst3").exists();
}

// Lists the standard folders this machine lacks, in the order standardScanFolders gives them; the
// tests expect currentMissingFolders to put these before the configured folders.
juce::StringArray expectedMissingStandardFolders()
{
    juce::StringArray missing;

    for (const auto& folder : zorbel::standardScanFolders())
        if (! juce::File (folder).isDirectory())
            missing.add (folder);

    return missing;
}

/** A VST3 format that holds the folder walk at its first entry until it is let go, to overlap
    a walk with a change. */
struct HeldWalkFormat : juce::VST3PluginFormat
{
    // The exchange returns false to exactly one caller and sets held, so only the first entry
    // waits and later entries pass straight through. The wait is capped at ten seconds so a broken
    // test cannot hang.
    bool fileMightContainThisPluginType (const juce::String& path) override
    {
        if (! held.exchange (true))
        {
            started.signal();
            release.wait (10000);
        }

        return juce::VST3PluginFormat::fileMightContainThisPluginType (path);
    }

    std::atomic<bool> held { false };
    // started is signalled once the walk reaches its first entry; release lets that walk go on.
    juce::WaitableEvent started, release;
};
} // namespace

TEST (CandidateBundles, FolderTreeGivesCandidatesMissingFoldersAndCount)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto root = freshFolder ("Library");
    const auto lib = root.getChildFile ("lib");
    const auto inside = lib.getChildFile ("sub");
    const auto gone = root.getChildFile ("unplugged drive");

    const auto alpha = makeBundleFolder (lib, "Alpha");
    const auto beta = makeBundleFolder (lib.getChildFile ("nested/deeper"), "Beta");
    const auto gamma = makeBundleFolder (inside, "Gamma");
    const auto outer = makeBundleFolder (lib, "Outer");
    // Tucked is not counted at all, so the count below is 11 rather than 12.
    makeBundleFolder (outer.getChildFile ("Contents/Resources"), "Tucked");   // inside a bundle: not a bundle of its own
    const auto fileNamedLikeABundle = lib.getChildFile ("Loose.vst3");
    fileNamedLikeABundle.replaceWithText ("not a bundle");
    const auto empty = lib.getChildFile ("Empty.vst3");
    empty.createDirectory();
    lib.getChildFile ("readme.txt").replaceWithText ("hello");
    // Bundles carrying the plugin's own name, in any letter case and after a prefix, are counted
    // but left out of the candidates.
    makeBundleFolder (lib, "Zorbel");
    makeBundleFolder (lib, "myZORBEL");
    const auto halion = makeBundleFolder (lib, "HALion Sonic");
    const auto waveShell = makeBundleFolder (lib, "waveshell1-vst3");
    // A name that only contains a blacklisted word stays a candidate.
    const auto notHalion = makeBundleFolder (lib, "My HALion");

    // gone is never created, so it must show up as missing; inside lies under lib, and the summary
    // names only lib, so a nested configured folder is not walked twice.
    configureOnlyFolders ({ lib.getFullPathName(), inside.getFullPathName(), gone.getFullPathName() });

    juce::VST3PluginFormat format;
    const auto candidates = zorbel::getCandidateBundles (format);

    // A plain file with the extension is what the format calls a bundle: it stays a candidate
    // and simply reports no types when it is enumerated.
    EXPECT_EQ (sorted (candidates),
               sorted ({ alpha.getFullPathName(), beta.getFullPathName(), gamma.getFullPathName(), outer.getFullPathName(),
                         fileNamedLikeABundle.getFullPathName(), empty.getFullPathName(), notHalion.getFullPathName() }));

    // 11 = the 7 candidates + 2 own bundles + 2 blacklisted ones.
    EXPECT_EQ (zorbel::lastBundleCount.load(), 11) << "own and blacklisted bundles count as found";

    auto missing = expectedMissingStandardFolders();
    missing.add (gone.getFullPathName());
    // The standard folders come first, then the configured folder that does not exist.
    EXPECT_EQ (zorbel::currentMissingFolders(), missing);

    EXPECT_EQ (foundLines(), juce::StringArray ("scan: 11 bundle(s) found in 1 folder(s): " + lib.getFullPathName()));

    // Skipping lines come last path first, in the order the format lists the folder.
    const auto listed = format.searchPathsForPlugins (juce::FileSearchPath (lib.getFullPathName()), true, false);
    // Reads the format's listing backwards, since the skip lines are expected last path first.
    juce::StringArray expectedSkips;
    for (int i = listed.size(); --i >= 0;)
        if (listed[i] == halion.getFullPathName() || listed[i] == waveShell.getFullPathName())
            expectedSkips.add ("scan: skipping blacklisted bundle (hangs enumeration): " + listed[i]);
    // The total line follows the per-bundle skip lines.
    expectedSkips.add ("scan: skipped 2 blacklisted bundle(s) before enumeration");

    juce::StringArray skips;
    for (const auto& line : logMessagesStartingWith ("scan: skip"))
        skips.add (line);
    EXPECT_EQ (skips, expectedSkips);

    // The list is held: asking again walks nothing and logs nothing.
    EXPECT_EQ (zorbel::getCandidateBundles (format), candidates);
    // Still 1: the second call reused the held list.
    EXPECT_EQ (foundLines().size(), 1);
}

TEST (CandidateBundles, NoConfiguredFolderExists)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto root = freshFolder ("Nothing");
    configureOnlyFolders ({ root.getChildFile ("a").getFullPathName(), root.getChildFile ("b").getFullPathName() });

    juce::VST3PluginFormat format;
    EXPECT_TRUE (zorbel::getCandidateBundles (format).isEmpty());
    EXPECT_EQ (zorbel::lastBundleCount.load(), 0);
    // With no existing folder, the summary ends right after the colon.
    EXPECT_EQ (foundLines(), juce::StringArray ("scan: 0 bundle(s) found in 0 folder(s): "));

    auto missing = expectedMissingStandardFolders();
    missing.addArray ({ root.getChildFile ("a").getFullPathName(), root.getChildFile ("b").getFullPathName() });
    EXPECT_EQ (zorbel::currentMissingFolders(), missing) << "standard folders first, also when they are off";

    // An empty result is not held: the next request walks (and logs) again.
    zorbel::getCandidateBundles (format);
    // Two summary lines: the empty result was not held, so the folders were walked twice.
    EXPECT_EQ (foundLines().size(), 2);
}

TEST (CandidateBundles, UserFolderInsideAStandardFolderIsWalkedOnce)
{
    juce::ScopedJuceInitialiser_GUI juce;
    if (systemStandardFoldersExist())
        GTEST_SKIP() << "this machine has system VST3 folders, which tests must not walk";

    const auto userStandard = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3");
    const auto extra = userStandard.getChildFile ("Extra");
    const auto top = makeBundleFolder (userStandard, "Top");
    const auto deep = makeBundleFolder (extra, "Deep");

    rack::scan::Folders config;
    config.folders = { extra.getFullPathName() };
    // Only Extra is configured, yet it lies inside the user standard folder, so the roots reduce
    // to that folder and Deep is found through it.
    writeBytes (catalogueFileNamed ("scan-paths.txt"), rack::scan::formatScanPaths (config));

    EXPECT_EQ (zorbel::zorbelScanPath().toString(), userStandard.getFullPathName());
    EXPECT_EQ (zorbel::currentScanRoots(), juce::Array<juce::File> { userStandard });

    juce::VST3PluginFormat format;
    EXPECT_EQ (sorted (zorbel::getCandidateBundles (format)), sorted ({ top.getFullPathName(), deep.getFullPathName() }));
    EXPECT_EQ (zorbel::lastBundleCount.load(), 2);
    // 1 folder, not 2, and Deep is counted once.
    EXPECT_EQ (foundLines(), juce::StringArray ("scan: 2 bundle(s) found in 1 folder(s): " + userStandard.getFullPathName()));
}

TEST (CandidateBundles, CountRunsOnTheScannerPoolAndIsPublished)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto lib = freshFolder ("Lib");
    makeBundleFolder (lib, "One");
    makeBundleFolder (lib, "Two");
    configureOnlyFolders ({ lib.getFullPathName() });

    auto processor = std::make_unique<ZorbelProcessor>();
    // -1 means no count has been published yet.
    EXPECT_EQ (processor->getScanFolders().bundles, -1);

    processor->rescanFolders();
    // pumpUntil runs the message loop until the count arrives from the pool.
    ASSERT_TRUE (pumpUntil ([&] { return processor->getScanFolders().bundles == 2; }));

    // The walk ran on the pool thread, not on the message thread.
    juce::StringArray lines;
    lines.addLines (zorbelLogFile().loadFileAsString());
    // The [work] tag on the logged line is what shows it was written on the pool thread.
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("[work] scan: 2 bundle(s) found in 1 folder(s)"));

    // A second request with a list held walks nothing.
    processor->rescanFolders();   // empties the list: walks again
    ASSERT_TRUE (pumpUntil ([&] { return processor->getScanFolders().bundles == 2; }));
    // Two summary lines in all: the rescan emptied the held list, so it walked again.
    EXPECT_EQ (foundLines().size(), 2);

    // A processor that goes while its count is queued: the job and its broadcast do nothing.
    processor->rescanFolders();
    // The processor is destroyed while its job may still be queued; pumping afterwards lets any
    // pending broadcast run, and the test passes if nothing crashes.
    processor.reset();
    pumpFor (200);
}

TEST (CandidateBundles, AWalkOverlappedByAFolderChangeStoresNothing)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto before = freshFolder ("Before");
    const auto after = freshFolder ("After");
    makeBundleFolder (before, "Old");
    const auto fresh = makeBundleFolder (after, "New");
    configureOnlyFolders ({ before.getFullPathName() });

    HeldWalkFormat held;
    juce::StringArray overlapped;
    // The walk runs on its own thread so this thread can change the folders while it is paused.
    std::thread walk ([&] { overlapped = zorbel::getCandidateBundles (held); });
    ASSERT_TRUE (held.started.wait (10000));

    auto processor = std::make_unique<ZorbelProcessor>();
    // The folder change lands while the walk over Before is held.
    processor->setScanFolders ({ after.getFullPathName() }, false);

    held.release.signal();
    walk.join();
    // 1 = Old, from the folders that were in force when the walk began.
    EXPECT_EQ (overlapped.size(), 1) << "the caller still gets the walk it asked for";

    // The old walk's list and count were not kept: the next request walks the new folders.
    ASSERT_TRUE (pumpUntil ([&] { return processor->getScanFolders().bundles == 1 && foundLines().size() == 2; }));
    juce::VST3PluginFormat format;
    // Only New comes back, so the list built over Before was not stored.
    EXPECT_EQ (zorbel::getCandidateBundles (format), juce::StringArray (fresh.getFullPathName()));
    processor.reset();
}

TEST (CandidateBundles, LinksLeadNeitherRoundInACircleNorUpIntoTheWholeFileSystem)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto root = freshFolder ("Linked");
    const auto lib = root.getChildFile ("lib");
    const auto elsewhere = root.getChildFile ("elsewhere");
    const auto alpha = makeBundleFolder (lib, "Alpha");
    const auto sub = lib.getChildFile ("sub/deeper");
    sub.createDirectory();
    makeBundleFolder (elsewhere, "Beta");

    // The true flag overwrites an existing link; a link that cannot be made fails the test at
    // once.
    const auto link = [] (const juce::File& target, const juce::File& at) { ASSERT_TRUE (target.createSymbolicLink (at, true)); };
    link (lib, lib.getChildFile ("loop"));                 // the folder itself
    link (lib.getChildFile ("sub"), sub.getChildFile ("back up"));
    link (root, lib.getChildFile ("up"));                  // the folder above
    link (juce::File ("/"), lib.getChildFile ("everything"));
    link (elsewhere, lib.getChildFile ("vendor"));         // a vendor's folder linked in: walked
    link (elsewhere, lib.getChildFile ("vendor again"));   // ... once
    link (lib, elsewhere.getChildFile ("home"));
    configureOnlyFolders ({ lib.getFullPathName() });

    juce::VST3PluginFormat format;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto candidates = zorbel::getCandidateBundles (format);
    // The five-second bound catches a walk that loops through the links or descends into the root
    // folder.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);

    // 2 = Alpha plus Beta once: the links back to lib, to root, to / and to home add nothing, and
    // the two links to elsewhere yield Beta once.
    ASSERT_EQ (candidates.size(), 2) << candidates.joinIntoString ("\n");
    EXPECT_TRUE (candidates.contains (alpha.getFullPathName()));
    const auto beta = candidates[candidates[0] == alpha.getFullPathName() ? 1 : 0];
    // Which link wins is not fixed, so either path is accepted; the path is kept under the link
    // and not resolved to elsewhere.
    EXPECT_TRUE (beta == lib.getFullPathName() + "/vendor/Beta.vst3" || beta == lib.getFullPathName() + "/vendor again/Beta.vst3") << beta;
    EXPECT_EQ (zorbel::lastBundleCount.load(), 2);
}

TEST (CandidateBundles, LetterCaseMakesTwoCandidatesAndALineBreakNone)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto lib = freshFolder ("Names");
    const auto upper = makeBundleFolder (lib, "Echo");
    const auto lower = makeBundleFolder (lib, "echo");
    const auto broken = makeBundleFolder (lib, "Two\nLines");
    // Stops the test early on a case-insensitive file system, where both names would be one
    // folder.
    ASSERT_NE (upper.getFullPathName(), lower.getFullPathName());
    configureOnlyFolders ({ lib.getFullPathName() });

    // A path with a line break could not stand in the line-based marker, strikes and
    // quarantine files: it is skipped, and said so once.
    juce::VST3PluginFormat format;
    const auto expected = sorted ({ upper.getFullPathName(), lower.getFullPathName() });
    EXPECT_EQ (sorted (zorbel::getCandidateBundles (format)), expected);
    EXPECT_EQ (sorted (zorbel::getCandidateBundles (format)), expected);
    // 3 = Echo, echo and the line-break bundle, which is counted but is not a candidate.
    EXPECT_EQ (zorbel::lastBundleCount.load(), 3);
    // The break shows as an escaped \n, and there is one line although getCandidateBundles was
    // called twice.
    EXPECT_EQ (logMessagesStartingWith ("scan: skipping a bundle whose path holds a line break: "),
               juce::StringArray ("scan: skipping a bundle whose path holds a line break: " + lib.getFullPathName() + "/Two\\nLines.vst3"));

    // Nor is it rolled from a cache entry, or ever enumerated.
    juce::PluginDescription cached;
    cached.name = "Broken";
    cached.category = "Fx";
    cached.fileOrIdentifier = broken.getFullPathName();
    // A description pointing at that path is refused even with a name and a category set.
    EXPECT_FALSE (zorbel::isRollableDescription (cached, {}));

    bool fromCache = true;
    // The result must be empty, with no load logged and no in-flight marker file left behind.
    EXPECT_TRUE (zorbel::enumerateBundleCached (broken.getFullPathName(), fromCache, {}).isEmpty());
    EXPECT_TRUE (logMessagesStartingWith ("scan: loaded").isEmpty());
    EXPECT_FALSE (catalogueFileNamed ("scan-inflight.txt").exists());
}

TEST (CandidateBundles, AStoppedWalkLeavesNothingBehind)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto lib = freshFolder ("Stopped");
    // Five bundles, each in its own vendor folder, so the walk has several entries to pass.
    for (int i = 0; i < 5; ++i)
        makeBundleFolder (lib.getChildFile ("vendor " + juce::String (i)), "Bundle" + juce::String (i));
    configureOnlyFolders ({ lib.getFullPathName() });

    const auto nothingKept = [&]
    {
        // -1 and no summary line mean the stopped walk published and logged nothing.
        EXPECT_EQ (zorbel::lastBundleCount.load(), -1);
        EXPECT_TRUE (foundLines().isEmpty());
    };

    // Its roll is overtaken a few entries in.
    juce::VST3PluginFormat format;
    int asked = 0;
    // The stop callback answers true on its fourth call, so asked ending at 4 shows the walk stops
    // at the first true.
    EXPECT_TRUE (zorbel::getCandidateBundles (format, [&] { return ++asked > 3; }).isEmpty());
    EXPECT_EQ (asked, 4) << "it stops at the first sign";
    nothingKept();

    // Its processor goes: the pool asks the job to stop while it walks.
    HeldWalkFormat held;
    std::atomic<bool> finished { false };
    juce::StringArray walked { "not yet" };
    // A single thread, so the job runs on it and can be asked to stop.
    juce::ThreadPool pool (juce::ThreadPoolOptions{}.withNumberOfThreads (1));
    pool.addJob ([&] { walked = zorbel::getCandidateBundles (held); finished = true; });
    ASSERT_TRUE (held.started.wait (10000));
    // Asks the running job to stop without waiting while it is held; the release then lets the
    // walk notice the request.
    pool.removeAllJobs (true, 0);
    held.release.signal();
    ASSERT_TRUE (pumpUntil ([&] { return finished.load(); }));
    // walked started as "not yet", so an empty list shows the job returned nothing.
    EXPECT_TRUE (walked.isEmpty());
    nothingKept();

    // Nothing was held, so the next request walks.
    EXPECT_EQ (zorbel::getCandidateBundles (format).size(), 5);
    EXPECT_EQ (foundLines().size(), 1);
}
