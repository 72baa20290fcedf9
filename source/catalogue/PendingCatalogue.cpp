// Minimal roll history and cache selection until the real ones land.
#include "catalogue/Catalogue.h"

namespace zorbel
{
juce::CriticalSection& rollHistoryLock()       { static juce::CriticalSection lock; return lock; }
rack::roll::History& rollHistory()             { static rack::roll::History history; return history; }
void loadRollHistoryIfNeeded() {}
bool saveRollHistory()                          { return true; }

std::optional<juce::PluginDescription> selectFromCache (juce::AudioPluginFormat&, juce::Random&, const juce::String&) { return {}; }
} // namespace zorbel

namespace rack::roll
{
void History::remember (const juce::String&, const juce::String&, Family, int) {}
juce::String pluginKey (const juce::String& a, const juce::String& b) { return (a + "|" + b).toLowerCase(); }
juce::String makerKey (const juce::String& m) { return m.trim().toLowerCase(); }
Family familyOf (const juce::String&, const juce::String&) { return Family::other; }
} // namespace rack::roll
