#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Readings of a short offline run of an effect on a known test signal. */
struct AudioProbe
{
    bool processed = false;
    double inputRms = 0.0;
    double outputRms = 0.0;
    double differenceRms = 0.0;
    /** The effect threw while it was prepared, run or released: it could not be checked, which
        is not the same as having no channels to check. */
    bool threw = false;
};

/** Runs the effect offline on 16 blocks of sines (220 Hz + 110 Hz per channel) and measures
    input, output and difference RMS. Leaves the instance released and in non-realtime mode.
    Nothing is called on an effect without input or output channels. */
AudioProbe probeHostedAudio (juce::AudioPluginInstance& instance, double sampleRate, int blockSize);
