#pragma once

// The process-wide catalogue structures, each with the lock that guards it. Each lives as a
// function-local static behind its accessor; constructProcessWideState() builds them in their
// fixed order so that they are destroyed in the reverse order at exit.

#include "catalogue/Catalogue.h"

namespace zorbel
{
struct CandidateBundlesState
{
    juce::CriticalSection lock;
    juce::StringArray bundles;
    // Bumped whenever the list is emptied on request, so that a walk that began before
    // the change does not store a result for folders that are no longer configured.
    juce::uint64 generation = 0;
};
CandidateBundlesState& candidateBundlesState();

struct EnumerationCacheState
{
    // Touching a description first makes its leak counter outlive this map at exit.
    EnumerationCacheState()     { juce::PluginDescription(); }

    juce::CriticalSection lock;
    std::map<std::string, CachedBundle> bundles;
    bool loaded = false;
    bool dirty = false;
};
EnumerationCacheState& enumerationCacheState();

struct QuarantineState
{
    juce::CriticalSection lock;
    juce::StringArray bundles;
    bool firstUseDone = false;
};
QuarantineState& quarantineState();

struct CurrentFoldersState
{
    juce::CriticalSection lock;
    rack::scan::Folders folders;
    bool loaded = false;
};
CurrentFoldersState& currentFoldersState();

struct MissingFoldersState
{
    juce::CriticalSection lock;
    juce::StringArray folders;
};
MissingFoldersState& missingFoldersState();

/** Empties the candidate list and forgets the bundle count, so that the next request walks. */
void forgetCandidateBundles();

/** Zorbel's own bundle, which is never offered to a roll. */
bool isZorbelBundlePath (const juce::String& path);

/** A sibling of "plugin-cache.xml" in the application-data folder. */
juce::File catalogueFile (const char* name);

/** Creates the application-data folder when it is missing and replaces the file with the
    text, UTF-8 with CR LF line ends. The text is written to a temporary sibling that takes the
    file's place only once all of it is written and flushed, so a failed write (full disk,
    read-only folder) leaves the previous file whole. False when that fails. */
bool writeCatalogueFile (const juce::File& file, const juce::String& text);

/** Test seam: every catalogue write after this call fails once it has written that many bytes
    of its temporary file (as a full disk would); a negative count lifts the limit. */
void failCatalogueWritesAfter (juce::int64 bytes);

/** The advisory lock that every Zorbel process holds around a read-modify-write of the marker,
    strikes and quarantine files ("scan-files.lock" beside them), so that no process's change
    is lost to another's. Held briefly, never across a bundle's code; a thread that holds it
    already takes it again at no cost. */
class CatalogueFilesLock
{
public:
    CatalogueFilesLock();
    ~CatalogueFilesLock();

private:
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (CatalogueFilesLock)
};
/** The file's lines without the empty and white-space-only ones; none when it is missing. */
juce::StringArray readListFile (const juce::File& file);

/** Writes the lines whole, CR LF between them and none after the last; a failure is logged. */
bool writeListFile (const juce::File& file, const juce::StringArray& lines);

/** Removes the strike lines of a bundle whose code has just done its work. */
void clearStrikeFor (const juce::String& bundlePath);

/** "scan-inflight.txt", the in-flight marker file beside the catalogue. */
juce::File inFlightMarkerFile();

/** Replaces the marker file's lines, or deletes the file when none are left; false when that
    fails. Under the files lock. */
bool rewriteInFlightMarkers (const juce::StringArray& lines);

/** Adds a marker line for the bundle and the writer; false when the path does not fit on a
    line or the file cannot be written. */
bool noteInFlight (const juce::String& bundlePath, const ProcessStamp& writer);

/** Removes one such line, and the bundle's strikes with it when asked to. */
void clearInFlight (const juce::String& bundlePath, const ProcessStamp& writer, bool clearStrike);

/** Turns every marker line whose writer is gone into a strike, or into a quarantine entry when
    the bundle already had one; lines of running processes stay. The first quarantine question
    of a process does this; it takes the quarantine lock, then the files lock. */
void strikeLeftoverMarkers();

/** True when the bundle carries a moduleinfo.json: JUCE then lists it without running its code. */
bool bundleHasManifest (const juce::String& bundlePath);
} // namespace zorbel
