/*
 * Tests how scan folders are tidied, parsed from hand-written text and written back, and how the
 * processor reads, writes and applies them. The file is read once per process, so anything that
 * depends on what is on disk is checked through a helper child process's "folders" command. That
 * command prints the switch and then one folder per line. Processor tests set folders and then
 * check the log, the written file, change broadcasts and the background bundle count, pumping the
 * message loop until the count arrives.
 */
#include <gtest/gtest.h>

#include "base/Log.h"
#include "catalogue/Catalogue.h"
#include "processor/PluginProcessor.h"
#include "support/CatalogueTestSupport.h"
#include "support/ProcessorHarness.h"
#include "support/TestSupport.h"

using namespace zorbel::test;

namespace
{
// The exact text formatScanPaths puts before everything else; the tests compare written files
// against it byte for byte, so any change to the real header must be made here too.
const juce::String header = "# Zorbel - where to look for plug-ins.\n"
                            "#\n"
                            "# One absolute folder path per line. Lines starting with '#' are ignored.\n"
                            "# 'defaults=off' stops the standard VST3 folders being walked as well.\n"
                            "#\n"
                            "# Edited by the gear in the plug-in's own window; safe to edit by hand.\n"
                            "\n";

/** What a fresh process makes of the files on disk: runs the helper's "folders" command. */
juce::String foldersSeenByNewProcess()
{
    juce::ChildProcess child;

    // Only stdout is captured; if the helper cannot start, the returned message matches no
    // expected output, so the test fails with it shown.
    if (! child.start (juce::StringArray { ZORBEL_TEST_HELPER, "folders" }, juce::ChildProcess::wantStdOut))
        return "could not start the helper";

    // All output is read before waiting, and the trim drops the final newline so results compare
    // to text such as "useStandard=on\n/kept".
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (30000);
    return output.trim();
}

// Lets a test see that the processor broadcast a change; each callback adds one to the count.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }
    int changes = 0;
};
} // namespace

TEST (ScanRules, TidyFolderTrimsQuotesAndTrailingSeparators)
{
    // Blanks and one pair of single or double quotes are stripped, then trailing '/' or '\'
    // separators; a root such as "/", "///" or "C:\" keeps one separator. Relative paths are
    // tidied here, not rejected.
    const struct { const char* in; const char* out; } cases[] = {
        { "  /Volumes/Studio/VST3  ", "/Volumes/Studio/VST3" },
        { "\"/Volumes/Studio/VST3/\"", "/Volumes/Studio/VST3" },
        { " '/a b/c' ", "/a b/c" },
        { "/a//", "/a" },
        { "/a\\", "/a" },
        { "/", "/" },
        { "///", "/" },
        { "C:/", "C:/" },
        { "C:\\", "C:\\" },
        { "D:/Plug-Ins//", "D:/Plug-Ins" },
        { "", "" },
        { "relative/", "relative" },
    };

    // The brackets in the failure message make leading and trailing blanks visible.
    for (const auto& c : cases)
        EXPECT_EQ (rack::scan::tidyFolder (c.in), juce::String (c.out)) << "input: [" << c.in << "]";
}

TEST (ScanRules, ParseScanPathsAcceptsWhatHandsWrite)
{
    // The switch is matched without regard to case or blanks and the last one wins. "defaults=off
    // # no" is neither a switch nor an absolute folder, so nothing changes. Duplicates are judged
    // after tidying and the first is kept; "~" counts as absolute.
    const struct
    {
        const char* name;
        const char* text;
        bool useStandard;
        juce::StringArray folders;
    } cases[] = {
        { "only comments", "# a\n#b\n   # indented\n", true, {} },
        { "switch in capitals with blanks", "  DEFAULTS = OFF \t\n/a\n", false, { "/a" } },
        { "switch with tabs inside", "defaults\t=\toff\n", false, {} },
        { "switch followed by a comment is dropped", "defaults=off # no\n", true, {} },
        { "off then ON", "defaults=off\n/a\nDefaults=ON\n", true, { "/a" } },
        { "quoted with trailing slash", "\"/Volumes/Studio/VST3/\"\n", true, { "/Volumes/Studio/VST3" } },
        { "exact duplicates keep the first", "/a/b\n/a/b/\n'/a/b'\n", true, { "/a/b" } },
        // Folders that differ in case are different folders on this file system.
        { "case-only duplicates", "/a/B\n/a/b\n", true, { "/a/B", "/a/b" } },
        { "relative paths dropped", "Plugins\n./here\n../up\n/kept\n", true, { "/kept" } },
        { "CR LF and blank lines", "\r\n/a\r\n\r\n\r\ndefaults=off\r\n/b\r\n", false, { "/a", "/b" } },
        { "home folder shorthand is absolute", "~/vst\n", true, { "~/vst" } },
        { "empty text", "", true, {} },
    };

    for (const auto& c : cases)
    {
        const auto parsed = rack::scan::parseScanPaths (c.text);
        EXPECT_EQ (parsed.useStandard, c.useStandard) << c.name;
        EXPECT_EQ (parsed.folders, c.folders) << c.name;
    }
}

