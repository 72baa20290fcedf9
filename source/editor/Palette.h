// The native window's colours (AARRGGBB).
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace zorbel::palette
{
inline const juce::Colour ink { 0xff091418 };        // window background; the rack's top and bottom bands
inline const juce::Colour amber { 0xfff4b21e };      // caption title, glow behind the cube, the accent of no effect
inline const juce::Colour cream { 0xfff6efe1 };      // the effect's name in the result line
inline const juce::Colour hintGrey { 0xff8f8674 };   // hint line and the "YOU GOT" label
inline const juce::Colour plateCream { 0xfff4ecdc }; // brand word and effect name on the faceplate
inline const juce::Colour plateGrey { 0xff9a9382 };  // product word and preset text on the faceplate
inline const juce::Colour plateLine = juce::Colours::white.withAlpha (0.18f);

/** One is picked per effect; the first also colours the error line. */
inline const std::array<juce::Colour, 7> accentColours { juce::Colour (0xffec5a3c), juce::Colour (0xfff25c8a),
                                                         juce::Colour (0xff159b87), juce::Colour (0xff7a5cc0),
                                                         juce::Colour (0xff3e9bd6), juce::Colour (0xffe4941a),
                                                         juce::Colour (0xff5b8c3a) };

/** Handed out to the confetti pieces in order. */
inline const std::array<juce::Colour, 8> confettiColours { juce::Colour (0xffec5a3c), juce::Colour (0xfff5b841),
                                                           juce::Colour (0xff159b87), juce::Colour (0xff3e9bd6),
                                                           juce::Colour (0xfffcd658), juce::Colour (0xff7a5cc0),
                                                           juce::Colour (0xfff25c8a), juce::Colour (0xfffbf3e4) };
} // namespace zorbel::palette
