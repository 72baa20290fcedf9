/*
 * Tests the plug-in enumeration cache from outside and inside. Some tests run a helper child
 * process that enumerates bundles and prints one "bundle ..." report per bundle; others call
 * enumerateBundleCached, warmEnumerationCache, loadEnumerationCacheIfNeeded and
 * saveEnumerationCache directly. Each test reads its result three ways: from the child's reports,
 * from the log's "scan: loaded" and "cache:" lines, and from the XML cache file. A bundle is made
 * stale by shifting the modification time of its binary or its manifest. The cache file and the
 * in-memory map are shared state, and the tests hold enumerationCacheLock around every direct
 * load, save or snapshot of them.
 */
#include <gtest/gtest.h>

#include "base/Log.h"
#include "catalogue/Catalogue.h"
#include "catalogue/CatalogueState.h"
#include "support/CatalogueTestSupport.h"
#include "support/FixtureBundles.h"
#include "support/HostileText.h"
#include "support/TestSupport.h"

#include <atomic>
#include <thread>

using namespace zorbel::test;

namespace
{
// Every test reads, damages and deletes this same path, which is the one the cache code itself
// writes.
juce::File cacheFile() { return zorbel::pluginCacheFile(); }

/** "fromCache=N types=M" for each bundle a helper run reported, in order. */
juce::StringArray reports (const ChildOutcome& outcome)
{
    // `lines` holds the child's whole output, one entry per line, and `result` collects only the
    // per-bundle reports.
    juce::StringArray lines, result;
    lines.addLines (outcome.output);

    // Only report lines count, and the text after the last ".vst3 " is kept. For example, "bundle
    // /lib/GainTwo.vst3 fromCache=0 types=1" gives "fromCache=0 types=1".
    for (const auto& line : lines)
        if (line.startsWith ("bundle "))
            result.add (line.fromLastOccurrenceOf (".vst3 ", false, false));

    return result;
}

// Each call starts a new process, so its in-memory cache begins unloaded and only the file carries
// results from one run to the next. The helper gets 60 seconds to finish.
ChildOutcome enumerateInChild (const std::vector<juce::File>& bundles, const juce::String& killOnceOutputHas = {})
{
    juce::StringArray args { "enumerate-cached" };
    for (const auto& b : bundles)
        args.add (b.getFullPathName());
    return runTestHelper (args, 60000, killOnceOutputHas);
}

// Each message counted here is one real load of the bundle's module. A count that stays the same
// across a call shows that the cache answered instead.
juce::StringArray loadedLines (const juce::String& bundleFileName)
{
    return logMessagesStartingWith ("scan: loaded " + bundleFileName + " -> ");
}

// The map is copied while the lock is held, and the file is read first if this process has not
// loaded it yet. Callers can then inspect the copy without holding the lock.
std::map<std::string, CachedBundle> cacheSnapshot()
{
    const juce::ScopedLock sl (zorbel::enumerationCacheLock());
    zorbel::loadEnumerationCacheIfNeeded();
    return zorbel::enumerationCache();
}

// Wraps hand-made entries in the version-1 root element, so a test can write any cache file it
// needs.
juce::String cacheXml (const juce::String& bundles)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ZORBELPLUGINCACHE version=\"1\">\n" + bundles + "</ZORBELPLUGINCACHE>\n";
}

// Builds one BUNDLE entry with one plug-in child. Its modTime can be set to anything, which is how
// the tests write stale entries.
juce::String bundleXml (const juce::File& bundle, juce::int64 modTime, const juce::String& pluginName)
{
    juce::PluginDescription d;
    d.name = pluginName;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = bundle.getFullPathName();
    d.category = "Fx|Delay";
    // The plug-in XML is written on a single line with no header so that it can sit inside the
    // BUNDLE element.
    const auto plugin = d.createXml()->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
    return "<BUNDLE path=\"" + bundle.getFullPathName() + "\" modTime=\"" + juce::String (modTime) + "\">" + plugin + "</BUNDLE>\n";
}
} // namespace

