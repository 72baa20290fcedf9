#pragma once

// The process-wide preset catalogues, each with the lock that guards it. They live as
// function-local statics behind their accessors, built in the process-wide start-up order with
// the other catalogue structures (constructProcessWideState).

#include "presets/PresetCatalogues.h"

#include <map>
#include <string>

namespace zorbel
{
struct StandardPresetCatalogueState
{
    // Held for the whole first build, so a caller that arrives meanwhile gets the finished list.
    juce::CriticalSection lock;
    std::vector<StandardPresetEntry> entries;
    bool built = false;
};
StandardPresetCatalogueState& standardPresetCatalogueState();

struct VendorPresetCacheState
{
    // Touching a dynamic object first makes its leak counter outlive this map at exit.
    VendorPresetCacheState()    { juce::DynamicObject(); }

    // Held only for the look-up and the store, never while folders are searched.
    juce::CriticalSection lock;
    std::map<std::string, std::vector<ProprietaryPresetEntry>> entries;
};
VendorPresetCacheState& vendorPresetCacheState();
} // namespace zorbel