TEST (ScanRules, FormatScanPathsWritesHeaderSwitchAndFoldersAndReadsBack)
{
    // An empty config writes the header alone. Turning the standard folders off adds
    // "defaults=off" and a blank line. Folders follow one per line, with no switch line while it
    // is on.
    rack::scan::Folders empty;
    EXPECT_EQ (rack::scan::formatScanPaths (empty), header);

    rack::scan::Folders off;
    off.useStandard = false;
    EXPECT_EQ (rack::scan::formatScanPaths (off), header + "defaults=off\n\n");

    rack::scan::Folders two;
    two.folders = { "/Volumes/Studio/VST3", "/home/me/My Plug-Ins" };
    EXPECT_EQ (rack::scan::formatScanPaths (two), header + "/Volumes/Studio/VST3\n/home/me/My Plug-Ins\n");

    // Whatever is formatted must parse back to the same switch and folders.
    for (const auto& config : { empty, off, two })
    {
        const auto back = rack::scan::parseScanPaths (rack::scan::formatScanPaths (config));
        EXPECT_EQ (back.useStandard, config.useStandard);
        EXPECT_EQ (back.folders, config.folders);
    }
}

TEST (ScanFolders, FileIsReadOncePerProcess)
{
    // No file: the defaults, and the file written afterwards is not read in this process.
    auto first = zorbel::currentScanFolders();
    EXPECT_TRUE (first.useStandard);
    EXPECT_TRUE (first.folders.isEmpty());

    // The second call still returns the defaults because the first result is kept for the process;
    // only the child process reads the newly written file.
    configureOnlyFolders ({ "/somewhere" });
    const auto second = zorbel::currentScanFolders();
    EXPECT_TRUE (second.useStandard);
    EXPECT_TRUE (second.folders.isEmpty());

    EXPECT_EQ (foldersSeenByNewProcess(), "useStandard=off\n/somewhere");
}

TEST (ScanFolders, StandardFoldersAreTheSystemAndUserFolders)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // The standard folders are the two system vst3 folders followed by .vst3 in the home folder,
    // in that order.
    EXPECT_EQ (zorbel::standardScanFolders(),
               (juce::StringArray { "/usr/lib/vst3", "/usr/local/lib/vst3", home.getChildFile (".vst3").getFullPathName() }));
    EXPECT_EQ (zorbel::pluginCacheFile(), zorbel::applicationDataFolder().getChildFile ("plugin-cache.xml"));
}

