// The dice cube's model: a 128-unit cube spun about its vertical axis, seen from 20 degrees
// above through a perspective of focal length 760; and the shake of the loading presentation.
// Plain functions of their arguments, holding no state: the window calls them on the message
// thread, tests from theirs.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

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

/** The side of a face's square in face space. */
inline constexpr float faceSize = 128.0f;

/** The radius of the rounded corners of a face's square, in face space. */
inline constexpr float faceCorner = 14.0f;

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

/** A face as projected on screen: its corners c0 to c3. */
using Quad = std::array<juce::Point<float>, 4>;

/** The projected corners of a face of a cube centred at centre, scaled by size. */
Quad projectFace (int face, float spin, juce::Point<float> centre, float size);

/** The face transform: face space (a 128-unit square) onto the projected face, (0, 0) to c0,
    (128, 0) to c1 and (0, 128) to c3. */
juce::AffineTransform faceTransform (const Quad&);

/** Whether a projected face shows its outer side to the viewer (its corners run clockwise on a
    screen whose y grows downward). */
bool facesViewer (const Quad&);

/** The part of a projected face that the face's paint covers completely, as a convex polygon:
    the face square without its rounded corners, mapped by the face transform and kept inside the
    projected quad, every point at least `margin` from the edges of both. Empty when the face is
    too thin to have one. Whatever lies behind it is hidden by the face. */
std::vector<juce::Point<float>> solidInterior (const Quad&, float margin);

/** Whole-unit rectangles that the faces turned to the viewer cover completely, for a cube centred
    at centre, scaled by size and turned by tilt about its centre: each face's part at least
    `margin` inside its edges, cut across into `bandsPerFace` bands. Whatever is painted there
    before the cube is hidden by it. */
std::vector<juce::Rectangle<int>> coveredBands (float spin, juce::Point<float> centre, float size, float tilt,
                                                float margin, int bandsPerFace);

/** The loading shake at a phase (0 to 1): vertical offset per unit of cube scale, and angle in
    degrees, between five keys. */
juce::Point<float> shakeAt (float phase);

/** Where the line at height y runs inside a convex polygon; empty where it misses it. */
template <typename Polygon>
juce::Range<float> crossing (const Polygon& polygon, float y)
{
    auto left = std::numeric_limits<float>::max(), right = std::numeric_limits<float>::lowest();

    for (size_t i = 0; i < polygon.size(); ++i)
    {
        const auto a = polygon[i], b = polygon[(i + 1) % polygon.size()];
        if (juce::exactlyEqual (a.y, b.y) || y < std::min (a.y, b.y) || y > std::max (a.y, b.y))
            continue;

        const auto x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
        left = std::min (left, x);
        right = std::max (right, x);
    }

    return left <= right ? juce::Range<float> (left, right) : juce::Range<float>();
}
} // namespace zorbel::cube
