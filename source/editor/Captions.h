// The scene's words: the caption block under the cube, and the words in the slot of an effect
// whose editor failed. Painted on the message thread, from what the window hands over.
#pragma once

#include "editor/SceneLayout.h"
#include "editor/SceneText.h"

#include <juce_graphics/juce_graphics.h>

namespace zorbel::scene
{
/** What the caption block under the cube shows in a frame. */
struct CaptionBlock
{
    PresentationMode mode = PresentationMode::idle;
    float centreX = 0.0f, top = 0.0f; // the block's middle and top, design units
    juce::String errorText;           // the line of the error mode
    /** The result line of the shown mode; an empty name or preset shows its stand-in. */
    juce::String pluginName, presetName;
    juce::Colour accent;              // the preset pill's, at full strength
    float secondsSinceReveal = 0.0f;  // the result line fades in and pops from the reveal on
};

/** The title ("SURPRISE ME", "ROLLING…", "ROLL AGAIN") and the line under it: a hint, the
    error, or what was rolled. */
void paintCaptionBlock (juce::Graphics&, const CaptionBlock&, const SceneText&);

/** The words in the slot (design units) where an effect's editor failed: a title line, then
    the reason on up to four lines. */
void paintSlotWords (juce::Graphics&, juce::Rectangle<float> slot, const juce::String& words, const SceneText&);
} // namespace zorbel::scene