TEST (EnumerationCache, FirstProcessEnumeratesLaterOnesReadTheCacheUntilABundleChanges)
{
    const auto lib = freshFolder ("lib");
    const auto gain = makeFixtureBundle (lib, "GainTwo", configs::gainTwo);
    const auto twin = makeFixtureBundle (lib, "Twin", configs::twoClasses);

    // First process: both enumerated, the cache written.
    auto first = enumerateInChild ({ gain, twin });
    ASSERT_TRUE (first.endedCleanly()) << first.output;
    // The first process finds no cache, so both bundles are enumerated fresh and report one and
    // two types.
    EXPECT_EQ (reports (first), (juce::StringArray { "fromCache=0 types=1", "fromCache=0 types=2" }));
    EXPECT_TRUE (first.output.contains ("type Gain Two|Fx|Dynamics|Maker A")) << first.output;
    EXPECT_EQ (loadedLines ("GainTwo.vst3").size(), 1);
    EXPECT_EQ (loadedLines ("Twin.vst3").size(), 1);
    EXPECT_TRUE (loadedLines ("Twin.vst3")[0].matchesWildcard ("scan: loaded Twin.vst3 -> 2 type(s) in * ms", false));
    // A finished enumeration leaves no in-flight marker behind.
    EXPECT_FALSE (catalogueFileNamed ("scan-inflight.txt").exists());

    // The file: the documented layout, CR LF line ends, entries in path order.
    const auto text = readText (cacheFile());
    // Removing every CR LF pair must leave no bare LF, which proves that each line ends in CR LF.
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "ZORBELPLUGINCACHE");
    EXPECT_EQ (xml->getStringAttribute ("version"), "1");
    // One entry per bundle. GainTwo sorts before Twin by path, so it comes first.
    ASSERT_EQ (xml->getNumChildElements(), 2);
    const auto* firstBundle = xml->getChildElement (0);
    EXPECT_EQ (firstBundle->getTagName(), "BUNDLE");
    // The attribute order is checked as well: path, then modTime.
    EXPECT_EQ (firstBundle->getAttributeName (0), "path");
    EXPECT_EQ (firstBundle->getAttributeName (1), "modTime");
    EXPECT_EQ (firstBundle->getStringAttribute ("path"), gain.getFullPathName());
    // The stored modTime is the bundle's modification time as the cache code measures it.
    EXPECT_EQ (firstBundle->getStringAttribute ("modTime").getLargeIntValue(), zorbel::bundleModificationTime (gain.getFullPathName()));
    // Twin holds two plug-in classes, so its entry has two children.
    EXPECT_EQ (xml->getChildElement (1)->getNumChildElements(), 2);

    // Second process: everything from the cache, nothing loaded.
    auto second = enumerateInChild ({ gain, twin });
    ASSERT_TRUE (second.endedCleanly()) << second.output;
    EXPECT_EQ (reports (second), (juce::StringArray { "fromCache=1 types=1", "fromCache=1 types=2" }));
    // The load counts stay at one: the second process loaded no module.
    EXPECT_EQ (loadedLines ("GainTwo.vst3").size(), 1);
    EXPECT_EQ (loadedLines ("Twin.vst3").size(), 1);
    // The three plug-ins are GainTwo's one plus Twin's two.
    EXPECT_TRUE (logMessages().contains ("cache: loaded 2 bundle(s), 3 plug-in(s), dropped 0 stale"));

    // A package update replaces the binary inside the bundle: that bundle alone is enumerated again.
    shiftModificationTime (bundleBinary (gain), 5);
    auto third = enumerateInChild ({ gain, twin });
    ASSERT_TRUE (third.endedCleanly()) << third.output;
    EXPECT_EQ (reports (third), (juce::StringArray { "fromCache=0 types=1", "fromCache=1 types=2" }));
    EXPECT_EQ (loadedLines ("GainTwo.vst3").size(), 2);
    // Loading keeps Twin (1 bundle, 2 plug-ins) and drops GainTwo as stale. GainTwo is then
    // enumerated again, and the save records its new time.
    EXPECT_TRUE (logMessages().contains ("cache: loaded 1 bundle(s), 2 plug-in(s), dropped 1 stale"));
    EXPECT_TRUE (readText (cacheFile()).contains ("modTime=\"" + juce::String (zorbel::bundleModificationTime (gain.getFullPathName())) + "\""));

    // A removed bundle is dropped on loading, but stays in the file until something is saved.
    twin.deleteRecursively();
    // Twin is gone, so loading drops its entry. GainTwo still matches and is answered from the
    // cache.
    auto fourth = enumerateInChild ({ gain });
    ASSERT_TRUE (fourth.endedCleanly()) << fourth.output;
    EXPECT_EQ (reports (fourth), juce::StringArray ("fromCache=1 types=1"));
    EXPECT_TRUE (logMessages().contains ("cache: loaded 1 bundle(s), 1 plug-in(s), dropped 1 stale"));
    EXPECT_TRUE (readText (cacheFile()).contains (twin.getFullPathName())) << "a process that only reads never writes";

    // A new bundle forces an enumeration and therefore a save. The save writes the map as loaded,
    // which no longer holds the deleted Twin.
    const auto delay = makeFixtureBundle (lib, "Delay", configs::delay100);
    auto fifth = enumerateInChild ({ delay });
    ASSERT_TRUE (fifth.endedCleanly()) << fifth.output;
    EXPECT_FALSE (readText (cacheFile()).contains (twin.getFullPathName()));
    EXPECT_TRUE (readText (cacheFile()).contains (delay.getFullPathName()));
}

