#pragma once

// The two preset catalogues: ".vstpreset" files installed on the machine, and the presets that
// some makers install in folders and formats of their own. The roll worker and the prefetch build
// them on the pool thread ahead of the load, so that the preset choice on the message thread
// finds them ready. Each has a pure builder that takes its root folders, and a process-wide
// entry point that passes the machine's own.

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** A ".vstpreset" file installed on the machine. */
struct StandardPresetEntry
{
    juce::File file;
    juce::String classId;
    juce::String folderName;
};

/** How a maker's preset file is applied. */
enum ProprietaryPresetKind
{
    nksChunk = 0,          // an NKS file's state chunk
    xmlAttributes = 1,     // a ".vpreset" file's attributes
    xmlParameterList = 2,  // a "Preset" element's values, one per parameter (no source lists these yet)
    jsonValues = 3         // a values object in a JSON file
};

/** A preset that a maker installs in a format of its own. */
struct ProprietaryPresetEntry
{
    int kind = nksChunk;   // a ProprietaryPresetKind
    juce::File file;
    juce::String name;
    int index = 0;         // kinds 2 and 3: the preset's position in its file
    juce::var values;      // kind 3: the preset's values object, shared with the parsed file
};

/** A copy of the standard preset catalogue, built on the first call in the process. */
std::vector<StandardPresetEntry> getStandardPresetEntries();

/** The vendor presets of one effect, cached per plug-in key for the life of the process. */
std::vector<ProprietaryPresetEntry> getProprietaryPresetEntries (const juce::PluginDescription& description);

namespace zorbel
{
/** Where ".vstpreset" files are looked for: a "VST3 Presets" folder inside each of the first
    roots, and the second roots as they are. */
struct StandardPresetRoots
{
    juce::Array<juce::File> withPresetsFolder;
    juce::Array<juce::File> asTheyAre;
};

/** The machine's roots: the user's documents, the shared documents, the user's and the common
    application data and ~/Documents (each with "VST3 Presets"), then ~/.vst3/presets,
    /usr/share/vst3/presets and /usr/local/share/vst3/presets. */
StandardPresetRoots standardPresetRoots();

/** The existing folders the roots lead to, each once, in root order. */
juce::Array<juce::File> standardPresetFolders (const StandardPresetRoots&);

/** Every ".vstpreset" file below the folders that has a class ID in its header and a name that
    does not look like a default, in folder order. */
std::vector<StandardPresetEntry> buildStandardPresetCatalogue (const juce::Array<juce::File>& folders);

/** The two folders under which makers keep their presets. */
struct VendorPresetRoots
{
    juce::File common; // the common application-data folder
    juce::File user;   // the user's application-data folder
};

/** The machine's application-data folders as JUCE gives them. */
VendorPresetRoots vendorPresetRoots();

/** The vendor presets of one effect under the roots: NKS files of Arturia effects, ".vpreset"
    files of Valhalla effects and the presets in a Goodhertz product's "PBPresets.json". */
std::vector<ProprietaryPresetEntry> buildProprietaryPresetEntries (const juce::PluginDescription& description,
                                                                   const VendorPresetRoots& roots);
} // namespace zorbel
