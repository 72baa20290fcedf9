#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace zorbel
{
/** Gives a hosted effect main buses of the preferred width (mono or stereo), else the other
    width, else whatever its main buses allow. True when it ends up with at least one output. */
bool configureHostedAudioBuses (juce::AudioPluginInstance& instance, juce::AudioChannelSet preferred);
} // namespace zorbel