TEST (EnumerationCache, AManifestChangeCountsAsAChangedBundle)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto lib = freshFolder ("lib");
    // The last argument gives the bundle the Contents/Resources/moduleinfo.json manifest that is
    // touched below.
    const auto listed = makeFixtureBundle (lib, "Listed", configs::gainTwo, true);
    const auto path = listed.getFullPathName();

    bool fromCache = true;
    // The empty third argument is the cancel check, so nothing can cut this call short.
    EXPECT_EQ (zorbel::enumerateBundleCached (path, fromCache, {}).size(), 1);
    EXPECT_FALSE (fromCache);
    EXPECT_EQ (zorbel::enumerateBundleCached (path, fromCache, {}).size(), 1);
    EXPECT_TRUE (fromCache);

    // Only the manifest's time changes, yet the bundle is enumerated again.
    shiftModificationTime (listed.getChildFile ("Contents/Resources/moduleinfo.json"), 5);
    zorbel::enumerateBundleCached (path, fromCache, {});
    EXPECT_FALSE (fromCache);
    // The "scan: loaded" line is written for a manifest read too, so the count rises to two.
    EXPECT_EQ (loadedLines ("Listed.vst3").size(), 2);
}

TEST (EnumerationCache, SecondCallInAProcessComesFromTheCacheAndOnTheMessageThreadRunsAtOnce)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto lib = freshFolder ("lib");
    const auto twin = makeFixtureBundle (lib, "Twin", configs::twoClasses);

    // This thread is the message thread: the enumeration runs right here, nothing is posted.
    bool fromCache = true;
    const auto types = zorbel::enumerateBundleCached (twin.getFullPathName(), fromCache, {});
    EXPECT_FALSE (fromCache);
    ASSERT_EQ (types.size(), 2);
    // The types keep the order the bundle reports its classes in.
    EXPECT_EQ (types[0].name, "Twin Reverb");
    EXPECT_EQ (types[1].name, "Twin Echo");
    EXPECT_EQ (loadedLines ("Twin.vst3").size(), 1);

    // The second call is answered from memory: the flag flips to true and no new load is logged.
    const auto again = zorbel::enumerateBundleCached (twin.getFullPathName(), fromCache, {});
    EXPECT_TRUE (fromCache);
    EXPECT_EQ (again.size(), 2);
    EXPECT_EQ (again[1].name, "Twin Echo");
    EXPECT_EQ (loadedLines ("Twin.vst3").size(), 1);

    // Stored in memory, dirty until saved.
    EXPECT_FALSE (cacheFile().exists());
    // Saving is done under the cache lock, as in every test that saves directly.
    const juce::ScopedLock sl (zorbel::enumerationCacheLock());
    zorbel::saveEnumerationCache();
    EXPECT_TRUE (cacheFile().existsAsFile());
}

