// Presets that makers install outside the VST3 preset mechanism: NKS files of Arturia effects,
// ".vpreset" files of Valhalla effects and the "PBPresets.json" of each Goodhertz product. The
// list for each effect is cached for the life of the process under its plug-in key.
#include "presets/PresetCatalogueState.h"

#include "base/TextNesting.h"
#include "catalogue/RollRules.h"
#include "presets/PresetNames.h"

namespace zorbel
{
namespace
{
void addPresetFiles (std::vector<ProprietaryPresetEntry>& entries, int kind, const juce::File& folder, const juce::String& wildcard)
{
    for (const auto& file : presetFilesBelow (folder, wildcard))
    {
        const auto name = file.getFileNameWithoutExtension();

        if (! looksLikeDefaultPreset (name))
            entries.push_back ({ kind, file, name, 0, {} });
    }
}

void addArturiaPresets (std::vector<ProprietaryPresetEntry>& entries, const juce::PluginDescription& d, const VendorPresetRoots& roots)
{
    for (const auto& product : matchingProductDirectories (roots.common.getChildFile ("Arturia"), d.name))
        addPresetFiles (entries, nksChunk, product.getChildFile ("Third Party/Native Instruments/presets"), "*.nksf");
}

void addValhallaPresets (std::vector<ProprietaryPresetEntry>& entries, const juce::PluginDescription& d, const VendorPresetRoots& roots)
{
    for (const auto& root : { roots.common, roots.user })
        for (const auto& product : matchingProductDirectories (root.getChildFile ("Valhalla DSP, LLC"), d.name))
            addPresetFiles (entries, xmlAttributes, product, "*.vpreset");
}

void addGoodhertzPresets (std::vector<ProprietaryPresetEntry>& entries, const juce::PluginDescription& d, const VendorPresetRoots& roots)
{
    const auto code = goodhertzProductCode (d.name);

    if (code.isEmpty())
        return;

    const auto file = roots.common.getChildFile ("Goodhertz").getChildFile (code).getChildFile ("PBPresets.json");
    const auto json = text::parseJson (file.loadFileAsString(), file.getFullPathName());
    int position = 0;

    // Every preset counts for the positions, also those that are left out.
    if (auto* sections = json.getProperty (juce::Identifier (code), {}).getProperty ("sections", {}).getArray())
    {
        for (const auto& section : *sections)
        {
            if (auto* presets = section.getProperty ("presets", {}).getArray())
            {
                for (const auto& preset : *presets)
                {
                    const auto name = preset.getProperty ("name", {}).toString();
                    const auto values = preset.getProperty ("values", {});

                    // An object, not an array (which JUCE's var also counts as one).
                    if (! looksLikeDefaultPreset (name) && values.getDynamicObject() != nullptr)
                        entries.push_back ({ jsonValues, file, name, position, values });

                    ++position;
                }
            }
        }
    }
}
} // namespace

VendorPresetRoots vendorPresetRoots()
{
    return { juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory),
             juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory) };
}

std::vector<ProprietaryPresetEntry> buildProprietaryPresetEntries (const juce::PluginDescription& d, const VendorPresetRoots& roots)
{
    std::vector<ProprietaryPresetEntry> entries;

    if (d.manufacturerName.containsIgnoreCase ("Arturia") || d.fileOrIdentifier.containsIgnoreCase ("Arturia"))
        addArturiaPresets (entries, d, roots);

    if (d.manufacturerName.containsIgnoreCase ("Valhalla") || d.name.startsWithIgnoreCase ("Valhalla"))
        addValhallaPresets (entries, d, roots);

    if (d.manufacturerName.containsIgnoreCase ("Goodhertz") || d.name.startsWithIgnoreCase ("Ghz"))
        addGoodhertzPresets (entries, d, roots);

    return entries;
}
} // namespace zorbel

std::vector<ProprietaryPresetEntry> getProprietaryPresetEntries (const juce::PluginDescription& description)
{
    const auto key = rack::roll::pluginKey (description.fileOrIdentifier, description.name).toStdString();
    auto& cache = zorbel::vendorPresetCacheState();

    {
        const juce::ScopedLock sl (cache.lock);

        if (const auto found = cache.entries.find (key); found != cache.entries.end())
            return found->second;
    }

    // Built without the lock: two threads asking for a new effect at once may both build it.
    auto entries = zorbel::buildProprietaryPresetEntries (description, zorbel::vendorPresetRoots());

    const juce::ScopedLock sl (cache.lock);
    cache.entries[key] = entries;
    return entries;
}
