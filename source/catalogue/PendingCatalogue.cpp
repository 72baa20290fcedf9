// Minimal catalogue until the real one lands: no folders, no cache, no history.
#include "catalogue/Catalogue.h"

#include "core/Log.h"

namespace zorbel
{
// Starts at -1, and nothing in this file changes it.
std::atomic<int> lastBundleCount { -1 };

juce::File pluginCacheFile()                    { return applicationDataFolder().getChildFile ("plugin-cache.xml"); }
// With no scan roots, nothing is scanned.
juce::Array<juce::File> currentScanRoots()     { return {}; }
// Accepts every non-instrument and ignores the name filter.
bool isRollableDescription (const juce::PluginDescription& d, const juce::String&) { return ! d.isInstrument; }

juce::CriticalSection& enumerationCacheLock()  { static juce::CriticalSection lock; return lock; }
std::map<std::string, CachedBundle>& enumerationCache() { static std::map<std::string, CachedBundle> cache; return cache; }
void loadEnumerationCacheIfNeeded() {}
// Reports that no bundles were warmed.
int warmEnumerationCache (juce::AudioPluginFormat&, int, const CancelCheck&) { return 0; }

juce::CriticalSection& rollHistoryLock()       { static juce::CriticalSection lock; return lock; }
rack::roll::History& rollHistory()             { static rack::roll::History history; return history; }
void loadRollHistoryIfNeeded() {}
// Reports success without writing anything.
bool saveRollHistory()                          { return true; }

// Always returns an empty optional, so callers never get a cached pick.
std::optional<juce::PluginDescription> selectFromCache (juce::AudioPluginFormat&, juce::Random&, const juce::String&) { return {}; }
} // namespace zorbel

namespace rack::roll
{
// Records nothing, so the history stays empty.
void History::remember (const juce::String&, const juce::String&, Family, int) {}
// Joins with "|" and lower-cases the result, so "A" and "B" give "a|b".
juce::String pluginKey (const juce::String& a, const juce::String& b) { return (a + "|" + b).toLowerCase(); }
juce::String makerKey (const juce::String& m) { return m.trim().toLowerCase(); }
// Every effect is classed as other, whatever its name or category.
Family familyOf (const juce::String&, const juce::String&) { return Family::other; }
} // namespace rack::roll