TEST (EnumerationCache, WithoutAMessageManagerTheCallingThreadEnumerates)
{
    // This test creates no JUCE initialiser, so there is no message thread for work to be posted
    // to.
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    const auto gain = makeFixtureBundle (freshFolder ("lib"), "Gain", configs::gainTwo);

    juce::Array<juce::PluginDescription> types;
    // With no message manager, the worker thread enumerates the bundle itself and is not left
    // waiting.
    std::thread worker ([&]
    {
        bool fromCache = true;
        types = zorbel::enumerateBundleCached (gain.getFullPathName(), fromCache, {});
    });
    worker.join();

    EXPECT_EQ (types.size(), 1);
    EXPECT_EQ (loadedLines ("Gain.vst3").size(), 1);
}

TEST (EnumerationCache, AWorkerFromAPoolWaitsForTheMessageThread)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto gain = makeFixtureBundle (freshFolder ("lib"), "Gain", configs::gainTwo);

    std::atomic<bool> finished { false };
    juce::Array<juce::PluginDescription> types;
    std::thread worker ([&]
    {
        bool fromCache = true;
        // This cancel check never cancels, so the worker waits until the message thread has run
        // the enumeration.
        types = zorbel::enumerateBundleCached (gain.getFullPathName(), fromCache, [] { return false; });
        finished = true;
    });

    // Pumping here is what lets the posted enumeration run. Without it, the worker would keep
    // waiting.
    ASSERT_TRUE (pumpUntil ([&] { return finished.load(); }));
    worker.join();
    EXPECT_EQ (types.size(), 1);

    // The module was loaded on the message thread.
    juce::StringArray lines;
    lines.addLines (zorbelLogFile().loadFileAsString());
    // The "[msg ]" tag on the log line marks the thread that loaded the module.
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("[msg ] scan: loaded Gain.vst3 -> 1 type(s)"));
}

TEST (EnumerationCache, ACancelledWaitReturnsEmptyAndStoresNothingWhileTheTaskStillRuns)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto gain = makeFixtureBundle (freshFolder ("lib"), "Gain", configs::gainTwo);

    // The message thread is busy (this test does not pump), and the roll is superseded.
    std::atomic<bool> superseded { false };
    std::atomic<bool> finished { false };
    juce::Array<juce::PluginDescription> types;
    bool fromCache = true;

    std::thread worker ([&]
    {
        types = zorbel::enumerateBundleCached (gain.getFullPathName(), fromCache, [&] { return superseded.load(); });
        finished = true;
    });

    // For 150 ms nothing pumps, so the posted enumeration cannot start.
    juce::Thread::sleep (150);
    EXPECT_FALSE (finished.load()) << "still waiting for the message thread";
    // Once the check returns true, the waiting call gives up.
    superseded = true;
    worker.join();   // released by its cancel check alone

    // The cancelled call returns nothing and reports no cache hit. The module has not been loaded
    // yet.
    EXPECT_TRUE (types.isEmpty());
    EXPECT_FALSE (fromCache);
    EXPECT_TRUE (loadedLines ("Gain.vst3").isEmpty());

    // The posted enumeration still runs when the message thread gets to it; its result is dropped.
    ASSERT_TRUE (pumpUntil ([&] { return loadedLines ("Gain.vst3").size() == 1; }));
    EXPECT_FALSE (catalogueFileNamed ("scan-inflight.txt").exists());
    EXPECT_EQ (cacheSnapshot().count (gain.getFullPathName().toStdString()), 0u);
}

TEST (EnumerationCache, AWorkerDoesNotWaitForAMessageThreadThatIsShuttingDown)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto gain = makeFixtureBundle (freshFolder ("lib"), "Gain", configs::gainTwo);
    juce::MessageManager::getInstance()->stopDispatchLoop();   // takes no more messages

    juce::Array<juce::PluginDescription> types;
    bool fromCache = true;
    std::thread worker ([&] { types = zorbel::enumerateBundleCached (gain.getFullPathName(), fromCache, {}); });
    worker.join();   // no cancel check: only the refused post can release it

    // The post was refused, so the call returns empty and stores nothing.
    EXPECT_TRUE (types.isEmpty());
    EXPECT_FALSE (fromCache);
    EXPECT_EQ (cacheSnapshot().count (gain.getFullPathName().toStdString()), 0u);
}

