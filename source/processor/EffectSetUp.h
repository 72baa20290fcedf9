// What an installation does with a new effect before it is prepared.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zorbel
{
/** A new effect as its set-up left it. */
struct SetUpEffect
{
    juce::String presetName;
    int presetIndex = 0;
    int presetCount = 1;
    bool projectStateTaken = true;  // restoring: the project's state was handed to it
    double tailSeconds = 0.0;
};

/** Sets a new effect up: its buses for the host's layout, then, restoring a project, the
    project's state (unless the text guard refuses it: the project keeps it then) and the program
    it names; otherwise a starting sound from its presets, remembered in the roll history (and
    written to the trace and result files when they are asked for). Throws whatever the effect
    throws. Message thread, before the effect is prepared. */
SetUpEffect setUpEffect (juce::AudioPluginInstance& effect,
                         const juce::PluginDescription& description,
                         const juce::AudioChannelSet& hostLayout,
                         const juce::MemoryBlock& savedState,
                         bool restoring,
                         double sampleRate,
                         int blockLength);
} // namespace zorbel
