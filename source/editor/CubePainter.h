// The die as the scene draws it: its place in a frame (bob, shake, press), what its faces hide,
// the glow and shadow around it and its six painted faces.
#pragma once

#include "editor/FaceShading.h"
#include "editor/LayerCache.h"
#include "editor/SceneLayout.h"
#include "editor/SceneText.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace zorbel::cube
{
/** Where the die is drawn in a frame: at rest and with its bob or shake, its scale, its size
    with the press, and its tilt (radians). Design units. */
struct CubePlacement
{
    juce::Point<float> rest, centre;
    float scale = 1.0f, size = 1.0f, tilt = 0.0f;
};

/** The die resting at `rest` with a scale: bobbing at `bobPhase`, or while loading shaking at
    `shakePhase` (both 0 to 1); drawn at 0.97 of its size while pressed. */
CubePlacement placeCube (juce::Point<float> rest, float scale, bool loading, float bobPhase, float shakePhase, bool pressed);

/** Design-unit rectangles that the die's faces hide completely, turned by `spin`, on a surface of
    `pixelsPerUnit` pixels per design unit. */
std::vector<juce::Rectangle<int>> cubeCover (const CubePlacement&, float spin, float pixelsPerUnit);

/** One frame of the die. */
struct CubeFrame
{
    CubePlacement placement;
    float spin = 0.0f;      // radians about the vertical axis
    float glowPhase = 0.0f; // radians: the glow breathes with its sine
    bool loading = false;   // the glow lies over plain ink, nothing else
    /** Design units to editor pixels, and the surface's pixels per editor pixel. */
    juce::AffineTransform toScreen;
    float surfaceScale = 1.0f;
    float zoom = 1.0f;

    /** The surface's pixels per design unit, kept above zero. */
    float pixelsPerUnit() const { return std::max (zoom * surfaceScale, 1.0e-3f); }
};

/** Paints the die with its glow and shadow, both kept as layers at the surface's pixels, and its
    faces' shading worked out for the pixels they cover. The window owns one; every call comes on
    the message thread, and nothing guards the members. */
class CubePainter
{
public:
    /** Makes the glow layer hold the glow at full strength for this layout and surface. */
    void updateGlow (const scene::Glow&, const juce::AffineTransform& toScreen, float surfaceScale);

    /** The glow as last updated: while loading, what lies under it need not be painted. */
    const paint::LayerCache& glowLayer() const { return glow; }

    /** The die with its glow and shadow; neither is drawn where `hidden` (design units) lies under
        the die. */
    void paint (juce::Graphics&, const CubeFrame&, const std::vector<juce::Rectangle<int>>& hidden, const scene::SceneText&);

private:
    /** Keeps a soft blob in a layer, painted again only when the layout changes. */
    static void updateBlob (paint::LayerCache&, juce::Point<float> centre, float radiusX, float radiusY, juce::Colour,
                            const juce::AffineTransform& toScreen, float surfaceScale);
    void paintCube (juce::Graphics&, const CubeFrame&, const scene::SceneText&);

    paint::LayerCache glow, shadow;
    /** Works out the faces' gradients for the pixels they cover. */
    ShadingRaster shadingRaster;
};
} // namespace zorbel::cube
