#pragma once

// The process-wide catalogue structures, each with the lock that guards it. Each lives as a
// function-local static behind its accessor; constructCatalogueState() builds them in their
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
    text, UTF-8 with CR LF line ends; false when that fails. */
bool writeCatalogueFile (const juce::File& file, const juce::String& text);
/** The file's lines without the empty and white-space-only ones; none when it is missing. */
juce::StringArray readListFile (const juce::File& file);

/** Writes the lines whole, CR LF between them and none after the last; a failure is logged. */
bool writeListFile (const juce::File& file, const juce::StringArray& lines);

/** Removes the strike lines of a bundle that has just been enumerated to the end. */
void clearStrikeFor (const juce::String& bundlePath);
} // namespace zorbel
