// Writes of the catalogue's files: a write that fails part-way (a full disk, a read-only
// folder) must leave the user's previous file as it was, byte for byte, and say so in the log.
#include <gtest/gtest.h>

#include "catalogue/CatalogueState.h"
#include "support/CatalogueTestSupport.h"
#include "support/FixtureBundles.h"
#include "support/ProcessorHarness.h"

using namespace zorbel::test;

namespace
{
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** Runs the write with every catalogue write failing after ten bytes, as a full disk would. */
void withFullDisk (const std::function<void()>& write)
{
    zorbel::failCatalogueWritesAfter (10);
    write();
    zorbel::failCatalogueWritesAfter (-1);
}

/** The names of the files in the application-data folder, temporary siblings included. */
juce::StringArray filesInAppData()
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (appData(), false, "*", juce::File::findFiles))
        names.add (entry.getFile().getFileName());
    names.sort (false);
    return names;
}
} // namespace

TEST (CatalogueFiles, AWriteThatFailsPartWayLeavesThePreviousFileWholeAndIsLogged)
{
    juce::ScopedJuceInitialiser_GUI juce;
    { const zorbel::CatalogueFilesLock makesItsFile; }

    const auto saveCache = []
    {
        const juce::ScopedLock sl (zorbel::enumerationCacheLock());
        zorbel::loadEnumerationCacheIfNeeded();
        zorbel::enumerationCache()["/plugins/New.vst3"] = CachedBundle { 1, {} };
        zorbel::enumerationCacheState().dirty = true;
        zorbel::saveEnumerationCache();
    };

    const auto storeFolders = []
    {
        rack::scan::Folders folders;
        folders.folders.add ("/plugins/new folder");
        zorbel::storeScanFolders (folders);
    };

    const struct
    {
        const char* file;
        std::function<void()> write;
        const char* failureStart;
    } cases[] = {
        { "plugin-cache.xml", saveCache, "cache: FAILED to write " },
        { "scan-paths.txt", storeFolders, "scan: FAILED to write " },
        { "scan-strikes.txt", [] { zorbel::clearStrikeFor ("/plugins/Struck.vst3"); }, "scan: FAILED to write " },
    };

    for (const auto& c : cases)
    {
        const auto file = catalogueFileNamed (c.file);
        const auto failure = c.failureStart + file.getFullPathName();
        writeBytes (file, "/plugins/Struck.vst3\r\nthe user's previous " + juce::String (c.file) + "\r\n");
        const auto previous = bytesOf (file);
        const auto filesBefore = filesInAppData();

        withFullDisk (c.write);
        EXPECT_EQ (bytesOf (file), previous) << c.file;
        EXPECT_EQ (logMessages().indexOf (failure), logMessages().size() - 1) << c.file;
        EXPECT_EQ (filesInAppData(), filesBefore) << c.file << ": no temporary file left behind";

        // The same write with room on the disk replaces the file.
        c.write();
        EXPECT_NE (bytesOf (file), previous) << c.file;
        EXPECT_EQ (logMessages().indexOf (failure), logMessages().size() - 1) << c.file << ": no second failure";
    }
}

TEST (CatalogueFiles, ARollWhoseHistoryCannotBeWrittenKeepsThePreviousFile)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto gain = fixtureEffect (freshFolder ("effects"), "Gain", configs::gainTwo);
    const auto file = zorbel::rollHistoryFile();
    writeBytes (file, juce::String ("<ZORBELROLLHISTORY><PLUGINS>earlier|roll</PLUGINS></ZORBELROLLHISTORY>"));
    const auto previous = bytesOf (file);

    auto processor = makeProcessor();
    withFullDisk ([&] { EXPECT_TRUE (rollTo (*processor, gain)); });

    EXPECT_EQ (bytesOf (file), previous);
    EXPECT_TRUE (logMessages().contains ("roll: could not write " + file.getFullPathName()));
    EXPECT_EQ (zorbel::currentRollHistory().plugins.size(), 2) << "the roll is remembered in memory";
}
