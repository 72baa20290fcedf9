/*
 * Tests the crash quarantine for plug-in bundles, along with the name blacklist and the rules that
 * decide whether a description may be rolled. While a bundle is being catalogued or loaded, a
 * marker line holds its path and the writing process's id and start time. When a quarantine
 * question is asked, leftover lines from processes that are no longer running become strikes, and
 * the marker lines are removed. When a strike meets an earlier strike for the same path, the
 * bundle's strike lines move into the quarantine file, and the walk, rolls and enumeration leave
 * that bundle out from then on. Child processes of the test helper stand in for hosts that crash,
 * hang, run alongside or ask their first question against damaged files.
 */
#include <gtest/gtest.h>

#include "base/Log.h"
#include "catalogue/Catalogue.h"
#include "support/CatalogueTestSupport.h"
#include "support/FixtureBundles.h"
#include "support/TestSupport.h"

using namespace zorbel::test;

namespace
{
// The three files shared by every process: markers for loads under way, strikes for loads that
// never returned, and quarantined paths.
juce::File marker()      { return catalogueFileNamed ("scan-inflight.txt"); }
juce::File strikes()     { return catalogueFileNamed ("scan-strikes.txt"); }
juce::File quarantine()  { return catalogueFileNamed ("scan-quarantine.txt"); }

// The exact log line written when a leftover marker becomes a bundle's first strike.
juce::String notedLine (const juce::String& bundle)
{
    return "scan: " + zorbel::quoted (bundle)
         + " was being catalogued when this host last died. Noted, not blocked - a force-quit looks the same from here."
           " If it happens again with the same bundle, that bundle is quarantined.";
}

// The exact log line written on the second strike, naming the quarantine file so it can be edited.
juce::String quarantinedLine (const juce::String& bundle)
{
    return "scan: QUARANTINED " + zorbel::quoted (bundle)
         + " - the second time cataloguing it did not return, so it takes this host down with it. It will not be"
           " enumerated again. Delete its line from " + quarantine().getFullPathName() + " to retry it.";
}

// A bare description whose defaults (an Fx category, a non-blank maker and an ordinary bundle
// path) pass every eligibility rule, so each row changes only the field it tests.
juce::PluginDescription effect (const juce::String& name, const juce::String& category = "Fx|Delay",
                                const juce::String& maker = "Maker", const juce::String& file = "/plugins/Effect.vst3")
{
    juce::PluginDescription d;
    d.name = name;
    d.category = category;
    d.manufacturerName = maker;
    d.fileOrIdentifier = file;
    return d;
}

/** What a fresh process answers about each bundle as its first quarantine question. */
juce::String askNewProcess (const juce::StringArray& bundles)
{
    // The helper's executable path comes first, then the subcommand, then one argument per bundle.
    juce::StringArray args { ZORBEL_TEST_HELPER, "quarantine-check" };
    args.addArray (bundles);

    juce::ChildProcess child;
    if (! child.start (args, juce::ChildProcess::wantStdOut))
        return "could not start the helper";

    // The child's whole output is read and trimmed, and compared as lines such as "free <path>" or
    // "quarantined <path>".
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (30000);
    return output.trim();
}
} // namespace

TEST (Quarantine, ALeftoverMarkerBecomesAStrike)
{
    const juce::String bundle = "/plugins/Crashy.vst3";
    // The leading blanks and trailing CRLF show that marker lines are trimmed before use.
    writeBytes (marker(), "  " + bundle + "\r\n");
    writeBytes (strikes(), juce::String ("/plugins/Other.vst3"));

    // Asking about any bundle first processes the leftover marker. The answer here is free because
    // this is only the bundle's first strike.
    EXPECT_FALSE (zorbel::isQuarantinedBundle (bundle));

    EXPECT_FALSE (marker().exists());
    // The strike is appended as a new line, joined with CRLF and with no trailing line end. The
    // marker is deleted and no quarantine file is created.
    EXPECT_EQ (readText (strikes()), "/plugins/Other.vst3\r\n" + bundle);
    EXPECT_FALSE (quarantine().exists());
    EXPECT_EQ (logMessagesStartingWith ("scan: "), juce::StringArray (notedLine (bundle)));
}

