#include "presets/PresetChoice.h"

PresetChoice choosePresetOrDefault (juce::AudioPluginInstance& instance,
                                    const juce::PluginDescription&,
                                    double,
                                    int)
{
    // Until the preset stages exist every rolled effect starts from its factory default.
    PresetChoice choice;
    choice.found = true;
    choice.name = programDisplayName (instance, 0);
    choice.index = 0;
    choice.of = std::max (1, instance.getNumPrograms());
    choice.via = "factory default - nothing else took";
    return choice;
}

juce::String programDisplayName (juce::AudioPluginInstance& instance, int program)
{
    const auto name = instance.getProgramName (program).trim();

    if (name.isNotEmpty())
        return name;

    if (instance.getNumPrograms() < 2)
        return "Default state";

    return "Program " + juce::String (program + 1);
}
