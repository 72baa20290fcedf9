// The confetti burst of a reveal: its pieces drawn from a generator, and each frame of their
// flight painted. Called on the message thread, with what the window keeps of the burst.
#pragma once

#include "editor/SceneLayout.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace zorbel::scene
{
/** A new burst of 54 pieces, from the generator given, in the confetti colours in turn. */
std::vector<Confetto> confettiBurst (juce::Random&);

/** The pieces in flight `seconds` after the reveal start, flying out from `origin` (design
    units); pieces not yet started or already landed are left out. */
void paintConfetti (juce::Graphics&, const std::vector<Confetto>&, juce::Point<float> origin, float seconds);
} // namespace zorbel::scene