TEST (Quarantine, ASecondStrikeQuarantinesTheBundleForWalksAndRolls)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto lib = freshFolder ("Lib");
    const auto crashy = makeBundleFolder (lib, "Crashy");
    const auto fine = makeBundleFolder (lib, "Fine");
    const auto path = crashy.getFullPathName();

    writeBytes (marker(), path);
    // The path already has strikes, so the marker's strike is a repeat and quarantines it.
    writeBytes (strikes(), "/a.vst3\n" + path + "\n/b.vst3\n" + path + "\n");
    writeBytes (quarantine(), juce::String ("/old.vst3"));
    configureOnlyFolders ({ lib.getFullPathName() });

    EXPECT_TRUE (zorbel::isQuarantinedBundle (path));
    // The question trims its argument, so surrounding blanks still match, but the comparison keeps
    // case.
    EXPECT_TRUE (zorbel::isQuarantinedBundle ("  " + path + " "));
    EXPECT_FALSE (zorbel::isQuarantinedBundle (path.toUpperCase()));

    EXPECT_FALSE (marker().exists());
    // Every strike line for the path is removed, other paths keep their order, and the path is
    // appended after the existing quarantine entry.
    EXPECT_EQ (readText (strikes()), "/a.vst3\r\n/b.vst3");
    EXPECT_EQ (readText (quarantine()), "/old.vst3\r\n" + path);
    EXPECT_EQ (logMessagesStartingWith ("scan: "), juce::StringArray (quarantinedLine (path)));

    // The walk leaves it out, and its cached types cannot be rolled.
    juce::VST3PluginFormat format;
    // Of the two folders in the library, only the one that is not quarantined remains.
    EXPECT_EQ (zorbel::getCandidateBundles (format), juce::StringArray (fine.getFullPathName()));
    EXPECT_TRUE (logMessages().contains ("scan: skipping blacklisted bundle (hangs enumeration): " + path));
    EXPECT_FALSE (zorbel::isRollableDescription (effect ("Crashy Chorus", "Fx", "Maker", path), {}));

    // And it is never enumerated: nothing is loaded or stored.
    bool fromCache = true;
    // Enumeration returns no types and clears fromCache, which started true, without loading the
    // bundle or adding a cache entry.
    EXPECT_TRUE (zorbel::enumerateBundleCached (path, fromCache, {}).isEmpty());
    EXPECT_FALSE (fromCache);
    EXPECT_TRUE (logMessagesStartingWith ("scan: loaded").isEmpty());
    // The cache is read under its own lock.
    const juce::ScopedLock sl (zorbel::enumerationCacheLock());
    EXPECT_EQ (zorbel::enumerationCache().count (path.toStdString()), 0u);
}

TEST (Quarantine, AMarkerForAQuarantinedBundleIsOnlyDeleted)
{
    const juce::String bundle = "/plugins/Crashy.vst3";
    writeBytes (marker(), bundle);
    writeBytes (strikes(), juce::String (bundle));
    // Quarantine lines are compared after trimming, so the padded line still matches.
    writeBytes (quarantine(), "\n   " + bundle + "  \n\n");

    EXPECT_TRUE (zorbel::isQuarantinedBundle (bundle));
    // Only the marker goes: the strike and the padded quarantine file stay byte for byte, and
    // nothing is logged.
    EXPECT_FALSE (marker().exists());
    EXPECT_EQ (readText (strikes()), bundle);
    EXPECT_EQ (readText (quarantine()), "\n   " + bundle + "  \n\n");
    EXPECT_TRUE (logMessagesStartingWith ("scan: ").isEmpty());
}

TEST (Quarantine, AnEmptyMarkerIsOnlyDeleted)
{
    // A marker holding only blanks names no bundle, so it is deleted without creating a strike
    // file.
    writeBytes (marker(), juce::String (" \r\n"));
    EXPECT_FALSE (zorbel::isQuarantinedBundle ("/plugins/Any.vst3"));
    EXPECT_FALSE (marker().exists());
    EXPECT_FALSE (strikes().exists());
    EXPECT_TRUE (logMessagesStartingWith ("scan: ").isEmpty());
}

TEST (Quarantine, DamagedQuarantineFilesKeepWhatTheyStillSay)
{
    const juce::String crashy = "/plugins/Crashy.vst3";


    // Each row damages the quarantine file in one way and gives the answer a fresh process must
    // return about the crashy bundle.
    const struct
    {
        const char* name;
        std::function<void()> damage;
        const char* answer;
    } cases[] = {
        { "missing", [] { quarantine().deleteFile(); }, "free" },
        { "empty", [] { writeBytes (quarantine(), juce::String()); }, "free" },
        { "truncated last line", [&] { writeBytes (quarantine(), crashy + "\n/plugins/Cra"); }, "quarantined" },
        { "binary junk", [&] { writeBytes (quarantine(), juce::MemoryBlock ("\x7f" "ELF\x01\xff\xfe\x00junk", 12)); }, "free" },
        { "UTF-16 with byte-order mark", [&] { writeBytes (quarantine(), utf16WithByteOrderMark ("/x.vst3\r\n" + crashy + "\r\n")); }, "quarantined" },
        { "old Mac line ends", [&] { writeBytes (quarantine(), "/x.vst3\r" + crashy + "\r"); }, "quarantined" },
        { "tabs around the path", [&] { writeBytes (quarantine(), "\t" + crashy + "\t\n"); }, "quarantined" },
        { "a folder in its place", [] { quarantine().createDirectory(); }, "free" },
    };

    // Each row starts from no quarantine file or folder before its damage is applied.
    for (const auto& c : cases)
    {
        quarantine().deleteRecursively();
        c.damage();

        // A leftover marker for another bundle is still turned into a strike beside the damage.
        strikes().deleteFile();
        // A marker for a different path is also set up, to check that the leftover is still struck
        // whatever state the quarantine file is in.
        writeBytes (marker(), juce::String ("/plugins/Other.vst3"));

        // A new process is needed for each row because the question is answered from what that
        // process reads on its first question. A full line before a truncated one still counts;
        // blank-free junk, an empty file or a folder gives free. UTF-16 text with a byte-order
        // mark, CR-only line ends and surrounding tabs are all still read.
        EXPECT_EQ (askNewProcess ({ crashy }), juce::String (c.answer) + " " + crashy) << c.name;
        EXPECT_EQ (readText (strikes()), "/plugins/Other.vst3") << c.name;
        EXPECT_FALSE (marker().exists()) << c.name;
    }
}