TEST (EnumerationCache, ACompletedEnumerationClearsItsStrikeOnly)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto gain = makeFixtureBundle (freshFolder ("lib"), "Gain", configs::gainTwo);
    const auto path = gain.getFullPathName();
    // The bundle's path appears twice among other strikes, which tests that every copy is removed.
    writeBytes (catalogueFileNamed ("scan-strikes.txt"), "/a.vst3\n" + path + "\n/b.vst3\n" + path + "\n");

    bool fromCache = true;
    zorbel::enumerateBundleCached (path, fromCache, {});

    // Both copies of the path are gone and the other strikes stay in order. The file is rewritten
    // with CR LF and no final line end.
    EXPECT_EQ (readText (catalogueFileNamed ("scan-strikes.txt")), "/a.vst3\r\n/b.vst3");

    // A listing read from a manifest ran none of the bundle's code: its strike (earned while
    // it was being instantiated, say) stays.
    const auto listed = makeFixtureBundle (freshFolder ("listed"), "Listed", configs::crashesOnInstantiation, true);
    // The strikes file holds only the listed bundle's path, with no line end.
    writeBytes (catalogueFileNamed ("scan-strikes.txt"), listed.getFullPathName());
    // The one type comes from the manifest, even though this fixture's configuration crashes when
    // instantiated.
    EXPECT_EQ (zorbel::enumerateBundleCached (listed.getFullPathName(), fromCache, {}).size(), 1);
    // The file reads back byte for byte as written, so this enumeration left it alone.
    EXPECT_EQ (readText (catalogueFileNamed ("scan-strikes.txt")), listed.getFullPathName());
}

TEST (EnumerationCache, ABundleThatReportsNothingIsRememberedEmpty)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto lib = freshFolder ("lib");
    const auto hollow = makeBundleFolder (lib, "Hollow");   // its binary is empty: nothing loads

    bool fromCache = true;
    // An empty result is still an answer: the second call takes it from the cache.
    EXPECT_TRUE (zorbel::enumerateBundleCached (hollow.getFullPathName(), fromCache, {}).isEmpty());
    EXPECT_FALSE (fromCache);
    EXPECT_TRUE (zorbel::enumerateBundleCached (hollow.getFullPathName(), fromCache, {}).isEmpty());
    EXPECT_TRUE (fromCache);
    // Comparing the list with a list of its own first element proves it holds exactly one load.
    EXPECT_EQ (loadedLines ("Hollow.vst3"), juce::StringArray (loadedLines ("Hollow.vst3")[0]));

    const juce::ScopedLock sl (zorbel::enumerationCacheLock());
    zorbel::saveEnumerationCache();
    const auto xml = juce::parseXML (cacheFile());
    ASSERT_NE (xml, nullptr);
    // The saved entry for the bundle has no plug-in children.
    EXPECT_EQ (xml->getChildElement (0)->getNumChildElements(), 0);
}

TEST (EnumerationCache, WarmingCataloguesBatchesInCandidateOrderAndSavesOncePerBatch)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto lib = freshFolder ("lib");
    // The fixture library under "a" gives the eight candidate bundles asserted below.
    const auto library = makeFixtureLibrary (lib.getChildFile ("a"));
    configureOnlyFolders ({ lib.getFullPathName() });

    juce::VST3PluginFormat format;
    // Candidates come back in a fixed order, and the warming below follows it.
    const auto candidates = zorbel::getCandidateBundles (format);
    ASSERT_EQ (candidates.size(), 8);

    // Three of them known already.
    for (int i : { 1, 4, 6 })
    {
        bool fromCache = false;
        zorbel::enumerateBundleCached (candidates[i], fromCache, {});
    }

    // With a batch of 2, the first two unknown candidates in order, 0 and 2, are enumerated. One
    // "catalogued" line is logged for the batch.
    EXPECT_EQ (zorbel::warmEnumerationCache (format, 2, {}), 2);
    EXPECT_EQ (logMessagesStartingWith ("cache: catalogued "), juce::StringArray ("cache: catalogued 2 new bundle(s) in the background"));
    auto cached = cacheSnapshot();
    // Five entries: the three enumerated directly plus the two from the batch.
    EXPECT_EQ (cached.size(), 5u);
    EXPECT_EQ (cached.count (candidates[0].toStdString()), 1u);
    EXPECT_EQ (cached.count (candidates[2].toStdString()), 1u);
    // The batch's save writes the whole map, including the three entries it did not enumerate
    // itself.
    EXPECT_EQ (juce::parseXML (cacheFile())->getNumChildElements(), 5) << "the batch saved the whole cache";

    // A cancel check that is already true stops before the first bundle.
    EXPECT_EQ (zorbel::warmEnumerationCache (format, 8, [] { return true; }), 0);

    // The three still unknown (3, 5 and 7) fill the cache to all eight.
    EXPECT_EQ (zorbel::warmEnumerationCache (format, 64, {}), 3);
    EXPECT_EQ (cacheSnapshot().size(), 8u);

    // All known: nothing enumerated, saved or logged.
    cacheFile().deleteFile();
    // With nothing new, warming returns 0. It does not recreate the deleted file and adds no third
    // "catalogued" line.
    EXPECT_EQ (zorbel::warmEnumerationCache (format, 64, {}), 0);
    EXPECT_FALSE (cacheFile().exists());
    EXPECT_EQ (logMessagesStartingWith ("cache: catalogued ").size(), 2);
}

