#pragma once

// The third stage of the preset choice: a handful of the effect's sound-shaping controls set to
// random values, kept only when a short offline run shows that the effect still sounds: finite,
// not far louder than its input and, unless it has a long latency, not close to silence.

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

#include "presets/AudioProbe.h"
#include "presets/PluginState.h"
#include "presets/PresetChoice.h"

namespace zorbel
{
/** The controls a randomisation writes, in the effect's parameter order: the first twelve
    shaping controls, topped up with generic ones to four. The bypass, controls that cannot be
    automated, meta parameters and those the classification leaves alone are never among them. */
std::vector<juce::AudioProcessorParameter*> controlsToRandomise (juce::AudioProcessor&);

/** Latency from which a quiet output is no reason to reject: 16 blocks of at least 64 samples,
    as long as the probe runs. */
int quietLatencyAllowance (int blockSize);

/** Whether the probe's readings let random settings stand. A probe that found no channels to
    run could not judge and lets them stand; one whose effect threw rejects them. */
bool probeAcceptsRandomSettings (const AudioProbe& probe, int latencySamples, int blockSize);

/** Up to three attempts at random settings, each from the snapshot; the instance keeps an
    accepted one, or is left reset when none is accepted. */
std::optional<PresetChoice> tryRandomisedControls (juce::AudioPluginInstance& instance,
                                                   double sampleRate,
                                                   int blockSize,
                                                   const PluginStateSnapshot& snapshot,
                                                   juce::Random& random);
} // namespace zorbel
