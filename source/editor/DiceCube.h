// The dice cube's model: a 128-unit cube spun about its vertical axis, seen from 20 degrees
// above through a perspective of focal length 760; and the shake of the loading presentation.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace zorbel::cube
{
enum Face
{
    front = 0,
    back = 1,
    right = 2,
    left = 3,
    top = 4,
    bottom = 5
};

struct Point3
{
    float x, y, z;
};

/** Each face's corners c0..c3 (c0, c1 and c3 become the top-left, top-right and bottom-left of
    the face's square). */
const std::array<std::array<Point3, 4>, 6>& faceCorners();

/** A model point turned by spin and tilted toward the viewer: (x, y) on screen relative to the
    centre before scaling, and its depth toward the viewer. */
Point3 rotate (Point3 p, float spin);

/** A model point on screen for a cube centred at centre and scaled by size. */
juce::Point<float> project (Point3 p, float spin, juce::Point<float> centre, float size);

/** The faces in painting order, farthest first. */
std::array<int, 6> paintingOrder (float spin);

/** The loading shake at a phase (0 to 1): vertical offset per unit of cube scale, and angle in
    degrees, between five keys. */
juce::Point<float> shakeAt (float phase);
} // namespace zorbel::cube
