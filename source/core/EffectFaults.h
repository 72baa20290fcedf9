// A hosted effect may throw from any call Zorbel makes into it. Every such call is made under a
// catch-all where it is made; these are the pieces the callers share: the text of what was
// thrown, and the effect's editor made under a guard.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zorbel
{
/** What the exception being handled says, for the log and the display: its what() on one line
    and at most a few hundred characters, or a plain sentence when it is no std::exception or
    says nothing. Call only inside a catch block. */
juce::String describeCurrentException();

/** The same for a what() text taken on the audio thread (it may be empty). */
juce::String describeThrownText (const char* what);

/** Whether the effect offers an editor of its own; false (and logged) when asking throws.
    Message thread. */
bool offersOwnEditor (juce::AudioPluginInstance& effect, const juce::String& name);

/** The effect's own editor when it offers one; otherwise, or when making it throws (logged),
    JUCE's generic editor of its controls. Null only when that throws too. Message thread. */
std::unique_ptr<juce::AudioProcessorEditor> createHostedEditor (juce::AudioPluginInstance& effect,
                                                                bool ownEditor,
                                                                const juce::String& name);
} // namespace zorbel
