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
juce::StringArray getCandidateBundles (juce::AudioPluginFormat& vst3Format);
juce::StringArray currentMissingFolders();
extern std::atomic<int> lastBundleCount;

//==============================================================================
// Quarantine and eligibility
bool isQuarantinedBundle (const juce::String& bundlePath);
bool isBlacklistedBundle (const juce::String& bundlePath);
bool isRollableDescription (const juce::PluginDescription&, const juce::String& nameFilter);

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
std::optional<juce::PluginDescription> selectFromCache (juce::AudioPluginFormat& vst3Format, juce::Random& random, const juce::String& nameFilter);

/** Builds every process-wide catalogue structure in its fixed order; called once before any
    processor exists so that they are destroyed in the reverse order at exit. */
void constructCatalogueState();
} // namespace zorbel