TEST (ScanFolders, DamagedScanPathsFilesFallBackToWhatTheyStillSay)
{
    const auto file = catalogueFileNamed ("scan-paths.txt");


    // Builds raw test bytes, taking one byte from each value.
    const auto bytes = [] (std::initializer_list<int> values)
    {
        juce::MemoryBlock block;
        for (auto v : values)
            block.append (&v, 1);
        return block;
    };

    // Each case damages the file and gives what a fresh process then reports. "defaults=of"
    // matches no switch and is not absolute, so only "/kept" survives, while a cut-off path is
    // kept as written. Unreadable bytes or a folder in the file's place give the defaults.
    const struct
    {
        const char* name;
        std::function<void()> damage;
        const char* seen;
    } cases[] = {
        { "missing", [&] { file.deleteFile(); }, "useStandard=on" },
        { "empty", [&] { writeBytes (file, juce::String()); }, "useStandard=on" },
        { "truncated inside the switch", [&] { writeBytes (file, header + "/kept\ndefaults=of"); }, "useStandard=on\n/kept" },
        { "truncated inside a path", [&] { writeBytes (file, "defaults=off\n/Volumes/Stu"); }, "useStandard=off\n/Volumes/Stu" },
        { "binary junk", [&] { writeBytes (file, bytes ({ 0x7f, 0x45, 0x4c, 0x46, 0x00, 0x01, 0xff, 0x0a, 0x2f, 0x78, 0x00 })); }, "useStandard=on" },
        { "UTF-16 with byte-order mark", [&] { writeBytes (file, utf16WithByteOrderMark ("defaults=off\r\n/utf16/folder\r\n")); }, "useStandard=off\n/utf16/folder" },
        { "UTF-8 with byte-order mark", [&] { writeBytes (file, juce::MemoryBlock ("\xef\xbb\xbf" "defaults=off\n/bom\n", 21)); }, "useStandard=off\n/bom" },
        // Latin-1 bytes are not valid UTF-8: read as Windows-1252, the folder keeps its letter.
        { "Latin-1 path", [&] { writeBytes (file, bytes ({ '/', 'c', 'a', 'f', 0xe9, '\n' })); }, "useStandard=on\n/caf\xc3\xa9" },
        { "older hand-made file without header", [&] { writeBytes (file, "/old/one\n/old/two\n"); }, "useStandard=on\n/old/one\n/old/two" },
        { "a folder in its place", [&] { file.deleteFile(); file.createDirectory(); }, "useStandard=on" },
    };

    for (const auto& c : cases)
    {
        // A previous case may have left a folder at the path, so it is removed recursively.
        file.deleteRecursively();
        c.damage();
        // The expectation is decoded as UTF-8 so the Latin-1 case's accented letter compares
        // correctly.
        EXPECT_EQ (foldersSeenByNewProcess(), juce::String (juce::CharPointer_UTF8 (c.seen))) << c.name;
    }

    // Reading never rewrites or removes the file.
    file.deleteRecursively();
    writeBytes (file, "/old/one\n");
    foldersSeenByNewProcess();
    EXPECT_EQ (readText (file), "/old/one\n");
}

TEST (ScanFolders, SetScanFoldersKeepsAbsoluteNewFoldersWritesTheFileAndCounts)
{
    // The message loop is needed for pumpUntil and for change broadcasts.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto studio = freshFolder ("Studio VST3");
    makeBundleFolder (studio, "Echo");

    auto processor = std::make_unique<ZorbelProcessor>();
    ChangeCounter listener;
    processor->addChangeListener (&listener);

    const auto before = processor->getScanFolders();
    // The bundle count is -1 until the background walk has counted, so the test waits for it to be
    // 0 or more.
    EXPECT_EQ (before.bundles, -1);
    EXPECT_TRUE (before.missing.isEmpty());
    EXPECT_EQ (before.standard.size(), 3);
    EXPECT_TRUE (before.useStandard);

    // The trailing-slash entry and the blank-led entry tidy to the same folder, so one is kept.
    // The relative and empty entries are dropped, hence "1 added".
    processor->setScanFolders ({ studio.getFullPathName() + "/", "relative/plugins", "  " + studio.getFullPathName(), "" }, false);

    EXPECT_EQ (logMessagesStartingWith ("scan: folders set"),
               juce::StringArray ("scan: folders set - standard folders off, 1 added: " + studio.getFullPathName()));

    juce::MemoryBlock written;
    ASSERT_TRUE (catalogueFileNamed ("scan-paths.txt").loadFileAsData (written));
    // The file is written with CRLF line endings and no byte-order mark, so the expectation is the
    // LF header with each "\n" replaced.
    const juce::String expected = (header + "defaults=off\n\n" + studio.getFullPathName() + "\n").replace ("\n", "\r\n");
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) written.getData(), (int) written.getSize()), expected);
    EXPECT_NE ((unsigned char) written[0], 0xef) << "no byte-order mark";

    // Waits for both the finished count and at least one change notification.
    ASSERT_TRUE (pumpUntil ([&] { return processor->getScanFolders().bundles >= 0 && listener.changes > 0; }));

    const auto after = processor->getScanFolders();
    EXPECT_EQ (after.bundles, 1);
    EXPECT_EQ (after.extra, juce::StringArray (studio.getFullPathName()));
    EXPECT_FALSE (after.useStandard);
    EXPECT_EQ (after.standard.size(), 3) << "the standard folders are listed also when they are off";

    // None kept: the line ends with 0 added.
    processor->setScanFolders ({ "nowhere" }, false);
    // Index 1 is the second "folders set" line, the one from this call.
    EXPECT_EQ (logMessagesStartingWith ("scan: folders set")[1], "scan: folders set - standard folders off, 0 added");
    EXPECT_TRUE (processor->getScanFolders().extra.isEmpty());
    ASSERT_TRUE (pumpUntil ([&] { return processor->getScanFolders().bundles == 0; }));

    processor->removeChangeListener (&listener);
    processor.reset();
}

