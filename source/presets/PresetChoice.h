#pragma once

// The starting sound of a freshly rolled effect. Stages are tried in a fixed order: the maker's
// own presets, the effect's programs together with ".vstpreset" files of its class, randomised
// sound-shaping controls checked by an offline probe, and finally the factory default. The first
// candidate that really changes the effect wins.

#include <juce_audio_processors/juce_audio_processors.h>

/** What the preset choice gives a freshly rolled effect as its starting sound. */
struct PresetChoice
{
    bool found = false;
    juce::String name;
    int index = 0;
    int of = 0;
    juce::String via;
};

/** Gives a newly instantiated effect its starting sound; on return the instance holds it. Runs
    on the message thread before the effect enters the audio path. */
PresetChoice choosePresetOrDefault (juce::AudioPluginInstance& instance,
                                    const juce::PluginDescription& description,
                                    double sampleRate,
                                    int blockSize);

namespace zorbel
{
/** The same with the generator given, which serves both shuffles and every random draw in that
    order: with a fixed seed the whole choice repeats itself. */
PresetChoice choosePresetOrDefault (juce::AudioPluginInstance& instance,
                                    const juce::PluginDescription& description,
                                    double sampleRate,
                                    int blockSize,
                                    juce::Random& random);
} // namespace zorbel

/** The name shown for one of the effect's programs. */
juce::String programDisplayName (juce::AudioPluginInstance& instance, int program);
