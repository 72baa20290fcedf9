#pragma once

// Which of an effect's controls the randomised starting sound may touch, judged from the words
// in their names and IDs: controls that only change loudness, routing, monitoring, quality or
// the interface are left alone.

#include <juce_core/juce_core.h>

namespace rack::roll
{
enum ParameterClass
{
    leaveAlone = 0, // level, bypass, routing, monitoring, quality or interface control
    generic = 1,    // randomised only to top the set up to four controls
    shaping = 2     // preferred for randomisation; at most twelve are used
};

/** The text lower-cased, with everything outside a-z and 0-9 removed. */
juce::String parameterKey (const juce::String& text);

/** For a key as parameterKey makes it: volume, make-up, trim, ceiling, output or master controls,
    and gains or levels that are output, master, main, global or automatic ones. */
bool looksLikeLevelControl (const juce::String& key);

/** The class of a control by its name and ID: either can veto it, either can make it a shaping
    control, and a veto wins. */
int classifyParameter (const juce::String& name, const juce::String& id);
} // namespace rack::roll