TEST (EnumerationCache, WarmingCataloguesABundleAgainOnceItChanged)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto lib = freshFolder ("lib");
    const auto gain = makeFixtureBundle (lib, "Gain", configs::gainTwo);
    const auto delay = makeFixtureBundle (lib, "Delay", configs::delay100);
    configureOnlyFolders ({ lib.getFullPathName() });

    juce::VST3PluginFormat format;
    // The first warm catalogues both bundles and the second finds nothing new.
    EXPECT_EQ (zorbel::warmEnumerationCache (format, 64, {}), 2);
    EXPECT_EQ (zorbel::warmEnumerationCache (format, 64, {}), 0);

    // A package update replaces the binary of one bundle: that one is catalogued again.
    shiftModificationTime (bundleBinary (gain), 5);
    // The new time is captured after the shift, so the checks below compare against what the warm
    // should store.
    const auto changedTime = zorbel::bundleModificationTime (gain.getFullPathName());
    // Only the changed bundle is catalogued again. Delay's load count stays at one.
    EXPECT_EQ (zorbel::warmEnumerationCache (format, 64, {}), 1);
    EXPECT_EQ (loadedLines ("Gain.vst3").size(), 2);
    EXPECT_EQ (loadedLines ("Delay.vst3").size(), 1);
    // The entry in memory and the saved file both carry the new modification time.
    EXPECT_EQ (cacheSnapshot().at (gain.getFullPathName().toStdString()).modTime, changedTime);
    EXPECT_TRUE (readText (cacheFile()).contains ("modTime=\"" + juce::String (changedTime) + "\""));
}

TEST (EnumerationCache, AFailedSaveIsLoggedAndTriedAgainWhole)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto gain = makeFixtureBundle (freshFolder ("lib"), "Gain", configs::gainTwo);
    // A folder that has content inside it sits where the file should go, so the write must fail.
    cacheFile().getChildFile ("in the way").create();   // a folder with content where the file goes

    bool fromCache = true;
    zorbel::enumerateBundleCached (gain.getFullPathName(), fromCache, {});

    const juce::ScopedLock sl (zorbel::enumerationCacheLock());
    zorbel::saveEnumerationCache();
    EXPECT_TRUE (logMessages().contains ("cache: FAILED to write " + cacheFile().getFullPathName()));

    // With the obstacle gone, the next save writes the entry enumerated before the failure. The
    // failed save did not discard it.
    cacheFile().deleteRecursively();
    zorbel::saveEnumerationCache();
    const auto xml = juce::parseXML (cacheFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 1);
}

