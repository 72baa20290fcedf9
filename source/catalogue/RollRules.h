#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace rack::roll
{
/** The effect families, in their fixed order. */
enum class Family
{
    reverb, delay, modulation, distortion, pitch, filter, exotic, spatial,
    dynamics, eq, other, mastering, tools, restoration, analysis
};

/** Plug-in keys, maker keys and family names of recent rolls, most recent first. */
struct History
{
    juce::StringArray plugins;
    juce::StringArray makers;
    juce::StringArray families;

    void remember (const juce::String& pluginKey, const juce::String& makerKey, Family family, int maxPlugins);
};

/** Effects already present beside the roll (empty in this system). */
struct RackContents
{
    juce::StringArray makers;
    std::vector<Family> families;
};

juce::String familyName (Family);
bool familyForToken (const juce::String& token, Family& family);
bool familyForName (const juce::String& name, Family& family);
Family familyOf (const juce::String& name, const juce::String& category);
juce::String pluginKey (const juce::String& fileOrIdentifier, const juce::String& name);
juce::String makerKey (const juce::String& manufacturer);
double weightFor (const juce::String& pluginKey, const juce::String& makerKey, Family family,
                  const History& history, const RackContents& rack);
} // namespace rack::roll