TEST (Quarantine, DamagedStrikeFilesStillCountTheStrikesTheyHold)
{
    const juce::String crashy = "/plugins/Crashy.vst3";

    // Each row damages the strike file and then leaves a marker for the crashy bundle, so that
    // marker's strike meets whatever the damaged file still holds.
    const struct
    {
        const char* name;
        std::function<void()> damage;
        const char* answer;
        const char* strikesAfter;
    } cases[] = {
        { "missing", [] { strikes().deleteFile(); }, "free", "/plugins/Crashy.vst3" },
        { "empty", [] { writeBytes (strikes(), juce::String()); }, "free", "/plugins/Crashy.vst3" },
        { "blank lines only", [] { writeBytes (strikes(), juce::String ("\n \n\t\n")); }, "free", "/plugins/Crashy.vst3" },
        { "truncated other line", [&] { writeBytes (strikes(), crashy + "\n/plugins/Oth"); }, "quarantined", "/plugins/Oth" },
        { "binary junk", [] { writeBytes (strikes(), juce::MemoryBlock ("\x01\x02\xff\n", 4)); }, "free",
          "\x01\x02\xc3\xbf\r\n/plugins/Crashy.vst3" },
        { "strike with a trailing blank is another line", [&] { writeBytes (strikes(), crashy + " \n"); }, "free",
          "/plugins/Crashy.vst3 \r\n/plugins/Crashy.vst3" },
    };

    for (const auto& c : cases)
    {
        quarantine().deleteFile();
        strikes().deleteRecursively();
        c.damage();
        writeBytes (marker(), crashy);

        EXPECT_EQ (askNewProcess ({ crashy }), juce::String (c.answer) + " " + crashy) << c.name;
        // The expected text is read as UTF-8, so a junk line that the rewrite re-encoded compares
        // correctly.
        EXPECT_EQ (readText (strikes()), juce::String (juce::CharPointer_UTF8 (c.strikesAfter))) << c.name;
        // The quarantine file exists exactly when the answer is quarantined.
        EXPECT_EQ (quarantine().exists(), juce::String (c.answer) == "quarantined") << c.name;
    }
}

TEST (Quarantine, AStrikeThatCannotBeWrittenIsLogged)
{
    const juce::String crashy = "/plugins/Crashy.vst3";
    writeBytes (marker(), crashy);
    strikes().getChildFile ("in the way").create();   // a folder with content: the write fails

    // A failed strike write is logged, and the noted line is still written, and the answer stays
    // free.
    EXPECT_FALSE (zorbel::isQuarantinedBundle (crashy));
    EXPECT_TRUE (logMessages().contains ("scan: FAILED to write " + strikes().getFullPathName()));
    EXPECT_TRUE (logMessages().contains (notedLine (crashy)));
}

TEST (Quarantine, AQuarantineThatCannotBeWrittenKeepsTheStrike)
{
    const juce::String crashy = "/plugins/Crashy.vst3";
    writeBytes (marker(), crashy);
    writeBytes (strikes(), crashy);
    quarantine().getChildFile ("in the way").create();   // a folder with content: the write fails

    // A failed quarantine write is logged, but this process still answers quarantined from what it
    // already knows.
    EXPECT_TRUE (zorbel::isQuarantinedBundle (crashy)) << "quarantined for the rest of this process";
    EXPECT_TRUE (logMessages().contains ("scan: FAILED to write " + quarantine().getFullPathName()));
    // The strike line is kept rather than removed, so the next process counts it again.
    EXPECT_EQ (readText (strikes()), crashy) << "the strike still protects the next process";
}