TEST (EnumerationCache, DamagedCacheFilesLoseOnlyWhatIsDamaged)
{
    const auto lib = freshFolder ("lib");
    const auto gain = makeFixtureBundle (lib, "Gain", configs::gainTwo);
    const auto other = makeBundleFolder (lib, "Other");
    // Each bundle's real modification time, so that the hand-written entries below match it.
    const auto modTime = zorbel::bundleModificationTime (gain.getFullPathName());
    const auto otherTime = zorbel::bundleModificationTime (other.getFullPathName());
    // A matching entry with its own name. A cache hit shows up as "Cached Gain" rather than the
    // name a fresh load gives.
    const auto good = bundleXml (gain, modTime, "Cached Gain");


    // Each case sets up a cache file, then a child enumerates Gain. The first five cases leave
    // nothing usable and log no cache line. The version-0 file keeps the good entry and drops its
    // empty BUNDLE as stale. In the six stale entries, one time is wrong, one path is gone, one
    // path is empty, one is relative, one has no path and one has no modTime. The duplicate-path
    // case counts both copies in its log line.
    const struct
    {
        const char* name;
        std::function<void()> write;
        bool gainFromCache;
        juce::String cacheLine;   // empty: no line
    } cases[] = {
        { "missing", [] {}, false, "" },
        { "empty", [] { writeBytes (cacheFile(), juce::String()); }, false, "" },
        { "truncated", [&] { writeBytes (cacheFile(), cacheXml (good).dropLastCharacters (40)); }, false, "" },
        { "not XML", [] { writeBytes (cacheFile(), juce::MemoryBlock ("\x7f" "ELF\x02\x01\x01\x00\x00\x00", 10)); }, false, "" },
        { "another root", [&] { writeBytes (cacheFile(), cacheXml (good).replace ("ZORBELPLUGINCACHE", "PLUGINCACHE")); }, false, "" },
        { "valid", [&] { writeBytes (cacheFile(), cacheXml (good)); }, true, "cache: loaded 1 bundle(s), 1 plug-in(s), dropped 0 stale" },
        { "UTF-16 with byte-order mark", [&] { writeBytes (cacheFile(), utf16WithByteOrderMark (cacheXml (good).replace ("UTF-8", "UTF-16"))); },
          true, "cache: loaded 1 bundle(s), 1 plug-in(s), dropped 0 stale" },
        { "older version with unknown elements", [&] { writeBytes (cacheFile(), cacheXml ("<NOTE/>\n" + good + "<BUNDLE/>\n")
                                                                   .replace ("version=\"1\"", "version=\"0\"")
                                                                   .replace ("<PLUGIN ", "<OLDPLUGIN/><PLUGIN ")); },
          true, "cache: loaded 1 bundle(s), 1 plug-in(s), dropped 1 stale" },
        { "stale entries", [&] { writeBytes (cacheFile(), cacheXml (bundleXml (gain, modTime - 5000, "Old")
                                                                    + bundleXml (lib.getChildFile ("Gone.vst3"), 1, "Gone")
                                                                    + "<BUNDLE path=\"\" modTime=\"1\"/>\n"
                                                                    + "<BUNDLE path=\"relative/Gain.vst3\" modTime=\"1\"/>\n"
                                                                    + "<BUNDLE modTime=\"" + juce::String (modTime) + "\"/>\n"
                                                                    + "<BUNDLE path=\"" + other.getFullPathName() + "\"/>\n")); },
          false, "cache: loaded 0 bundle(s), 0 plug-in(s), dropped 6 stale" },
        { "same path twice, the later wins", [&] { writeBytes (cacheFile(), cacheXml (bundleXml (other, otherTime, "First")
                                                                                       + bundleXml (other, otherTime, "Second") + good)); },
          true, "cache: loaded 3 bundle(s), 3 plug-in(s), dropped 0 stale" },
        // Nested deeper than the parser's stack allows: as damaged as any other.
        { "nested 50,000 levels deep", [&] { writeBytes (cacheFile(), cacheXml (good + "<BUNDLE>" + juce::String::repeatedString ("<x>", 50000)
                                                                                  + juce::String::repeatedString ("</x>", 50000) + "</BUNDLE>\n")); },
          false, "" },
        // Unreadable and unwritable: the bundle is enumerated and the failed save logged.
        { "a folder in its place", [] { cacheFile().getChildFile ("x").create(); }, false,
          "cache: FAILED to write " + cacheFile().getFullPathName() },
    };

    // These two catalogue files are seeded so that each case can check that cache handling never
    // touches them.
    writeBytes (catalogueFileNamed ("scan-quarantine.txt"), juce::String ("/q.vst3"));
    writeBytes (catalogueFileNamed ("scan-strikes.txt"), juce::String ("/s.vst3"));

    for (const auto& c : cases)
    {
        // Each case starts with no cache file and an empty log, so the expected lines come from
        // this run only.
        cacheFile().deleteRecursively();
        zorbelLogFile().deleteFile();
        c.write();

        const auto outcome = enumerateInChild ({ gain });
        ASSERT_TRUE (outcome.endedCleanly()) << c.name << "\n" << outcome.output;
        EXPECT_EQ (reports (outcome), juce::StringArray (c.gainFromCache ? "fromCache=1 types=1" : "fromCache=0 types=1")) << c.name;
        EXPECT_EQ (logMessagesStartingWith ("cache: "), c.cacheLine.isEmpty() ? juce::StringArray()
                                                                               : juce::StringArray (c.cacheLine)) << c.name;

        if (c.gainFromCache)
        {
            // The name shows that the child's answer came from the file.
            EXPECT_TRUE (outcome.output.contains ("type Cached Gain|")) << c.name;
        }

        // The other catalogue files are untouched.
        EXPECT_EQ (readText (catalogueFileNamed ("scan-quarantine.txt")), "/q.vst3") << c.name;
        EXPECT_EQ (readText (catalogueFileNamed ("scan-strikes.txt")), "/s.vst3") << c.name;
    }

    // The later of two entries for one path is the one kept.
    cacheFile().deleteRecursively();
    // Loading this file alone lets the map be inspected after two entries share one path.
    writeBytes (cacheFile(), cacheXml (bundleXml (other, otherTime, "First") + bundleXml (other, otherTime, "Second")));
    const auto entries = cacheSnapshot();
    ASSERT_EQ (entries.count (other.getFullPathName().toStdString()), 1u);
    EXPECT_EQ (entries.at (other.getFullPathName().toStdString()).types[0].name, "Second");
}

