#pragma once

// The process-wide catalogue: scan folders, candidate bundles, quarantine, the enumeration
// cache and the roll history. Every structure lives once per process behind its own lock and
// is shared by every processor in the process.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "catalogue/RollRules.h"
#include "catalogue/ScanRules.h"

/** One entry of the enumeration cache: a bundle's modification time and the types it reported. */
struct CachedBundle
{
    juce::int64 modTime = 0;
    juce::Array<juce::PluginDescription> types;
};

using CancelCheck = std::function<bool()>;

namespace zorbel
{
//==============================================================================
// Scan folders
juce::File pluginCacheFile();
rack::scan::Folders currentScanFolders();
juce::StringArray standardScanFolders();

/** Replaces the folder configuration, writes "scan-paths.txt" and forgets the last walk. */
void storeScanFolders (const rack::scan::Folders&);

//==============================================================================
// Candidate bundles
juce::FileSearchPath zorbelScanPath();
juce::Array<juce::File> currentScanRoots();
/** The candidate list, walking the folders when none is held. A walk stops, and gives and
    keeps nothing, once the cancel check turns true or the scanner-pool job it runs in is
    asked to stop. */
juce::StringArray getCandidateBundles (juce::AudioPluginFormat& vst3Format, const CancelCheck& shouldCancel = {});
/** Changes whenever the folder configuration changes or a new walk is asked for. */
juce::uint64 folderGeneration();
juce::StringArray currentMissingFolders();
extern std::atomic<int> lastBundleCount;

//==============================================================================
// Quarantine and eligibility
bool isQuarantinedBundle (const juce::String& bundlePath);
bool isBlacklistedBundle (const juce::String& bundlePath);
bool isRollableDescription (const juce::PluginDescription&, const juce::String& nameFilter);

/** "Delete its line from <file> to retry it.": how the user lifts a quarantine. */
juce::String quarantineRetryHint();

/** A bundle whose code threw while it was loading, which the process survived: a strike
    against it the first time, a quarantine the second, as when it had taken the host down.
    True when it is now quarantined. */
bool strikeBundleThatThrew (const juce::String& bundlePath);

//==============================================================================
// In-flight markers: "scan-inflight.txt" holds a line for each bundle whose code a Zorbel
// process is running (enumerating or instantiating it), naming the bundle and the process.
// A line whose process is gone tells of a crash in that bundle (Quarantine.cpp).

/** A process as a marker names it: its id and when it started, so that a later process that
    was given the same id is not taken for the one that wrote the line. */
struct ProcessStamp
{
    juce::int64 pid = 0;
    juce::int64 started = 0;   // 0 where the platform cannot tell
};

ProcessStamp thisProcess();
bool isRunning (const ProcessStamp&);

/** False for a path with a line break: it cannot stand on a line of the marker, strikes and
    quarantine files, so such a bundle is neither offered to a roll nor loaded. */
bool fitsOnALine (const juce::String& bundlePath);

struct MarkerLine
{
    juce::String bundle;
    std::optional<ProcessStamp> writer;   // none for a line of an older version
};

juce::String formatMarkerLine (const juce::String& bundlePath, const ProcessStamp& writer);
MarkerLine parseMarkerLine (const juce::String& line);

/** This process's marker line for a bundle, for as long as the object lives. Made right before
    the bundle's code first runs and destroyed once Zorbel's first calls into it are done. */
class InFlightMarker
{
public:
    explicit InFlightMarker (const juce::String& bundlePath);
    ~InFlightMarker();

    /** The bundle's code did its work: its strike, if any, goes with the marker. */
    void markSucceeded() noexcept;

    /** False when the line could not be written (see fitsOnALine). */
    bool isWritten() const noexcept     { return written; }

private:
    juce::String bundle;
    bool written = false;
    bool succeeded = false;

    JUCE_DECLARE_NON_COPYABLE (InFlightMarker)
};

//==============================================================================
// Enumeration cache. The map and its flags are guarded by enumerationCacheLock().
juce::CriticalSection& enumerationCacheLock();
std::map<std::string, CachedBundle>& enumerationCache();
/** The time a cache entry is checked against, in milliseconds since 1970; 0 when nothing
    exists at the path. On Linux the newest of the bundle folder, its binary and its manifest. */
juce::int64 bundleModificationTime (const juce::String& bundlePath);
void loadEnumerationCacheIfNeeded();   // caller holds enumerationCacheLock()
void saveEnumerationCache();           // caller holds enumerationCacheLock()
juce::Array<juce::PluginDescription> enumerateBundleCached (const juce::String& bundlePath, bool& fromCache, const CancelCheck& shouldCancel);
int warmEnumerationCache (juce::AudioPluginFormat& vst3Format, int maxBundles, const CancelCheck& shouldCancel);

//==============================================================================
// Roll history. rollHistory() is guarded by rollHistoryLock().
juce::CriticalSection& rollHistoryLock();
rack::roll::History& rollHistory();
void loadRollHistoryIfNeeded();        // caller holds rollHistoryLock()
rack::roll::History currentRollHistory();
/** "roll-history.xml", beside the enumeration cache file. */
juce::File rollHistoryFile();
/** Writes "roll-history.xml" whole from rollHistory(), CR LF line ends; the caller holds
    rollHistoryLock(). False on failure (the caller logs it); the in-memory history is kept. */
bool saveRollHistory();
const rack::roll::RackContents& rackContents();

//==============================================================================
// Selection from the cache
/** A pick from the enumeration cache, or nothing when it cannot serve the roll. A walk for the
    coverage test stops on the cancel check, and the cache then serves nothing. */
std::optional<juce::PluginDescription> selectFromCache (juce::AudioPluginFormat& vst3Format, juce::Random& random,
                                                        const juce::String& nameFilter, const CancelCheck& shouldCancel = {});
} // namespace zorbel
