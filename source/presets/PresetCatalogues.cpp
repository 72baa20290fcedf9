// The preset catalogues are not built yet: both are empty, so the preset choice falls back to
// the effect's own programs and default state.
#include "presets/PresetCatalogues.h"

std::vector<StandardPresetEntry> getStandardPresetEntries()
{
    return {};
}

std::vector<ProprietaryPresetEntry> getProprietaryPresetEntries (const juce::PluginDescription&)
{
    return {};
}