TEST (EnumerationCache, ADamagedFileIsReplacedWholeAtTheNextSave)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto gain = makeFixtureBundle (freshFolder ("lib"), "Gain", configs::gainTwo);
    // This cache file is cut off in the middle of its first entry.
    writeBytes (cacheFile(), juce::String ("<ZORBELPLUGINCACHE version=\"1\"><BUNDLE path=\"/x"));

    bool fromCache = true;
    zorbel::enumerateBundleCached (gain.getFullPathName(), fromCache, {});
    const juce::ScopedLock sl (zorbel::enumerationCacheLock());
    zorbel::saveEnumerationCache();

    const auto xml = juce::parseXML (cacheFile());
    ASSERT_NE (xml, nullptr);
    // The save rewrote the whole file: only the bundle enumerated in this process is left, and the
    // broken entry is gone.
    EXPECT_EQ (xml->getNumChildElements(), 1);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("path"), gain.getFullPathName());
}

TEST (EnumerationCache, HostileCacheFilesAreRefusedWhateverTheLocale)
{
    // Texts that JUCE's parser reads as nested 50,000 levels deep (past any thread's stack) under
    // one locale or another.
    auto& state = zorbel::enumerationCacheState();
    // Pairs of a description and a file text. Each text is written once and then read under every
    // locale.
    const auto xml = hostileXml (50000);
    int refusals = 0;

    // Each file is written once and read under each locale.
    for (const auto& [what, text] : xml)
    {
        // A file that is not UTF-8 is read as Windows-1252: those bytes are only text then.
        if (what.startsWith ("not UTF-8"))
            continue;

        SCOPED_TRACE (what.toStdString());
        writeBytes (cacheFile(), text);

        for (const auto* locale : everyLocale())
        {
            const ScopedLocale scoped (locale);
            SCOPED_TRACE (locale);

            const juce::ScopedLock sl (zorbel::enumerationCacheLock());
            // Clearing the loaded flag and the map makes the next call read the file again under
            // the current locale.
            state.loaded = false;
            state.bundles.clear();
            zorbel::loadEnumerationCacheIfNeeded();
            // Each refused read leaves the map empty.
            EXPECT_TRUE (state.bundles.empty());
            ++refusals;
        }
    }

    // Each read logs exactly one refusal naming the cache file. A refused file also produces no
    // "cache:" load line.
    EXPECT_EQ (logMessagesStartingWith ("text: refused " + cacheFile().getFullPathName() + zorbel::dash()).size(), refusals);
    EXPECT_TRUE (logMessagesStartingWith ("cache: ").isEmpty());
}
