/*
 * Sorts an effect's controls into leave-alone, generic or shaping by substrings of their
 * normalised names and IDs. A control is vetoed when it looks like a level control, contains an
 * exclusion word or is exactly one of a few interface words; otherwise shaping words promote it.
 * Vetoes are checked first, so they win over shaping words.
 */
#include "presets/ParameterRules.h"

namespace rack::roll
{
namespace
{
bool containsAny (const juce::String& key, const juce::StringArray& words)
{
    // These are substring tests, not whole-word matches: "mod" also matches "mode", and "bit"
    // matches "bitcrush".
    for (const auto& word : words)
        if (key.contains (word))
            return true;
    return false;
}

const juce::StringArray& exclusionWords()
{
    static const juce::StringArray words {
        "bypass", "polarity", "invert", "mute", "solo", "listen", "audition", "delta", "monitor", "external",
        "keyinput", "sidechainsource", "oversampl", "quality", "latency", "analyz", "analys", "metering", "display",
        "zoom", "window", "theme", "skin", "tooltip", "scroll", "undo", "preset", "program", "randomi", "guisize",
        "guiscale", "uiscale"
    };
    return words;
}

const juce::StringArray& shapingWords()
{
    static const juce::StringArray words {
        "drive", "dist", "satur", "crunch", "fuzz", "tone", "colour", "color", "character", "warm", "texture",
        "grit", "bite", "crush", "bit", "noise", "freq", "cutoff", "reson", "emphasis", "band", "slope", "tilt",
        "mix", "blend", "wet", "dry", "amount", "depth", "intensity", "strength", "time", "decay", "size", "room",
        "hall", "plate", "predelay", "diffus", "damp", "width", "spread", "feedback", "regen", "repeat", "echo",
        "rate", "speed", "lfo", "mod", "wave", "shape", "phase", "sync", "thresh", "ratio", "attack", "release",
        "knee", "comp", "type", "mode", "algorithm", "model", "style", "curve", "voice", "pitch", "detune",
        "formant", "harmonic", "octave", "semitone", "punch", "focus", "presence", "air"
    };
    return words;
}

bool vetoed (const juce::String& key)
{
    // These keys only veto a control when they are the whole key; "viewmix" is not caught by
    // "view".
    static const juce::StringArray exactKeys { "gui", "meter", "view", "scale" };
    return looksLikeLevelControl (key) || containsAny (key, exclusionWords()) || exactKeys.contains (key);
}

bool shapes (const juce::String& key)
{
    // Gain and level keys that passed the veto, such as "lowgain", count as shaping; "q" only
    // counts as the whole key.
    return key.contains ("gain") || key.contains ("level") || containsAny (key, shapingWords()) || key == "q";
}
} // namespace

juce::String parameterKey (const juce::String& text)
{
    // Example: "Dry/Wet Mix" becomes "drywetmix"; a name with no letters or digits becomes empty.
    return text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
}

bool looksLikeLevelControl (const juce::String& key)
{
    static const juce::StringArray levelWords { "volume", "makeup", "trim", "compensat", "ceiling" };
    static const juce::StringArray exactKeys { "output", "out", "master" };
    static const juce::StringArray qualifiers { "output", "master", "main", "global", "auto" };

    if (containsAny (key, levelWords) || exactKeys.contains (key))
        return true;

    // From here only gain or level keys remain: either bare, or qualified, so "outputgain" and
    // "autolevel" are level controls and "lowgain" is not.
    if (! key.contains ("gain") && ! key.contains ("level"))
        return false;

    return key == "gain" || key == "level" || containsAny (key, qualifiers);
}

int classifyParameter (const juce::String& name, const juce::String& id)
{
    const auto n = parameterKey (name), i = parameterKey (id);

    // An empty key can neither veto nor shape; with both keys empty the control is generic.
    // Example: name "Drive" with ID "bypass1" is left alone.
    if ((n.isNotEmpty() && vetoed (n)) || (i.isNotEmpty() && vetoed (i)))
        return leaveAlone;

    if ((n.isNotEmpty() && shapes (n)) || (i.isNotEmpty() && shapes (i)))
        return shaping;

    return generic;
}
} // namespace rack::roll
