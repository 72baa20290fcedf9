#include "editor/CubePainter.h"

#include "editor/DiceCube.h"
#include "editor/Palette.h"

#include <array>

namespace zorbel::cube
{
namespace
{
/** The rim of a face's square, stroked once: curves flattened finely enough for the largest
    cube on a display scaled by 2 and more. */
const juce::Path& faceRim()
{
    static const juce::Path rim = []
    {
        juce::Path square, stroke;
        square.addRoundedRectangle (0.0f, 0.0f, faceSize, faceSize, faceCorner);
        juce::PathStrokeType (2.0f).createStrokedPath (stroke, square, {}, 16.0f);
        return stroke;
    }();
    return rim;
}

/** A soft elliptic blob whose colour fades out from the centre. */
void fillSoftBlob (juce::Graphics& g, juce::Point<float> centre, float radiusX, float radiusY, juce::Colour colour)
{
    if (radiusX <= 0.0f || radiusY <= 0.0f || colour.isTransparent())
        return;

    const auto gradient = softBlobGradient (centre, radiusX, colour);

    juce::Graphics::ScopedSaveState state (g);
    if (! juce::approximatelyEqual (radiusX, radiusY))
        g.addTransform (juce::AffineTransform::scale (1.0f, radiusY / radiusX, centre.x, centre.y));

    g.setGradientFill (gradient);
    g.fillEllipse (centre.x - radiusX, centre.y - radiusX, 2.0f * radiusX, 2.0f * radiusX);
}

using Polygon = std::vector<juce::Point<float>>;

/** The six faces of a frame as projected, whether each is drawn at all (else it is seen
    edge-on), whether it faces the viewer, and the part of it that hides what lies behind. */
struct ProjectedFaces
{
    std::array<Quad, 6> quads;
    std::array<bool, 6> drawn {}, facing {};
    std::array<Polygon, 6> solid;
};

ProjectedFaces projectFaces (float spin, juce::Point<float> centre, float size, float margin)
{
    ProjectedFaces faces;
    for (size_t face = 0; face < 6; ++face)
    {
        auto& quad = faces.quads[face];
        quad = projectFace ((int) face, spin, centre, size);
        const auto box = juce::Rectangle<float>::findAreaContainingPoints (quad.data(), 4);
        faces.drawn[face] = box.getWidth() * box.getHeight() >= 4.0f; // else edge-on

        faces.facing[face] = facesViewer (quad);

        if (faces.drawn[face] && faces.facing[face])
            faces.solid[face] = solidInterior (quad, margin);
    }
    return faces;
}

juce::Path quadPath (const Quad& c)
{
    juce::Path quad;
    quad.startNewSubPath (c[0]);
    quad.lineTo (c[1]);
    quad.lineTo (c[2]);
    quad.lineTo (c[3]);
    quad.closeSubPath();
    return quad;
}

/** For a face turned away, which shows only around the faces painted over it: clips it to where
    they do not cover it completely, and gives those parts on the surface. */
void clipToUncovered (juce::Graphics& g, const juce::Path& quad, const ProjectedFaces& faces, const std::array<int, 6>& order,
                      size_t painted, const juce::AffineTransform& toSurface, std::vector<Polygon>& hidden)
{
    juce::Path uncovered;
    uncovered.addRectangle (quad.getBounds().expanded (4.0f));
    uncovered.setUsingNonZeroWinding (false);

    for (auto m = painted + 1; m < order.size(); ++m)
    {
        const auto& inner = faces.solid[(size_t) order[m]];
        if (inner.size() < 3)
            continue;

        uncovered.startNewSubPath (inner[0]);
        for (size_t i = 1; i < inner.size(); ++i)
            uncovered.lineTo (inner[i]);
        uncovered.closeSubPath();

        hidden.push_back (inner);
        for (auto& p : hidden.back())
            p = p.transformedBy (toSurface);
    }

    if (! hidden.empty())
        g.reduceClipRegion (uncovered);
}

/** The pips, the glyph and the rim over a face's shading, in face space. */
void paintFaceMarks (juce::Graphics& g, int face, const juce::AffineTransform& faceToSurface, const juce::Font& glyphFont,
                     const scene::SceneText& text)
{
    const auto glyphX = 64.0f - text.width (glyphFont, "?") / 2.0f;

    // The pips and the glyph lie under the face's inset shade, which the shading already
    // holds: each is filled in its colour as the shade leaves it, which is what the shade
    // drawn over them would show. Where the shade's height comes to a few surface pixels the
    // face is seen edge-on, the shade shows no change across it, and the renderer's
    // arithmetic for so steep a gradient overflows: one colour, halfway down, stands for it.
    const auto across = juce::Point<float> (faceToSurface.mat00, faceToSurface.mat10).getDistanceFromOrigin();
    const auto shadeHeight = across > 0.0f ? InsetShade::depth * std::abs (faceToSurface.getDeterminant()) / across : 0.0f;
    const auto fillShaded = [&] (juce::Colour colour)
    {
        const auto gradient = shadedByInset (face, colour);
        if (shadeHeight >= 4.0f)
            g.setGradientFill (gradient);
        else
            g.setColour (gradient.getColourAtPosition (0.5));
    };

    if (face != top && face != bottom)
    {
        // The upper pips lie above the shade.
        const juce::Colour pipColour (0xffe9795b);
        g.setColour (pipColour);
        g.fillEllipse (9.0f, 9.0f, 16.0f, 16.0f);
        g.fillEllipse (103.0f, 9.0f, 16.0f, 16.0f);
        fillShaded (pipColour);
        g.fillEllipse (9.0f, 103.0f, 16.0f, 16.0f);
        g.fillEllipse (103.0f, 103.0f, 16.0f, 16.0f);
    }

    if (face == front || face == back)
    {
        fillShaded (juce::Colour (0xffa0500a).withAlpha (0.35f));
        text.drawInLineBox (g, "?", glyphFont, glyphX, 28.0f + 4.0f, 72.0f);
        fillShaded (juce::Colour (0xfffffdf6));
        text.drawInLineBox (g, "?", glyphFont, glyphX, 28.0f, 72.0f);
    }

    const auto rim = face == bottom ? juce::Colours::black.withAlpha (0.12f)
                     : face == right || face == left ? juce::Colours::white.withAlpha (0.13f)
                                                      : juce::Colours::white.withAlpha (0.16f);
    g.setColour (rim);
    g.fillPath (faceRim());
}
} // namespace

CubePlacement placeCube (juce::Point<float> rest, float scale, bool loading, float bobPhase, float shakePhase, bool pressed)
{
    CubePlacement p;
    p.scale = scale;
    p.rest = p.centre = rest;

    if (! loading)
    {
        p.centre.y += 9.0f * std::cos (juce::MathConstants<float>::twoPi * bobPhase) - 4.0f;
    }
    else
    {
        const auto shake = shakeAt (shakePhase);
        p.centre.y += shake.x * p.scale;
        p.tilt = shake.y * 0.017453292f;
    }

    p.size = p.scale * (pressed ? 0.97f : 1.0f);
    return p;
}

std::vector<juce::Rectangle<int>> cubeCover (const CubePlacement& p, float spin, float pixelsPerUnit)
{
    // Two surface pixels inside the faces' edges, in a few bands: each band cut out of a clip
    // makes everything drawn under that clip a little dearer.
    return coveredBands (spin, p.centre, p.size, p.tilt, 2.0f / pixelsPerUnit, 4);
}

void CubePainter::updateBlob (paint::LayerCache& layer, juce::Point<float> centre, float radiusX, float radiusY, juce::Colour colour,
                              const juce::AffineTransform& toScreen, float surfaceScale)
{
    // A soft blob as a layer painted once per layout: the same pixels wherever it is drawn.
    layer.update (juce::Rectangle<float> (centre.x - radiusX, centre.y - radiusY, 2.0f * radiusX, 2.0f * radiusY), toScreen,
                  surfaceScale, { centre.x, centre.y, radiusX, radiusY }, juce::Image::ARGB,
                  [&] (juce::Graphics& blob) { fillSoftBlob (blob, centre, radiusX, radiusY, colour); });
}

void CubePainter::updateGlow (const scene::Glow& area, const juce::AffineTransform& toScreen, float surfaceScale)
{
    updateBlob (glow, area.centre, area.radii.x, area.radii.y, palette::amber, toScreen, surfaceScale);
}

void CubePainter::paint (juce::Graphics& g, const CubeFrame& frame, const std::vector<juce::Rectangle<int>>& hidden,
                         const scene::SceneText& text)
{
    const auto& placement = frame.placement;
    const auto s = placement.scale;
    const auto rest = placement.rest;
    const auto [x, y] = placement.centre;
    const auto& toScreen = frame.toScreen;

    {
        // Neither is drawn where the cube's faces will cover them.
        juce::Graphics::ScopedSaveState behind (g);
        for (const auto& area : hidden)
            g.excludeClipRegion (area);

        // The glow stays where it is and only breathes: its blob is painted at full strength and
        // drawn with the breathing alpha, which scales every colour of its gradient alike. While
        // loading it lies over nothing but ink, which the window leaves out under it.
        const auto breath = palette::amber.withAlpha (0.32f * (0.5f + 0.42f * (0.5f + 0.5f * std::sin (frame.glowPhase)))).getFloatAlpha();
        if (frame.loading)
            glow.drawOverColour (g, toScreen, breath, palette::ink);
        else
            glow.draw (g, toScreen, breath);

        // The shadow only follows the cube up and down: its blob is painted under the cube at
        // rest and drawn moved with it.
        updateBlob (shadow, { x, rest.y + 68.0f * s }, 76.0f * s, 22.0f * s, juce::Colours::black.withAlpha (0.55f), toScreen,
                    frame.surfaceScale);
        shadow.draw (g, toScreen, 1.0f, { 0.0f, y - rest.y });
    }

    paintCube (g, frame, text);
}

void CubePainter::paintCube (juce::Graphics& g, const CubeFrame& frame, const scene::SceneText& text)
{
    const auto centre = frame.placement.centre;
    const auto tilt = frame.placement.tilt;

    const auto glyphFont = text.displayFont (72.0f, 0.0f);

    juce::Path square;
    square.addRoundedRectangle (0.0f, 0.0f, faceSize, faceSize, faceCorner);

    // The tilt turns the cube about its centre; the surface is reached through it.
    const auto tilted = juce::exactlyEqual (tilt, 0.0f) ? juce::AffineTransform() : juce::AffineTransform::rotation (tilt, centre.x, centre.y);
    const auto toSurface = tilted.followedBy (frame.toScreen.scaled (frame.surfaceScale));

    // Two surface pixels, in design units: inside that much of a face's edges its paint hides
    // whatever lies behind it completely.
    const auto faces = projectFaces (frame.spin, centre, frame.placement.size, 2.0f / frame.pixelsPerUnit());
    const auto order = paintingOrder (frame.spin);
    std::vector<Polygon> hidden; // what hides the face painted, on the surface

    for (size_t n = 0; n < order.size(); ++n)
    {
        const auto face = order[n];
        const auto& c = faces.quads[(size_t) face];

        if (! faces.drawn[(size_t) face])
            continue;

        const auto quad = quadPath (c);
        juce::Graphics::ScopedSaveState state (g);

        // Each face is clipped to its own box first, while the clip is still a plain rectangle
        // (before the tilt turns the drawing): every clip region and shape of the face is then made
        // the size of the face rather than of the whole repainted area, several times less memory
        // to build and copy for each of them.
        g.reduceClipRegion (quad.getBoundsTransformed (tilted).getSmallestIntegerContainer().expanded (2));
        if (! tilted.isIdentity())
            g.addTransform (tilted);
        g.reduceClipRegion (quad);

        // A face turned away shows only around the faces painted over it: where those cover
        // completely, it need not be painted at all.
        hidden.clear();
        if (! faces.facing[(size_t) face])
            clipToUncovered (g, quad, faces, order, n, toSurface, hidden);

        const auto toFace = faceTransform (c);
        g.addTransform (toFace);
        g.reduceClipRegion (square);

        // The face's gradient and highlight, worked out for each pixel the face may cover and
        // filled over the face square as the gradients themselves would be: the pixels land on
        // the surface's own, so the fill copies them.
        const auto faceToSurface = toFace.followedBy (toSurface);
        const auto pixels = quad.getBoundsTransformed (toSurface).getSmallestIntegerContainer().expanded (2);
        // Drawn as an image rather than filled as a pattern: a pattern repeats, and working out
        // each pixel's place in the repeat costs more than copying it.
        const auto& shading = shadingRaster.render (face, faceToSurface, pixels, hidden);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.setOpacity (1.0f);
        g.drawImageTransformed (shading, juce::AffineTransform::translation ((float) pixels.getX(), (float) pixels.getY())
                                             .followedBy (faceToSurface.inverted()));

        paintFaceMarks (g, face, faceToSurface, glyphFont, text);
    }
}
} // namespace zorbel::cube
