// The hosted effect's editor for either window, made under a guard: an effect may throw from
// being asked for its editor or from making it.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zorbel
{
/** Whether the effect offers an editor of its own; false (and logged) when asking throws.
    Message thread. */
bool offersOwnEditor (juce::AudioPluginInstance& effect, const juce::String& name);

/** The effect's own editor when it offers one; otherwise, or when making it throws (logged),
    JUCE's generic editor of its controls. Null only when that throws too. Message thread. */
std::unique_ptr<juce::AudioProcessorEditor> createHostedEditor (juce::AudioPluginInstance& effect,
                                                                bool ownEditor,
                                                                const juce::String& name);
} // namespace zorbel
