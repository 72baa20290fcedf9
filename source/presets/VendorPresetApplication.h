#pragma once

// Applying one vendor preset to a hosted effect, by the entry's kind: an NKS file carries the
// effect's whole VST3 state; a ".vpreset" file and a Goodhertz preset name parameters and give
// their values, and a parameter-list file gives one value per parameter in order; the values
// are written one by one.

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

#include "presets/PresetCatalogues.h"

namespace zorbel
{
/** The two VST3 states inside an NKS file's "PCHK" chunk. */
struct NksStates
{
    juce::MemoryBlock component;
    juce::MemoryBlock controller;
};

/** The states of the first usable "PCHK" chunk of an NKS (RIFF) file, or nothing when the file
    is not RIFF, is damaged, or has no usable chunk. Never reads past the end of the data. */
std::optional<NksStates> readNksStates (const juce::MemoryBlock& file);

/** The states in the layout JUCE's VST3 host keeps: "VST3PluginState" holding "IComponent" and,
    when there is one, "IEditController", as setStateInformation takes it. */
juce::MemoryBlock vst3PluginState (const NksStates&);

/** The normalised value a ".vpreset" attribute gives directly: its whole text, trimmed of
    Unicode white space (whatever the locale), is a decimal number from 0 to 1. Anything else is
    a value in the parameter's own text form. */
std::optional<float> normalisedValueText (const juce::String& text);

/** The values of a parameter-list preset's "Parameters" text, one token per parameter in order:
    split at spaces, tabs, carriage returns and line feeds, every separator ending a token, so
    that two in a row leave an empty token (a parameter left as it is) in its place. An empty
    text has no tokens. */
juce::StringArray parameterListTokens (const juce::String& text);

/** The parameter a Goodhertz member name gives by position when it matches no parameter ID: a
    whole number from 0 to below the count. Anything else names nothing. */
std::optional<int> parameterPositionOf (const juce::String& memberName, int parameterCount);

/** Applies the entry; true when it gave the effect something to change (a state, or at least
    one parameter value). Exceptions from the effect pass through to the caller. */
bool applyProprietaryPreset (juce::AudioPluginInstance& instance, const ProprietaryPresetEntry& entry);
} // namespace zorbel
