#pragma once

// What the preset choice remembers of a freshly instantiated effect, how it puts the effect back
// there before each trial, and how it tells whether a trial really changed the effect.

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

/** The effect's state, its VST3 preset image and every parameter value, as captured once. */
struct PluginStateSnapshot
{
    juce::MemoryBlock state;
    juce::MemoryBlock vst3Preset;
    std::vector<float> parameterValues;
};

/** The state and preset image (one guarded block: a throwing effect leaves the rest empty),
    then every parameter's value, unguarded, 0 for an empty entry. */
PluginStateSnapshot capturePluginState (juce::AudioPluginInstance&);

namespace zorbel
{
/** Program 0, then the snapshot's state (or, without one, its preset image), then every
    automatable control that still lies away from its snapshot value is set back to it.
    Exceptions are ignored: the trial that follows is made all the same. */
void resetToSnapshot (juce::AudioPluginInstance&, const PluginStateSnapshot&);

/** The change test between two captures: differing state blocks, differing preset images (each
    only when both sides have one), a differing parameter count, or a parameter that moved by more
    than 0.0001. */
bool snapshotsDiffer (const PluginStateSnapshot& before, const PluginStateSnapshot& after);

/** A fresh capture compared with the snapshot. */
bool changedSince (juce::AudioPluginInstance&, const PluginStateSnapshot&);

/** A hosted parameter's ID; empty for a parameter that has none. */
juce::String parameterIdOf (const juce::AudioProcessorParameter&);

/** Sets a parameter as a user's gesture would: begin, the value clamped to 0..1, end. */
void writeParameter (juce::AudioProcessorParameter&, float value);

//==============================================================================
// The VST3 side of a hosted instance: JUCE hands out its VST3 client only for the length of a
// visit through getExtensions.

bool hasVst3Client (juce::AudioPluginInstance&);

/** The client's preset image (the ".vstpreset" layout); empty without a client. */
juce::MemoryBlock vst3PresetOf (juce::AudioPluginInstance&);

/** Loads a preset image through the client; false without a client or when the effect refuses. */
bool applyVst3Preset (juce::AudioPluginInstance&, const juce::MemoryBlock& preset);

/** The bytes of a ".vstpreset" header: "VST3", a version, the 32-character class ID at offset 8. */
constexpr int vst3PresetHeaderBytes = 40;

/** The 32-character class ID in the header of a ".vstpreset" image: at least a header's bytes
    beginning with "VST3", the ID at offset 8. Empty otherwise. */
juce::String vst3PresetClassId (const void* data, size_t size);
} // namespace zorbel