TEST (Blacklist, NamePrefixesAndQuarantine)
{
    // Matching is on the start of the bundle's file name and ignores case. A name that only
    // contains a prefix later on, a similar name, or a prefix that appears only in a parent folder
    // does not match, and an empty path is not blacklisted.
    const struct { const char* path; bool blacklisted; } cases[] = {
        { "/p/HALion Sonic.vst3", true },
        { "/p/waveshell1-vst3.vst3", true },
        { "/p/WaveShell-VST3 14.0.vst3", true },
        { "/p/Groove Agent SE.vst3", true },
        { "/p/retrologue 2.vst3", true },
        { "/p/Padshop.vst3", true },
        { "/p/Backbone.vst3", true },
        { "/p/My HALion.vst3", false },
        { "/p/Halo.vst3", false },
        { "/HALion/Reverb.vst3", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (zorbel::isBlacklistedBundle (c.path), c.blacklisted) << c.path;
}

TEST (Eligibility, RulesApplyInOrder)
{
    // An effect category with the instrument flag set, to show that the flag alone refuses it.
    const auto withInstrumentFlag = []
    {
        auto d = effect ("Plain", "Fx");
        d.isInstrument = true;
        return d;
    }();

    // Each row changes one field of an otherwise rollable description, paired with an optional
    // name filter.
    const struct
    {
        const char* name;
        juce::PluginDescription description;
        juce::String filter;
        bool rollable;
    } cases[] = {
        { "plain effect", effect ("Echo"), {}, true },
        { "own bundle by path", effect ("Other", "Fx", "VELK", "/a/b/Zorbel.vst3"), {}, false },
        { "own bundle with backslashes", effect ("Other", "Fx", "VELK", "C:\\Plugins\\Zorbel.vst3"), {}, false },
        { "own bundle inside", effect ("Other", "Fx", "VELK", "/a/zorbel.VST3/Contents"), {}, false },
        { "name ending like the own bundle", effect ("Other", "Fx", "X", "/a/MyZorbel.vst3"), {}, false },
        { "blacklisted bundle", effect ("Sonic", "Fx", "X", "/a/HALion Sonic.vst3"), {}, false },
        { "named Zorbel", effect ("zorbel"), {}, false },
        { "filter matches", effect ("Reverb Deluxe"), "VERB", true },
        { "filter misses", effect ("Delay"), "verb", false },
        { "instrument flag", withInstrumentFlag, {}, false },
        { "Fx|Synth", effect ("A", "Fx|Synth"), {}, true },
        { "Synth", effect ("A", "Synth"), {}, false },
        { "Instrument|Sampler", effect ("A", "Instrument|Sampler"), {}, false },
        { "Fx | Reverb", effect ("A", "Fx | Reverb"), {}, true },
        { "Organic", effect ("A", "Organic|Filter"), {}, false },
        { "Fx|Drum Machine", effect ("A", "Fx|Drum Machine"), {}, true },
        { "empty category", effect ("A", ""), {}, true },
        { "Kick 3 by name", effect ("KICK 3"), {}, false },
        { "Kick 3 by bundle", effect ("K", "Fx", "M", "/p/Kick 3.vst3"), {}, false },
        { "NX with a maker", effect ("NX", "Fx", "Other Audio"), {}, true },
        { "NX without maker", effect ("NX", "Fx", "  "), {}, false },
        { "Nx Ocean by Waves", effect (" Nx Ocean Way", "Fx", "WAVES Audio"), {}, false },
        { "Nx Ocean by another", effect ("Nx Ocean Way", "Fx", "Other"), {}, true },
        { "virtual mix room", effect ("My Virtual Mix Room", "Fx", "waves"), {}, false },
        { "NXT is not NX", effect ("NXT", "Fx", "Waves"), {}, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (zorbel::isRollableDescription (c.description, c.filter), c.rollable) << c.name;
}

namespace
{
// Enumerates one bundle in a helper process with a 60000 limit. When the text is given, the child
// is killed as soon as its output contains that text.
ChildOutcome enumerateInChild (const juce::File& bundle, const juce::String& killOnceOutputHas = {})
{
    return runTestHelper ({ "enumerate-cached", bundle.getFullPathName() }, 60000, killOnceOutputHas);
}

/** Runs the same bundle through three processes that each die in it, then a fourth. */
void expectStrikeThenQuarantine (const juce::File& bundle, const juce::String& dyingWords, bool killed)
{
    // Runs the same bundle in four helper processes: the first two die inside it, the third
    // quarantines it and lives, and the fourth shows the quarantine holds.
    const auto path = bundle.getFullPathName();
    // Checks a child that died in the bundle: its last words appear, it did not end cleanly, it
    // was killed only if the fixture hangs, and its marker still names the bundle.
    const auto dies = [&] (const ChildOutcome& outcome)
    {
        EXPECT_TRUE (outcome.output.contains (dyingWords)) << outcome.output;
        EXPECT_FALSE (outcome.endedCleanly()) << outcome.output;
        EXPECT_EQ (outcome.killed, killed);
        EXPECT_EQ (zorbel::parseMarkerLine (readText (marker())).bundle, path) << "the marker outlives the process";
    };

    // 1: dies while enumerating; the marker is left behind.
    dies (enumerateInChild (bundle, killed ? dyingWords : juce::String()));
    EXPECT_FALSE (strikes().exists());

    // 2: finds the marker, notes a strike, still tries the bundle and dies again.
    dies (enumerateInChild (bundle, killed ? dyingWords : juce::String()));
    // The second child strikes the first child's marker, still tries the bundle itself and dies,
    // leaving a new marker.
    EXPECT_EQ (readText (strikes()), path);
    EXPECT_EQ (logMessagesStartingWith ("scan: \""), juce::StringArray (notedLine (path)));
    EXPECT_FALSE (quarantine().exists());

    // 3: the second strike quarantines it; this process no longer loads it.
    const auto third = enumerateInChild (bundle);
    // The third child finds a second strike, so it quarantines the bundle, never loads it and
    // reports zero types that did not come from the cache.
    EXPECT_TRUE (third.endedCleanly()) << third.output;
    EXPECT_FALSE (third.output.contains (dyingWords)) << third.output;
    EXPECT_TRUE (third.output.contains ("fromCache=0 types=0")) << third.output;
    EXPECT_EQ (logMessagesStartingWith ("scan: QUARANTINED"), juce::StringArray (quarantinedLine (path)));
    EXPECT_EQ (readText (quarantine()), path);
    // The strike lines moved into quarantine, leaving the strike file empty.
    EXPECT_EQ (readText (strikes()), "");
    EXPECT_FALSE (marker().exists());

    // 4: nothing left over, and still never loaded.
    const auto fourth = enumerateInChild (bundle);
    EXPECT_TRUE (fourth.endedCleanly()) << fourth.output;
    EXPECT_FALSE (fourth.output.contains (dyingWords)) << fourth.output;
    // The count of quarantine lines stays at one, so the fourth child finds nothing new to strike
    // or quarantine and never loads the bundle.
    EXPECT_EQ (logMessagesStartingWith ("scan: QUARANTINED").size(), 1);
    EXPECT_TRUE (logMessagesStartingWith ("scan: loaded " + bundle.getFileName()).isEmpty());
}
} // namespace

TEST (Quarantine, ABundleThatCrashesItsHostIsStruckThenQuarantined)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto bundle = makeFixtureBundle (freshFolder ("lib"), "Crashy", configs::crashesOnEnumeration);
    expectStrikeThenQuarantine (bundle, "fixture: crashing", false);

    // This process's walk leaves it out, and no roll may pick its types.
    configureOnlyFolders ({ bundle.getParentDirectory().getFullPathName() });
    juce::VST3PluginFormat format;
    // The walk in this process now skips the only bundle in the folder. It still counts that
    // bundle, which is why the count is 1.
    EXPECT_TRUE (zorbel::getCandidateBundles (format).isEmpty());
    EXPECT_EQ (zorbel::lastBundleCount.load(), 1);
    EXPECT_TRUE (logMessages().contains ("scan: skipping blacklisted bundle (hangs enumeration): " + bundle.getFullPathName()));
}

TEST (Quarantine, ABundleThatHangsItsHostIsStruckThenQuarantined)
{
    const auto bundle = makeFixtureBundle (freshFolder ("lib"), "Stuck", configs::hangsOnEnumeration);
    expectStrikeThenQuarantine (bundle, "fixture: hanging", true);
}

TEST (Quarantine, ABundleThatCrashesWhileItIsInstantiatedIsStruckThenQuarantined)
{
    // Its manifest lists it without running its code, so only loading it can catch it.
    const auto lib = freshFolder ("lib");
    // A bundle that lists its type without running its code, so enumeration succeeds and only
    // instantiating it crashes.
    const auto bundle = makeFixtureBundle (lib, "Crashy", configs::crashesOnInstantiation, true);
    const auto path = bundle.getFullPathName();
    const auto project = projectWith (bundle).getFullPathName();
    configureOnlyFolders ({ lib.getFullPathName() });

    const auto dies = [&] (const ChildOutcome& outcome)
    {
        EXPECT_TRUE (outcome.output.contains ("fixture: crashing")) << outcome.output;
        EXPECT_FALSE (outcome.endedCleanly()) << outcome.output;
        EXPECT_EQ (zorbel::parseMarkerLine (readText (marker())).bundle, path) << "the marker outlives the process";
    };

    // 1: a roll picks it and the process dies while instantiating it.
    dies (runTestHelper ({ "roll" }));
    EXPECT_FALSE (strikes().exists());

    // 2: a project that holds it: the restore notes a strike, loads it again and dies again.
    dies (runTestHelper ({ "restore", project }));
    EXPECT_EQ (readText (strikes()), path);
    EXPECT_EQ (logMessagesStartingWith ("scan: \""), juce::StringArray (notedLine (path)));

    // 3: the second strike quarantines it; the roll finds nothing else and the process lives on.
    const auto third = runTestHelper ({ "roll" });
    EXPECT_TRUE (third.endedCleanly()) << third.output;
    EXPECT_FALSE (third.output.contains ("fixture: crashing")) << third.output;
    // With the only bundle quarantined, the roll reports that it found no plug-ins instead of
    // crashing.
    EXPECT_TRUE (third.output.contains ("title=No plug-ins in the folders being searched")) << third.output;
    EXPECT_EQ (logMessagesStartingWith ("scan: QUARANTINED"), juce::StringArray (quarantinedLine (path)));
    EXPECT_EQ (readText (quarantine()), path);
    EXPECT_FALSE (marker().exists());

    // 4: the project restores nothing and says why, instead of taking the host down again.
    const auto fourth = runTestHelper ({ "restore", project });
    EXPECT_TRUE (fourth.endedCleanly()) << fourth.output;
    EXPECT_FALSE (fourth.output.contains ("fixture: crashing")) << fourth.output;
    // Restoring a quarantined type ends in an error state that names the type and carries the hint
    // for retrying it.
    EXPECT_TRUE (fourth.output.contains ("phase=4\ntitle=Could not load Crashy Chorus\ndetail=")) << fourth.output;
    EXPECT_TRUE (fourth.output.contains (zorbel::quarantineRetryHint())) << fourth.output;
    // Only the two children that died ever began instantiating it.
    EXPECT_EQ (logMessagesStartingWith ("load: instantiate begin").size(), 2) << "only the two that died";
    EXPECT_FALSE (marker().exists());
}

TEST (Quarantine, MarkersOfRunningProcessesStayAndOnlyLeftoversStrike)
{
    const auto self = zorbel::thisProcess();
    ASSERT_GT (self.started, 0) << "this platform tells when a process started";
    EXPECT_TRUE (zorbel::isRunning (self));

    // The same process id with a later start time stands for an id that was given to a new
    // process, so it does not count as running.
    const zorbel::ProcessStamp sameIdLater { self.pid, self.started + 1 };   // the id, handed out again
    const zorbel::ProcessStamp gone { 4194304, 1 };                          // above any Linux process id
    EXPECT_FALSE (zorbel::isRunning (sameIdLater));
    EXPECT_FALSE (zorbel::isRunning (gone));

    const auto live = zorbel::formatMarkerLine ("/p/Live.vst3", self);
    // The marker holds four lines: one from a running writer, one with a reused id, one in the
    // older form with no writer, and one whose writer is gone.
    writeBytes (marker(), live + "\n" + zorbel::formatMarkerLine ("/p/Reused.vst3", sameIdLater)
                          + "\r\n  /p/Old.vst3  \n" + zorbel::formatMarkerLine ("/p/Gone.vst3", gone) + "\n");

    EXPECT_FALSE (zorbel::isQuarantinedBundle ("/p/Live.vst3"));

    // Only the running writer's line survives the rewrite, and the other three are struck in file
    // order.
    EXPECT_EQ (readText (marker()), live) << "a running writer's line is left alone";
    EXPECT_EQ (readText (strikes()), "/p/Reused.vst3\r\n/p/Old.vst3\r\n/p/Gone.vst3");
    EXPECT_EQ (logMessagesStartingWith ("scan: \""),
               juce::StringArray (notedLine ("/p/Reused.vst3"), notedLine ("/p/Old.vst3"), notedLine ("/p/Gone.vst3")));
}

TEST (Quarantine, MarkerLinesNameTheBundleAndItsWriter)
{
    const zorbel::ProcessStamp writer { 1234, 98765 };
    const auto line = zorbel::formatMarkerLine ("/p/With\tTab and blanks.vst3", writer);
    // The writer is appended after a tab, so a bundle path that itself contains a tab and blanks
    // is kept whole.
    EXPECT_EQ (line, "/p/With\tTab and blanks.vst3\tpid=1234 start=98765");

    const auto parsed = zorbel::parseMarkerLine (line);
    EXPECT_EQ (parsed.bundle, "/p/With\tTab and blanks.vst3");
    ASSERT_TRUE (parsed.writer.has_value());
    EXPECT_EQ (parsed.writer->pid, 1234);
    EXPECT_EQ (parsed.writer->started, 98765);

    // Lines of an older version, or that do not end in a writer, name a bundle alone.
    for (const auto* text : { " /p/Old.vst3 ", "/p/A.vst3\tpid=x start=1", "/p/A.vst3\tpid= start=", "/p/A.vst3\tstart=1 pid=2" })
    {
        const auto other = zorbel::parseMarkerLine (text);
        EXPECT_FALSE (other.writer.has_value()) << text;
        EXPECT_EQ (other.bundle, juce::String (text).trim()) << text;
    }

    // A path holding either CR or LF cannot be stored as one line.
    EXPECT_FALSE (zorbel::fitsOnALine ("/p/Two\nLines.vst3"));
    EXPECT_FALSE (zorbel::fitsOnALine ("/p/Two\rLines.vst3"));
    EXPECT_TRUE (zorbel::fitsOnALine ("/p/One Line.vst3"));
}

namespace
{
/** Starts a helper that holds a marker for the bundle until the release file appears. */
bool startHolding (juce::ChildProcess& holder, const juce::String& bundle, const juce::File& release)
{
    // The helper writes a marker for the bundle, prints "holding", and waits until the release
    // file exists.
    if (! holder.start (juce::StringArray { ZORBEL_TEST_HELPER, "hold-marker", bundle, release.getFullPathName() },
                        juce::ChildProcess::wantStdOut))
        return false;

    // A byte at a time: JUCE reads the pipe with fread, which waits for a whole buffer.
    juce::String output;
    char c = 0;

    while (! output.endsWith ("holding"))
    {
        // A failed read means the child ended before it said "holding".
        if (holder.readProcessOutput (&c, 1) != 1)
            return false;

        // Casting through unsigned char stops a byte above 127 from sign-extending into a huge
        // character value.
        output += juce::String::charToString ((juce::juce_wchar) (unsigned char) c);
    }

    return true;
}
} // namespace

TEST (Quarantine, AnotherProcessLoadingABundleIsNoCrashUntilItDiesThere)
{
    const juce::String healthy = "/plugins/Healthy.vst3";
    const auto release = freshFolder ("sync").getChildFile ("release");

    // Another Zorbel process is loading the bundle while this one asks its first question.
    juce::ChildProcess loading;
    ASSERT_TRUE (startHolding (loading, healthy, release));
    // A bundle marked by a running process is not struck, so it is still free and its marker stays
    // in place.
    EXPECT_EQ (askNewProcess ({ healthy }), "free " + healthy);
    EXPECT_FALSE (strikes().exists()) << "a healthy bundle under way elsewhere is not struck";
    EXPECT_EQ (zorbel::parseMarkerLine (readText (marker())).bundle, healthy) << "its marker is left alone";
    EXPECT_TRUE (logMessagesStartingWith ("scan: \"").isEmpty());

    // It finishes: its marker goes with it.
    release.create();
    // Once released, the holder ends normally and removes its own marker line.
    EXPECT_TRUE (loading.waitForProcessToFinish (10000));
    EXPECT_FALSE (marker().exists());

    // Another dies while loading it: that is a strike.
    release.deleteFile();
    juce::ChildProcess dying;
    ASSERT_TRUE (startHolding (dying, healthy, release));
    EXPECT_TRUE (dying.kill());
    // A holder killed while holding leaves a leftover marker. The next question turns it into a
    // first strike, which still answers free.
    EXPECT_EQ (askNewProcess ({ healthy }), "free " + healthy);
    EXPECT_EQ (readText (strikes()), healthy);
    EXPECT_FALSE (marker().exists());
}

TEST (Quarantine, ProcessesStrikingAtOnceLoseNoStrike)
{
    // Each of two processes leaves and strikes a run of markers, so that their read-modify-
    // writes of the shared files overlap again and again.
    constexpr int each = 120;
    juce::ChildProcess first, second;
    // Each helper strikes a run of markers with its own prefix, while the other does the same
    // against the same files.
    ASSERT_TRUE (first.start (juce::StringArray { ZORBEL_TEST_HELPER, "strike-many", "/a/A", juce::String (each) }, 0));
    ASSERT_TRUE (second.start (juce::StringArray { ZORBEL_TEST_HELPER, "strike-many", "/b/B", juce::String (each) }, 0));
    ASSERT_TRUE (first.waitForProcessToFinish (120000));
    ASSERT_TRUE (second.waitForProcessToFinish (120000));
    EXPECT_EQ (first.getExitCode(), 0u);
    EXPECT_EQ (second.getExitCode(), 0u);

    juce::StringArray expected;
    for (int i = 0; i < each; ++i)
        expected.addArray ({ "/a/A" + juce::String (i) + ".vst3", "/b/B" + juce::String (i) + ".vst3" });

    // Sorting both lists, with case counted, makes the comparison ignore the order in which the
    // two processes interleaved. A lost update would drop a name, and a repeated one would list it
    // twice.
    auto struck = juce::StringArray::fromLines (readText (strikes()));
    expected.sort (false);
    struck.sort (false);
    EXPECT_EQ (struck, expected) << "every marker struck exactly once";
    // A marker counted twice would be a second strike and create a quarantine file.
    EXPECT_FALSE (quarantine().exists()) << "no single crash counted twice";
    EXPECT_FALSE (marker().exists());
}

TEST (Quarantine, EndingOneOfTwoMarkersLeavesExactlyTheOthersLine)
{
    // Two loads under way in one process; either may end first.
    const auto self = zorbel::thisProcess();
    const auto firstLine = zorbel::formatMarkerLine ("/p/First.vst3", self);
    const auto secondLine = zorbel::formatMarkerLine ("/p/Second.vst3", self);

    for (const auto endFirstFirst : { false, true })
    {
        SCOPED_TRACE (endFirstFirst ? "the first ends first" : "the second ends first");
        // Each marker adds a line stamped with this process when it is constructed and removes
        // only that line when it is destroyed. Removing the last line deletes the file.
        auto first = std::make_unique<zorbel::InFlightMarker> ("/p/First.vst3");
        auto second = std::make_unique<zorbel::InFlightMarker> ("/p/Second.vst3");
        EXPECT_EQ (juce::StringArray::fromLines (readText (marker())), juce::StringArray (firstLine, secondLine));

        (endFirstFirst ? first : second).reset();
        EXPECT_EQ (juce::StringArray::fromLines (readText (marker())), juce::StringArray (endFirstFirst ? secondLine : firstLine));

        first.reset();
        second.reset();
        EXPECT_FALSE (marker().exists());
    }

    // Both writers are this running process, so no strike is ever made.
    EXPECT_FALSE (strikes().exists());
}

TEST (Quarantine, ProcessesMarkingAndClearingAtOnceLeaveNoLineBehind)
{
    // Each of two processes marks and clears a run of loads of its own, so that their
    // read-modify-writes of the marker file overlap again and again: a clear that rewrote the
    // file from what it read before the other's change would bring a cleared line back.
    constexpr int each = 300;
    juce::ChildProcess first, second;
    // Each helper repeatedly marks and clears loads under its own prefix, so the two processes'
    // rewrites of the marker file overlap.
    ASSERT_TRUE (first.start (juce::StringArray { ZORBEL_TEST_HELPER, "mark-and-clear", "/a/A", juce::String (each) }, 0));
    ASSERT_TRUE (second.start (juce::StringArray { ZORBEL_TEST_HELPER, "mark-and-clear", "/b/B", juce::String (each) }, 0));
    ASSERT_TRUE (first.waitForProcessToFinish (120000));
    ASSERT_TRUE (second.waitForProcessToFinish (120000));
    EXPECT_EQ (first.getExitCode(), 0u);
    EXPECT_EQ (second.getExitCode(), 0u);

    // Whether the file is left empty or removed, no line may remain.
    EXPECT_EQ (marker().exists() ? readText (marker()) : juce::String(), juce::String());
    EXPECT_FALSE (strikes().exists());
}

TEST (Eligibility, FixtureInstrumentOwnBundleAndBlacklistedNamesAreNeverRollable)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto lib = freshFolder ("lib");
    const auto effectBundle = makeFixtureBundle (lib, "GainTwo", configs::gainTwo);
    const auto instrument = makeFixtureBundle (lib, "ToneSynth", configs::instrument);
    const auto halion = makeFixtureBundle (lib, "HALion Sonic", configs::delay100);
    const auto waveShell = makeFixtureBundle (lib, "WaveShell1-VST3 14.0_x64", configs::twoClasses);

    // A bundle counts as rollable only if it yields at least one type and every one of its types
    // passes the rules.
    const auto rollable = [] (const juce::File& bundle)
    {
        bool fromCache = false;
        const auto types = zorbel::enumerateBundleCached (bundle.getFullPathName(), fromCache, {});
        EXPECT_FALSE (types.isEmpty()) << bundle.getFullPathName();

        for (const auto& type : types)
            if (! zorbel::isRollableDescription (type, {}))
                return false;

        return ! types.isEmpty();
    };

    EXPECT_TRUE (rollable (effectBundle));
    EXPECT_FALSE (rollable (instrument));
    EXPECT_FALSE (rollable (halion));
    EXPECT_FALSE (rollable (waveShell));
    // The built plugin's own bundle is never rollable.
    EXPECT_FALSE (rollable (zorbelBundle()));

    // The walk keeps the instrument (its types are judged one by one) but drops the others.
    makeBundleFolder (lib, "Zorbel");
    configureOnlyFolders ({ lib.getFullPathName() });
    juce::VST3PluginFormat format;
    const auto candidates = zorbel::getCandidateBundles (format);
    // Five bundles are counted. The effect and the instrument are kept, because the instrument's
    // types are judged later; the two name-blacklisted bundles and the own-name folder are
    // dropped.
    EXPECT_EQ (candidates.size(), 2);
    EXPECT_TRUE (candidates.contains (effectBundle.getFullPathName()));
    EXPECT_TRUE (candidates.contains (instrument.getFullPathName()));
    EXPECT_EQ (zorbel::lastBundleCount.load(), 5);
}
