// The text of what a hosted effect threw, for the log and the display. Every call into an
// effect is made under a catch-all where it is made; this is what those catches share.
#pragma once

#include <juce_core/juce_core.h>

namespace zorbel
{
/** What the exception being handled says, for the log and the display: its what() on one line
    and at most a few hundred characters, or a plain sentence when it is no std::exception or
    says nothing. Call only inside a catch block. */
juce::String describeCurrentException();

/** The same for a what() text taken on the audio thread (it may be empty). */
juce::String describeThrownText (const char* what);
} // namespace zorbel
