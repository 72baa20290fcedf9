#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Readings of a short offline run of an effect on a known test signal. */
struct AudioProbe
{
    bool processed = false;
    double inputRms = 0.0;
    double outputRms = 0.0;
    double differenceRms = 0.0;
};

/** Runs the effect offline on 16 blocks of sines (220 Hz + 110 Hz per channel) and measures
    input, output and difference RMS. Leaves the instance released and in non-realtime mode. */
AudioProbe probeHostedAudio (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);
