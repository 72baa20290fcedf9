#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace zorbel::match
{
/** The level-match switch and tunings, read once when a processor is created. */
struct Settings
{
    bool enabled = true;
    double windowSeconds = 1.5;
    double fadeMs = 300.0;
    float floorGain = 0.001f;
    float minGain = 0.0630957f;
    float maxGain = 15.848932f;
    int settleMs = 3000;
    int settleCapMs = 12000;
};

/** Reads the settings through a lookup of environment variables (name, default) -> value. */
Settings readSettings (const std::function<juce::String (const char* name, const juce::String& fallback)>& lookup);

/** Reads the settings from the process environment. */
Settings readSettingsFromEnvironment();

/** The trim that brings the output peak back to the input peak, clamped to [minGain, maxGain];
    unity when the quotient is not a finite number. */
inline float trimFor (float inputPeak, float outputPeak, float minGain, float maxGain) noexcept
{
    const auto gain = inputPeak / outputPeak;

    if (! std::isfinite (gain))
        return 1.0f;

    return gain < minGain ? minGain : (gain > maxGain ? maxGain : gain);
}

/** A gain or peak as a reading in dB, never below -100 dB (and never below the given floor value). */
inline float readingDb (float value, float floorValue) noexcept
{
    return std::max (20.0f * std::log10 (std::max (value, floorValue)), -100.0f);
}
} // namespace zorbel::match
