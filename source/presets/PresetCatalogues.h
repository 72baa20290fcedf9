#pragma once

// The two preset catalogues that the roll worker builds ahead of the load, so that the preset
// choice on the message thread finds them ready.

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** A ".vstpreset" file installed on the machine. */
struct StandardPresetEntry
{
    juce::File file;
    juce::String classId;
    juce::String folderName;
};

/** A preset that a maker installs in a format of its own. */
struct ProprietaryPresetEntry
{
    int kind = 0;
    juce::File file;
    juce::String name;
    int index = 0;
    juce::var values;
};

/** A copy of the standard preset catalogue, built on the first call in the process. */
std::vector<StandardPresetEntry> getStandardPresetEntries();

/** The vendor presets of one effect, cached per plug-in key for the life of the process. */
std::vector<ProprietaryPresetEntry> getProprietaryPresetEntries (const juce::PluginDescription& description);