TEST (ScanFolders, AFailedWriteIsLoggedAndTheFoldersStillApply)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = freshFolder ("Plugins");
    const auto file = catalogueFileNamed ("scan-paths.txt");
    // Creating a file inside a folder at the file's path makes the write fail.
    file.getChildFile ("in the way").create();   // a folder with content where the file should be

    auto processor = std::make_unique<ZorbelProcessor>();
    processor->setScanFolders ({ folder.getFullPathName() }, false);

    // The failed write is only logged; the folders still take effect in memory and in
    // zorbelScanPath.
    EXPECT_TRUE (logMessages().contains ("scan: FAILED to write " + file.getFullPathName()));
    EXPECT_EQ (processor->getScanFolders().extra, juce::StringArray (folder.getFullPathName()));
    EXPECT_EQ (zorbel::zorbelScanPath().toString(), folder.getFullPathName());
    processor.reset();
}

TEST (ScanFolders, RescanKeepsTheFoldersReadAtFirstUse)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto first = freshFolder ("First");
    const auto edited = freshFolder ("Edited");
    makeBundleFolder (first, "One");
    configureOnlyFolders ({ first.getFullPathName() });

    auto processor = std::make_unique<ZorbelProcessor>();
    EXPECT_EQ (processor->getScanFolders().extra, juce::StringArray (first.getFullPathName()));

    // The file is edited before the rescan, yet the rescan keeps the folders read first, and the
    // count of 1 comes from the "One" bundle.
    configureOnlyFolders ({ edited.getFullPathName() });
    processor->rescanFolders();

    EXPECT_TRUE (logMessages().contains ("scan: re-walking the folders on request"));
    ASSERT_TRUE (pumpUntil ([&] { return processor->getScanFolders().bundles >= 0; }));
    EXPECT_EQ (processor->getScanFolders().extra, juce::StringArray (first.getFullPathName()));
    EXPECT_EQ (processor->getScanFolders().bundles, 1);
    processor.reset();
}

TEST (ScanFolders, ChangingOrRewalkingTheFoldersDropsThePrefetchedPick)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto lib = freshFolder ("Lib");
    configureOnlyFolders ({ lib.getFullPathName() });
    auto processor = std::make_unique<ZorbelProcessor>();

    juce::PluginDescription pick;
    pick.name = "Picked Before";
    pick.fileOrIdentifier = "/old/folder/Picked.vst3";

    // Both a change of folders and a re-walk must drop a pick made from the old folders, so it is
    // planted before each.
    ZorbelProcessorTestAccess::setPrefetchedPick (*processor, pick);
    processor->setScanFolders ({ lib.getFullPathName() }, false);
    EXPECT_FALSE (ZorbelProcessorTestAccess::hasPrefetchedPick (*processor));

    ZorbelProcessorTestAccess::setPrefetchedPick (*processor, pick);
    processor->rescanFolders();
    EXPECT_FALSE (ZorbelProcessorTestAccess::hasPrefetchedPick (*processor));

    // Waits for the background count of the empty folder before the processor is reset.
    ASSERT_TRUE (pumpUntil ([&] { return processor->getScanFolders().bundles == 0; }));
    processor.reset();
}
